#pragma once

// How the items screens show an item's figures: the texts and colours of stock and expiry.
// The lists themselves are read in the core (item_lists.h).

#include "desk/ui/kit/text.h"
#include "pharmacy/core/item_lists.h"

#include <QVariant>

namespace pharmacy {

// The expiry of a batch or item (the first 10 characters read as a day): "—" in faint
// grey without one; expired: "yyyy/MM/dd (منتهي)" in red; within 90 days (whole days
// from now, cut toward zero): amber, semi-bold; later: normal.
desk::Cell _expiry(const QVariant& value);
// The stock of an item as a pill: "نفد" in red below 1 unit, else its stock label in
// amber when low (Pharmacy::belowMinimum), green otherwise.
desk::Cell _stockPill(const desk::Row& item);

} // namespace pharmacy
