#include "pharmacy/ui/screens/purchases/purchases_data.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"

#include <algorithm>

namespace pharmacy {

desk::Rows listPurchases(Pharmacy& ph)
{
    return ph.desk().db().q(
        QStringLiteral("SELECT p.*, s.name AS supplier, (SELECT COUNT(*) FROM ph_purchase_lines l WHERE l.purchase_id = p.id) "
                       "AS lines FROM ph_purchases p LEFT JOIN ph_suppliers s ON s.id = p.supplier_id "
                       "ORDER BY p.purchased_on DESC, p.created_at DESC LIMIT ")
        + QString::number(kPurchasesLimit));
}

double amountOf(const QVariant& value)
{
    if (value.typeId() == QMetaType::QString) {
        bool ok = false;
        const double v = desk::latinDigits(value.toString().trimmed()).toDouble(&ok);
        return ok ? v : 0;
    }
    return desk::n(value);
}

QString purchaseExpiry(const QString& typed)
{
    const QString text = desk::latinDigits(typed.trimmed()).replace(QLatin1Char('/'), QLatin1Char('-'));
    if (text.size() == 7)
        return text + QStringLiteral("-28");
    return text;
}

PurchaseTotals purchaseTotals(const QList<Pharmacy::PurchaseLine>& lines, const QString& discount, const QString& paid)
{
    double sum = 0;
    for (const Pharmacy::PurchaseLine& l : lines)
        sum += double(l.packs) * l.cost;
    const double total = sum - amountOf(discount);
    return { .total = total, .remaining = std::max(0.0, total - amountOf(paid)) };
}

} // namespace pharmacy
