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
    // "06/2027" kept as typed would sort before today: the whole batch would count as expired.
    for (auto& line : lines) {
        const std::optional<QString> expiry = readExpiry(line.expiry);
        if (!expiry)
            throw desk::UserError(unreadableExpiry());
        line.expiry = *expiry;
        line.batch = line.batch.trimmed();
    }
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

const Labels& Pharmacy::supplierReturnReasons()
{
    static const Labels list = {
        { QStringLiteral("expired"), QStringLiteral("منتهية الصلاحية") },
        { QStringLiteral("damaged"), QStringLiteral("تالفة") },
        { QStringLiteral("wrong"), QStringLiteral("وصلت خطأ") },
    };
    return list;
}

QString Pharmacy::batchSupplier(const QString& batchId)
{
    const auto row = m_desk.db().one(
        QStringLiteral("SELECT p.supplier_id FROM ph_purchase_lines l JOIN ph_purchases p ON p.id = l.purchase_id "
                       "WHERE l.batch_id = ? AND p.supplier_id IS NOT NULL AND p.supplier_id <> '' "
                       "ORDER BY p.purchased_on DESC, p.created_at DESC LIMIT 1"),
        { batchId });
    return row ? desk::s(row->value(QStringLiteral("supplier_id"))) : QString();
}

QString Pharmacy::returnToSupplier(const QString& batchId, qint64 units, const QString& supplierId, const QString& reason)
{
    _need(QStringLiteral("purchases"), QStringLiteral("إرجاع البضاعة إلى الموردين"));
    if (units < 1)
        throw desk::UserError(QStringLiteral("اكتب الكمية التي تُرجع إلى المورد."));
    QString reasonLabel;
    for (const auto& [code, label] : supplierReturnReasons())
        if (code == reason)
            reasonLabel = label;
    if (reasonLabel.isEmpty())
        throw desk::UserError(QStringLiteral("اختر سبب الإرجاع."));
    if (supplierId.isEmpty())
        throw desk::UserError(QStringLiteral("اختر المورد الذي تُرجع إليه البضاعة."));

    return m_desk.db().tx([&](desk::Tx& tx) -> QString {
        const auto supplier = tx.find(QStringLiteral("ph_suppliers"), supplierId);
        if (!supplier || !supplier->value(QStringLiteral("deleted_at")).isNull())
            throw desk::UserError(QStringLiteral("هذا المورد لم يعد موجوداً."));
        // What the batch holds now, not what a screen last read.
        const auto batch = tx.find(QStringLiteral("ph_batches"), batchId);
        if (!batch)
            throw desk::UserError(QStringLiteral("هذه الطبخة لم تعد موجودة."));
        const QString itemId = desk::s(batch->value(QStringLiteral("item_id")));
        _recalc(tx, itemId);
        const Row item = tx.find(QStringLiteral("ph_items"), itemId).value_or(Row());
        const qint64 held = std::llround(tx.scalar(QStringLiteral("SELECT qty_units FROM ph_batches WHERE id = ?"), { batchId }));
        if (held < 1)
            throw desk::UserError(QStringLiteral("هذه الطبخة فارغة: لا شيء فيها يُرجع."));
        if (units > held)
            throw desk::UserError(QStringLiteral("لا تحوي هذه الطبخة إلا ") + stockLabel(item, held)
                                  + QStringLiteral(": لا يُرجع منها أكثر من ذلك."));

        const double unitCost = desk::n(batch->value(QStringLiteral("unit_cost")));
        const QString number = desk::s(batch->value(QStringLiteral("batch_no"))).trimmed();
        const QString what = desk::s(item.value(QStringLiteral("name"))).trimmed()
            + (number.isEmpty() ? QString() : QStringLiteral(" طبخة ") + number) + QStringLiteral(" · ")
            + stockLabel(item, units) + QStringLiteral(" (") + reasonLabel + QStringLiteral(")");
        // The goods' worth comes off what is owed as a payment of its own kind: the balance,
        // on the device and on the server, is invoices less payments, and the statement lists it.
        Row payment {
            { QStringLiteral("customer_id"), QVariant() },
            { QStringLiteral("supplier_id"), supplierId },
            { QStringLiteral("amount"), desk::Money::round(double(units) * unitCost) },
            { QStringLiteral("paid_on"), desk::today() },
            { QStringLiteral("method"), QString::fromLatin1(kSupplierReturn) },
            { QStringLiteral("currency"), m_desk.currency() },
            { QStringLiteral("note"), what },
            { QStringLiteral("user_id"), currentUserId() },
        };
        if (const QVariant rate = currentRate(); !rate.isNull())
            payment.insert(QStringLiteral("rate"), rate);
        const QString paymentId = tx.insert(QStringLiteral("ph_payments"), payment);
        _move(tx, { .item = itemId,
                    .batch = batchId,
                    .type = QString::fromLatin1(kSupplierReturn),
                    .qty = -units,
                    .unitCost = unitCost,
                    .sourceType = ledger::kPayment,
                    .sourceId = paymentId,
                    .note = reasonLabel });
        _recalc(tx, itemId);
        _supplierBalance(tx, supplierId);
        return paymentId;
    });
}

} // namespace pharmacy
