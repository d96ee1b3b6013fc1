#pragma once

#include "desk/core/util/util.h"

#include <QCoro/QCoroTask>
#include <QString>
#include <memory>

class QWidget;

namespace pharmacy {

class Pharmacy;

// "إرجاع إلى المورد": gives units of `batch` (a ph_batches row of `item`) back to a supplier
// through Pharmacy::returnToSupplier: the supplier (the one named, else the one whose
// invoice brought the batch, changeable), the packs and units going back, and why; it shows
// what the batch holds and what comes off the supplier's account. Belongs to `context`;
// the page behind (when still shown) tells what was done. True when it saved.
QCoro::Task<bool> supplierReturnDialog(QWidget* context, std::shared_ptr<Pharmacy> pharmacy, desk::Row item,
                                       desk::Row batch, QString supplierId = {});

// What the dialog's page tells once the goods went back.
QString supplierReturnDone();

} // namespace pharmacy
