#pragma once

#include "desk/core/print/print_doc.h"

#include <QVariantMap>

namespace pharmacy {

class Pharmacy;

// The printed closing of a till period: the money taken by method, then the sales, the
// expected and the counted cash and their difference (signed: a shortage is negative).
desk::PrintDoc tillClosingDoc(Pharmacy& ph, const QVariantMap& figures, double counted);

} // namespace pharmacy
