#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/user_error.h"
#include "pharmacy/core/ledger.h"

#include <QDate>
#include <QHash>
#include <QRegularExpression>

#include <algorithm>
#include <cmath>

namespace pharmacy {

namespace {

qint64 whole(const QVariant& v) { return std::llround(desk::n(v)); }

QVariant textOrNull(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

} // namespace

std::optional<QString> Pharmacy::readExpiry(const QString& typed)
{
    QString text = desk::latinDigits(typed.trimmed());
    if (text.isEmpty())
        return QString();
    text.replace(QLatin1Char('/'), QLatin1Char('-')).replace(QLatin1Char('.'), QLatin1Char('-'));
    static const QRegularExpression spacedDash(QStringLiteral("\\s*-\\s*"));
    text.replace(spacedDash, QStringLiteral("-"));
    // Year first or last, as packs print it; a time after a day is dropped.
    static const QRegularExpression yearFirst(QStringLiteral(
        "^(\\d{4})-(\\d{2})(?:-(\\d{2})(?:[T ]\\d{2}:\\d{2}(?::\\d{2}(?:\\.\\d+)?)?(?:Z|[+-]\\d{2}(?::?\\d{2})?)?)?)?$"));
    static const QRegularExpression yearLast(QStringLiteral("^(?:(\\d{2})-)?(\\d{2})-(\\d{4})$"));
    int year = 0, month = 0, day = 0;
    if (const auto m = yearFirst.match(text); m.hasMatch()) {
        year = m.captured(1).toInt();
        month = m.captured(2).toInt();
        day = m.hasCaptured(3) ? m.captured(3).toInt() : 0;
    } else if (const auto m = yearLast.match(text); m.hasMatch()) {
        year = m.captured(3).toInt();
        month = m.captured(2).toInt();
        day = m.hasCaptured(1) ? m.captured(1).toInt() : 0;
    } else {
        return std::nullopt;
    }
    // A month alone: the batch expires on its 28th, a day every month has.
    const QDate date(year, month, day == 0 ? 28 : day);
    if (!date.isValid())
        return std::nullopt;
    return date.toString(QStringLiteral("yyyy-MM-dd"));
}

QString Pharmacy::unreadableExpiry() { return QStringLiteral("اكتب تاريخ الانتهاء هكذا: 2027-06"); }

QString Pharmacy::_move(desk::Tx& tx, const Movement& m)
{
    Row row {
        { QStringLiteral("item_id"), m.item },
        { QStringLiteral("batch_id"), m.batch },
        { QStringLiteral("type"), m.type },
        { QStringLiteral("qty_units"), m.qty },
        { QStringLiteral("unit_cost"), m.unitCost },
        { QStringLiteral("user_id"), currentUserId() },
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

double Pharmacy::_takeFefo(desk::Tx& tx, const QString& itemId, qint64 units, const QString& lineId,
                           const QString& firstBatch)
{
    // Expired batches are never sold; undated ones go last.
    Rows candidates = tx.q(QStringLiteral("SELECT * FROM ph_batches WHERE item_id = ? AND qty_units > 0 AND ")
                               + ledger::notExpired() + QStringLiteral(" ORDER BY ") + ledger::earliestExpiryFirst(),
                           { itemId, desk::today() });
    // The pack in the customer's hand comes from its own batch; an expired or empty one is
    // not among the candidates, and the line is sold as any other.
    if (!firstBatch.isEmpty()) {
        const auto first = std::find_if(candidates.begin(), candidates.end(), [&](const Row& b) {
            return desk::s(b.value(QStringLiteral("id"))) == firstBatch;
        });
        if (first != candidates.end())
            std::rotate(candidates.begin(), first, first + 1);
    }
    qint64 remaining = units;
    double cost = 0;
    for (const Row& batch : candidates) {
        if (remaining < 1)
            break;
        const qint64 take = std::min(remaining, whole(batch.value(QStringLiteral("qty_units"))));
        if (take < 1)
            continue;
        const double unitCost = desk::n(batch.value(QStringLiteral("unit_cost")));
        _move(tx, { .item = itemId,
                    .batch = batch.value(QStringLiteral("id")),
                    .type = QStringLiteral("sale"),
                    .qty = -take,
                    .unitCost = unitCost,
                    .sourceType = ledger::kSaleLine,
                    .sourceId = lineId });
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
    QHash<QString, qint64> byBatch;
    qint64 total = 0;
    const Rows sums = tx.q(
        QStringLiteral("SELECT batch_id, SUM(qty_units) q FROM ph_movements WHERE item_id = ? GROUP BY batch_id"),
        { itemId });
    for (const Row& r : sums) {
        const qint64 q = whole(r.value(QStringLiteral("q")));
        total += q;
        const QString batch = desk::s(r.value(QStringLiteral("batch_id")));
        if (!batch.isEmpty())
            byBatch.insert(batch, q);
    }
    // Plain statements: derived columns are neither stamped nor marked for sync.
    const Rows ids = tx.q(QStringLiteral("SELECT id FROM ph_batches WHERE item_id = ?"), { itemId });
    for (const Row& b : ids) {
        const QString id = desk::s(b.value(QStringLiteral("id")));
        tx.exec(QStringLiteral("UPDATE ph_batches SET qty_units = ? WHERE id = ?"), { byBatch.value(id, 0), id });
    }
    tx.exec(QStringLiteral("UPDATE ph_items SET stock_units = ? WHERE id = ?"), { total, itemId });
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
    const std::optional<QString> expiry = readExpiry(expiresOn);
    if (!expiry)
        throw desk::UserError(unreadableExpiry());
    const QString itemId = desk::s(item.value(QStringLiteral("id")));
    m_desk.db().tx([&](desk::Tx& tx) {
        const double unitCost = packCost / packUnits(item);
        const QString batch = _batchFor(tx, itemId, batchNo, *expiry, quantity, unitCost);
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
