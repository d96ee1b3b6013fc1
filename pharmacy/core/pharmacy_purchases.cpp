#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/core/util/ulid.h"
#include "desk/core/util/user_error.h"

#include <algorithm>

namespace pharmacy {

namespace {

const QString kPurchaseSource = QStringLiteral("App\\Models\\Pharmacy\\Purchase");

QVariant textOrNull(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

} // namespace

QString Pharmacy::receive(const QList<PurchaseLine>& input, const QString& reference, const QString& supplierId,
                          double discountGiven, double paidGiven)
{
    _need(QStringLiteral("purchases"), QStringLiteral("فواتير الشراء"));

    QList<PurchaseLine> lines;
    for (auto line : input) {
        // A negative count would turn into negative stock at a negative cost.
        line.packs = std::max<qint64>(line.packs, 0);
        line.bonus = std::max<qint64>(line.bonus, 0);
        if (line.packs + line.bonus > 0)
            lines.append(line);
    }
    if (lines.isEmpty())
        throw desk::UserError(QStringLiteral("أضف صنفاً واحداً على الأقل إلى الفاتورة."));

    return m_desk.db().tx([&](desk::Tx& tx) {
        const QString purchaseId = desk::Ulid::next();
        double sum = 0;
        for (const auto& line : lines)
            sum += double(line.packs) * line.cost;
        const double total = desk::Money::round(sum);

        for (const auto& line : lines) {
            const QString itemId = desk::s(line.item.value(QStringLiteral("id")));
            const qint64 units = qint64(packUnits(line.item)) * (line.packs + line.bonus);
            // Bonus packs lower the cost of every unit received.
            const double unitCost = units < 1 ? 0.0 : double(line.packs) * line.cost / double(units);
            const QString batchId = _batchFor(tx, itemId, line.batch, line.expiry, units, unitCost);
            tx.insert(QStringLiteral("ph_purchase_lines"),
                      Row {
                          { QStringLiteral("purchase_id"), purchaseId },
                          { QStringLiteral("item_id"), itemId },
                          { QStringLiteral("batch_id"), batchId },
                          { QStringLiteral("batch_no"), textOrNull(line.batch) },
                          { QStringLiteral("expires_on"), textOrNull(line.expiry) },
                          { QStringLiteral("packs"), line.packs },
                          { QStringLiteral("bonus_packs"), line.bonus },
                          { QStringLiteral("pack_cost"), line.cost },
                          { QStringLiteral("total"), desk::Money::round(double(line.packs) * line.cost) },
                      });
            tx.insert(QStringLiteral("ph_movements"),
                      Row {
                          { QStringLiteral("item_id"), itemId },
                          { QStringLiteral("batch_id"), batchId },
                          { QStringLiteral("type"), QStringLiteral("purchase") },
                          { QStringLiteral("qty_units"), units },
                          { QStringLiteral("unit_cost"), unitCost },
                          { QStringLiteral("source_type"), kPurchaseSource },
                          { QStringLiteral("source_id"), purchaseId },
                          { QStringLiteral("user_id"), currentUserId() },
                      });
            Row itemValues { { QStringLiteral("cost_price"), line.cost } };
            if (line.sell > 0)
                itemValues.insert(QStringLiteral("sell_price"), line.sell);
            tx.update(QStringLiteral("ph_items"), itemId, itemValues);
            _recalc(tx, itemId);
        }

        const double paid = std::max(paidGiven, 0.0);
        tx.insert(QStringLiteral("ph_purchases"),
                  Row {
                      { QStringLiteral("id"), purchaseId },
                      { QStringLiteral("supplier_id"), textOrNull(supplierId) },
                      { QStringLiteral("reference"), reference },
                      { QStringLiteral("purchased_on"), desk::today() },
                      { QStringLiteral("due_on"), QVariant() },
                      { QStringLiteral("total"), total },
                      { QStringLiteral("discount"), std::clamp(discountGiven, 0.0, std::max(total, 0.0)) },
                      { QStringLiteral("paid"), paid },
                      { QStringLiteral("method"), paid > 0 ? QVariant(QStringLiteral("cash")) : QVariant() },
                      { QStringLiteral("currency"), m_desk.currency() },
                      { QStringLiteral("notes"), QVariant() },
                      { QStringLiteral("user_id"), currentUserId() },
                  });
        if (!supplierId.isEmpty())
            _supplierBalance(tx, supplierId);
        return purchaseId;
    });
}

} // namespace pharmacy
