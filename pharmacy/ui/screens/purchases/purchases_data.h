#pragma once

// What the purchase screens read and work out, without a widget: the invoice list,
// the expiry typed on a line and the live totals of the invoice being entered.

#include "desk/core/util/util.h"
#include "pharmacy/core/pharmacy.h"

#include <QList>
#include <QString>

namespace pharmacy {

// The list shows the newest this many invoices.
inline constexpr int kPurchasesLimit = 300;

// Invoices newest day first (the latest entered first within a day), each with
// `supplier` (the supplier's name, null without one) and `lines` (how many lines).
desk::Rows listPurchases(Pharmacy& ph);

// An amount of a stored invoice read leniently: missing or unreadable counts 0.
double amountOf(const QVariant& value);

// The expiry typed on a line: trimmed, Latin digits, "/" read as "-"; empty gives an
// empty expiry (none), a year and month ("2027-06") its 28th; anything else as typed.
QString purchaseExpiry(const QString& typed);

// The totals of the invoice being entered: the lines' packs x cost (bonus packs cost
// nothing) less the discount; what stays owed to the supplier never goes below 0.
struct PurchaseTotals
{
    double total = 0;     // lines total - discount (negative when the discount is larger)
    double remaining = 0; // total - paid, at least 0
};
PurchaseTotals purchaseTotals(const QList<Pharmacy::PurchaseLine>& lines, const QString& discount, const QString& paid);

} // namespace pharmacy
