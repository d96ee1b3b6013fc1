#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/money.h"
#include "desk/core/util/ulid.h"
#include "desk/core/util/user_error.h"
#include "pharmacy/core/ledger.h"

#include <algorithm>
#include <cmath>

namespace pharmacy {

namespace {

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
    // A negative cost would lower the batch's averaged cost below zero; a NaN would be
    // stored as NULL and drop out of the supplier's balance.
    for (const auto& line : lines) {
        const QString name = desk::s(line.item.value(QStringLiteral("name")));
        if (!std::isfinite(line.cost) || line.cost < 0)
            throw desk::UserError(QStringLiteral("سعر شراء ") + name + QStringLiteral(" غير صالح: اكتبه رقماً لا يقل عن صفر."));
        if (!std::isfinite(line.sell))
            throw desk::UserError(QStringLiteral("سعر مبيع ") + name + QStringLiteral(" غير صالح: اكتبه رقماً."));
    }
    if (!std::isfinite(discountGiven))
        throw desk::UserError(QStringLiteral("الحسم غير صالح: اكتبه رقماً."));
    if (!std::isfinite(paidGiven))
        throw desk::UserError(QStringLiteral("المبلغ المدفوع غير صالح: اكتبه رقماً."));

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
            _move(tx, { .item = itemId,
                        .batch = batchId,
                        .type = QStringLiteral("purchase"),
                        .qty = units,
                        .unitCost = unitCost,
                        .sourceType = ledger::kPurchase,
                        .sourceId = purchaseId });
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
