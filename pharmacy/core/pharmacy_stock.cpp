#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/user_error.h"
#include "pharmacy/core/ledger.h"

#include <QHash>
#include <algorithm>
#include <cmath>

namespace pharmacy {

namespace {

qint64 whole(const QVariant& v) { return std::llround(desk::n(v)); }

QVariant textOrNull(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

} // namespace

QString Pharmacy::_move(desk::Tx& tx, const Movement& m) { return _move(tx, m, currentUserId()); }

QString Pharmacy::_move(desk::Tx& tx, const Movement& m, const QVariant& userId)
{
    Row row {
        { QStringLiteral("item_id"), m.item },
        { QStringLiteral("batch_id"), m.batch },
        { QStringLiteral("type"), m.type },
        { QStringLiteral("qty_units"), m.qty },
        { QStringLiteral("unit_cost"), m.unitCost },
        { QStringLiteral("user_id"), userId },
    };
    if (!m.sourceType.isEmpty())
        row.insert(QStringLiteral("source_type"), m.sourceType);
    if (!m.sourceId.isEmpty())
        row.insert(QStringLiteral("source_id"), m.sourceId);
    if (!m.note.isEmpty())
        row.insert(QStringLiteral("note"), m.note);
    return tx.insert(QStringLiteral("ph_movements"), row);
}

QString Pharmacy::_batchFor(desk::Tx& tx, const QString& itemId, const QString& batchNo, const QString& expiresOn,
                            qint64 units, double unitCost)
{
    const QString number = batchNo.trimmed();
    const QString expiry = expiresOn.trimmed();
    QVariantList args { itemId };
    QString sql = QStringLiteral("SELECT * FROM ph_batches WHERE item_id = ? AND ");
    if (number.isEmpty()) {
        sql += QStringLiteral("batch_no IS NULL");
    } else {
        sql += QStringLiteral("batch_no = ?");
        args << number;
    }
    if (expiry.isEmpty()) {
        sql += QStringLiteral(" AND (expires_on IS NULL OR expires_on = '')");
    } else {
        sql += QStringLiteral(" AND expires_on = ?");
        args << expiry;
    }
    sql += QStringLiteral(" LIMIT 1");

    if (const auto batch = tx.one(sql, args)) {
        const qint64 q = whole(batch->value(QStringLiteral("qty_units")));
        const double c = desk::n(batch->value(QStringLiteral("unit_cost")));
        // Units already on hand keep their share of the cost.
        const double cost = (q > 0 && units > 0) ? (q * c + units * unitCost) / double(units + q) : unitCost;
        const QString id = desk::s(batch->value(QStringLiteral("id")));
        tx.update(QStringLiteral("ph_batches"), id, { { QStringLiteral("unit_cost"), ledger::fine(cost) } });
        return id;
    }

    Row row {
        { QStringLiteral("item_id"), itemId },
        { QStringLiteral("batch_no"), textOrNull(number) },
        { QStringLiteral("expires_on"), textOrNull(expiry) },
        { QStringLiteral("unit_cost"), unitCost },
        { QStringLiteral("qty_units"), 0 },
    };
    if (const QVariant rate = currentRate(); !rate.isNull())
        row.insert(QStringLiteral("rate"), rate);
    return tx.insert(QStringLiteral("ph_batches"), row);
}

Rows Pharmacy::_sellableBatches(desk::Tx& tx, const QString& itemId, const QString& today)
{
    // Expired batches are never sold; undated ones go last.
    return tx.q(QStringLiteral("SELECT id, qty_units, unit_cost, rate FROM ph_batches WHERE item_id = ? AND qty_units > 0 AND ")
                    + ledger::notExpired() + QStringLiteral(" ORDER BY ") + ledger::earliestExpiryFirst(),
                { itemId, today });
}

double Pharmacy::_takeFefo(desk::Tx& tx, const QString& itemId, qint64 units, const QString& lineId)
{
    return _takeFefo(tx, itemId, units, lineId, _sellableBatches(tx, itemId, desk::today()));
}

double Pharmacy::_takeFefo(desk::Tx& tx, const QString& itemId, qint64 units, const QString& lineId, const Rows& candidates)
{
    qint64 remaining = units;
    double cost = 0;
    const QVariant user = currentUserId();
    for (const Row& batch : candidates) {
        if (remaining < 1)
            break;
        const qint64 take = std::min(remaining, whole(batch.value(QStringLiteral("qty_units"))));
        if (take < 1)
            continue;
        const double unitCost = desk::n(batch.value(QStringLiteral("unit_cost")));
        _move(tx,
              { .item = itemId,
                .batch = batch.value(QStringLiteral("id")),
                .type = QStringLiteral("sale"),
                .qty = -take,
                .unitCost = unitCost,
                .sourceType = ledger::kSaleLine,
                .sourceId = lineId },
              user);
        const double rate = desk::n(batch.value(QStringLiteral("rate")));
        if (rate > 0)
            m_secondCost += take * unitCost / rate;
        cost += take * unitCost;
        remaining -= take;
    }
    return cost;
}

void Pharmacy::_recalc(desk::Tx& tx, const QString& itemId)
{
    // The item's movements summed by batch: kept in ph_stock_sums (pharmacy_store.cpp) once
    // made, since a best seller has tens of thousands of movements; made from the
    // movements when they are not kept (the same sums).
    Rows sums = tx.q(QStringLiteral("SELECT batch AS batch_id, qty AS q FROM ph_stock_sums WHERE item_id = ?"), { itemId });
    const auto kept = std::find_if(sums.begin(), sums.end(), [](const Row& r) {
        return r.value(QStringLiteral("batch_id")) == QVariant(QByteArray(1, '\x01'));
    });
    if (kept != sums.end()) {
        sums.erase(kept);
    } else {
        sums = tx.q(QStringLiteral("SELECT batch_id, SUM(qty_units) q FROM ph_movements WHERE item_id = ? GROUP BY batch_id"),
                    { itemId });
        tx.exec(QStringLiteral("DELETE FROM ph_stock_sums WHERE item_id = ?"), { itemId });
        tx.exec(QStringLiteral("INSERT INTO ph_stock_sums (item_id, batch, qty) SELECT item_id, COALESCE(batch_id, x''), "
                               "SUM(COALESCE(qty_units, 0)) FROM ph_movements WHERE item_id = ? GROUP BY batch_id "
                               "UNION ALL SELECT ?, x'01', 0"),
                { itemId, itemId });
    }
    QHash<QString, qint64> byBatch;
    qint64 total = 0;
    for (const Row& r : sums) {
        const qint64 q = whole(r.value(QStringLiteral("q")));
        total += q;
        const QVariant b = r.value(QStringLiteral("batch_id"));
        const QString batch = b.typeId() == QMetaType::QByteArray ? QString() : desk::s(b);
        if (!batch.isEmpty())
            byBatch.insert(batch, q);
    }
    // Plain statements: derived columns are neither stamped nor marked for sync. A figure
    // already right is left as it is (the same value of the same type).
    const Rows held = tx.q(QStringLiteral("SELECT id, qty_units, typeof(qty_units) AS t FROM ph_batches WHERE item_id = ?"),
                           { itemId });
    for (const Row& b : held) {
        const QString id = desk::s(b.value(QStringLiteral("id")));
        const qint64 q = byBatch.value(id, 0);
        if (b.value(QStringLiteral("t")) == QLatin1String("integer") && desk::i(b.value(QStringLiteral("qty_units"))) == q)
            continue;
        tx.exec(QStringLiteral("UPDATE ph_batches SET qty_units = ? WHERE id = ?"), { q, id });
    }
    tx.exec(QStringLiteral("UPDATE ph_items SET stock_units = ? WHERE id = ? AND (stock_units IS NOT ? OR "
                           "typeof(stock_units) <> 'integer')"),
            { total, itemId, total });
}

qint64 Pharmacy::sellable(const QString& itemId, desk::Tx* tx)
{
    const QString sql = QStringLiteral("SELECT COALESCE(SUM(qty_units),0) q FROM ph_batches WHERE item_id = ? AND "
                                       "qty_units > 0 AND ")
        + ledger::notExpired();
    const QVariantList args { itemId, desk::today() };
    return std::llround(tx ? tx->scalar(sql, args) : m_desk.db().scalar(sql, args));
}

Rows Pharmacy::batches(const QString& itemId)
{
    return m_desk.db().q(QStringLiteral("SELECT * FROM ph_batches WHERE item_id = ? AND qty_units > 0 ORDER BY ")
                             + ledger::earliestExpiryFirst(),
                         { itemId });
}

void Pharmacy::addStock(const Row& item, const QString& batchNo, const QString& expiresOn, qint64 quantity,
                        double packCost)
{
    _need(QStringLiteral("stock"), QStringLiteral("إدخال المخزون"));
    // A negative addition would overwrite the batch's cost with the typed one and could
    // take the batch below zero; corrections go through counting.
    if (quantity < 1)
        throw desk::UserError(QStringLiteral("الكمية المضافة حبة واحدة على الأقل. لإنقاص المخزون سجّل جرداً."));
    if (!std::isfinite(packCost) || packCost < 0)
        throw desk::UserError(QStringLiteral("تكلفة العلبة غير صالحة: اكتبها رقماً لا يقل عن صفر."));
    const QString itemId = desk::s(item.value(QStringLiteral("id")));
    m_desk.db().tx([&](desk::Tx& tx) {
        const double unitCost = packCost / packUnits(item);
        const QString batch = _batchFor(tx, itemId, batchNo, expiresOn, quantity, unitCost);
        _move(tx,
              { .item = itemId, .batch = batch, .type = QStringLiteral("opening"), .qty = quantity, .unitCost = unitCost });
        _recalc(tx, itemId);
    });
}

qint64 Pharmacy::count(const Row& item, qint64 counted)
{
    _need(QStringLiteral("stock"), QStringLiteral("الجرد"));
    const QString itemId = desk::s(item.value(QStringLiteral("id")));
    return m_desk.db().tx([&](desk::Tx& tx) -> qint64 {
        _recalc(tx, itemId);
        const qint64 current =
            std::llround(tx.scalar(QStringLiteral("SELECT stock_units FROM ph_items WHERE id = ?"), { itemId }));
        const qint64 diff = std::max<qint64>(counted, 0) - current;
        qint64 written = 0;
        auto move = [&](const QVariant& batchId, qint64 qty, double unitCost) {
            _move(tx, { .item = itemId,
                        .batch = batchId,
                        .type = QStringLiteral("adjustment"),
                        .qty = qty,
                        .unitCost = unitCost,
                        .note = QStringLiteral("جرد") });
            written += qty;
        };

        if (diff < 0) {
            // Expired batches count too: what is missing is missing.
            const Rows held = tx.q(QStringLiteral("SELECT * FROM ph_batches WHERE item_id = ? AND qty_units > 0 ORDER BY ")
                                       + ledger::earliestExpiryFirst(),
                                   { itemId });
            qint64 rest = -diff;
            for (const Row& batch : held) {
                if (rest < 1)
                    break;
                const qint64 taken = std::min(rest, whole(batch.value(QStringLiteral("qty_units"))));
                if (taken < 1)
                    continue;
                move(batch.value(QStringLiteral("id")), -taken, desk::n(batch.value(QStringLiteral("unit_cost"))));
                rest -= taken;
            }
        } else if (diff > 0) {
            const auto newest = tx.one(
                QStringLiteral("SELECT * FROM ph_batches WHERE item_id = ? ORDER BY created_at DESC, id DESC LIMIT 1"),
                { itemId });
            if (newest) {
                move(newest->value(QStringLiteral("id")), diff, desk::n(newest->value(QStringLiteral("unit_cost"))));
            } else {
                const double cost = desk::n(item.value(QStringLiteral("cost_price"))) / packUnits(item);
                move(_batchFor(tx, itemId, {}, {}, diff, cost), diff, cost);
            }
        }
        _recalc(tx, itemId);
        // Units outside any batch cannot be counted away: report what was written.
        return written;
    });
}

void Pharmacy::writeOff(const Row& batch)
{
    _need(QStringLiteral("stock"), QStringLiteral("الإتلاف"));
    const QString batchId = desk::s(batch.value(QStringLiteral("id")));
    m_desk.db().tx([&](desk::Tx& tx) {
        // The row on screen may be older than the last sale: write off what the
        // batch holds now, never more.
        const Row current = tx.find(QStringLiteral("ph_batches"), batchId).value_or(Row());
        const qint64 q = whole(current.value(QStringLiteral("qty_units")));
        if (q <= 0)
            return;
        const QString itemId = desk::s(current.value(QStringLiteral("item_id")));
        _move(tx, { .item = itemId,
                    .batch = batchId,
                    .type = QStringLiteral("expired"),
                    .qty = -q,
                    .unitCost = desk::n(current.value(QStringLiteral("unit_cost"))),
                    .note = QStringLiteral("إتلاف") });
        _recalc(tx, itemId);
    });
}

} // namespace pharmacy
