#pragma once

// The supplier invoices as the purchase screens read and work them out: the invoice
// list and page, the expiry typed on a line and the live totals of the invoice being entered.

#include "desk/core/util/util.h"
#include "pharmacy/core/pharmacy.h"

#include <QList>
#include <QString>
#include <optional>

namespace pharmacy {

// The list shows the newest this many invoices.
inline constexpr int kPurchasesLimit = 300;

// Invoices newest day first (the latest entered first within a day), each with
// `supplier` (the supplier's name, null without one) and `lines` (how many lines).
desk::Rows listPurchases(Pharmacy& ph);

// One invoice as its page shows it: the purchase row with `supplier` (the supplier's
// name, null without one), or none when there is no such invoice; its lines in the order
// they were entered, each with the item's `name`, `strength`, `pack_units` and
// `strip_units`, `held` (the units its batch still holds, null when the batch is gone)
// and `returned` (the units of that batch given back to the invoice's supplier, to any
// supplier for an invoice without one); and what the supplier's account stands at.
struct PurchaseInvoice
{
    std::optional<desk::Row> purchase;
    desk::Rows lines;
    std::optional<double> supplierBalance; // the supplier's account now; none without a supplier
};
PurchaseInvoice purchaseInvoice(Pharmacy& ph, const QString& purchaseId);

// An amount of a stored invoice read leniently: missing or unreadable counts 0.
double amountOf(const QVariant& value);

// The expiry typed on a line, as Pharmacy::readExpiry reads it: empty gives an empty
// expiry (none), a month ("2027-06", "06/2027") its 28th, a day itself; none when it
// does not read as a date (receive refuses it).
std::optional<QString> purchaseExpiry(const QString& typed);

// The totals of the invoice being entered: the lines' packs x cost (bonus packs cost
// nothing) less the discount; what stays owed to the supplier never goes below 0.
struct PurchaseTotals
{
    double total = 0;     // lines total - discount (negative when the discount is larger)
    double remaining = 0; // total - paid, at least 0
};
PurchaseTotals purchaseTotals(const QList<Pharmacy::PurchaseLine>& lines, const QString& discount, const QString& paid);

} // namespace pharmacy
