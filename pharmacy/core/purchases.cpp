#include "pharmacy/core/purchases.h"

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

PurchaseInvoice purchaseInvoice(Pharmacy& ph, const QString& purchaseId)
{
    desk::LocalDb& db = ph.desk().db();
    PurchaseInvoice out;
    out.purchase = db.one(QStringLiteral("SELECT p.*, s.name AS supplier FROM ph_purchases p LEFT JOIN ph_suppliers s "
                                         "ON s.id = p.supplier_id WHERE p.id = ?"),
                          { purchaseId });
    if (!out.purchase)
        return out;
    const QString supplier = desk::s(out.purchase->value(QStringLiteral("supplier_id")));
    if (const auto row = supplier.isEmpty() ? std::nullopt : db.find(QStringLiteral("ph_suppliers"), supplier))
        out.supplierBalance = desk::n(row->value(QStringLiteral("balance")));
    out.lines = db.q(
        QStringLiteral("SELECT l.*, i.name, i.strength, i.pack_units, i.strip_units, b.qty_units AS held, "
                       "(SELECT COALESCE(-SUM(m.qty_units),0) FROM ph_movements m JOIN ph_payments pay ON pay.id = m.source_id "
                       "WHERE m.batch_id = l.batch_id AND m.type = ? AND (? = '' OR pay.supplier_id = ?)) AS returned "
                       "FROM ph_purchase_lines l LEFT JOIN ph_items i ON i.id = l.item_id "
                       "LEFT JOIN ph_batches b ON b.id = l.batch_id WHERE l.purchase_id = ? ORDER BY l.rowid"),
        { QString::fromLatin1(Pharmacy::kSupplierReturn), supplier, supplier, purchaseId });
    return out;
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

std::optional<QString> purchaseExpiry(const QString& typed) { return Pharmacy::readExpiry(typed); }

PurchaseTotals purchaseTotals(const QList<Pharmacy::PurchaseLine>& lines, const QString& discount, const QString& paid)
{
    double sum = 0;
    for (const Pharmacy::PurchaseLine& l : lines)
        sum += double(l.packs) * l.cost;
    const double total = sum - amountOf(discount);
    return { .total = total, .remaining = std::max(0.0, total - amountOf(paid)) };
}

} // namespace pharmacy
