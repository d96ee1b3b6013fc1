#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"

#include <QHash>
#include <cmath>

namespace pharmacy {

namespace {

const QString kSaleSource = QStringLiteral("App\\Models\\Pharmacy\\SaleLine");

double round4(double x) { return std::round(x * 10000) / 10000; }

qint64 whole(const QVariant& v) { return std::llround(desk::n(v)); }

QVariant textOrNull(const QString& text) { return text.isEmpty() ? QVariant() : QVariant(text); }

} // namespace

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
        tx.update(QStringLiteral("ph_batches"), id, { { QStringLiteral("unit_cost"), round4(cost) } });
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

double Pharmacy::_takeFefo(desk::Tx& tx, const QString& itemId, qint64 units, const QString& lineId)
{
    // Expired batches are never sold; undated ones go last; the id breaks ties
    // between batches created within the same second (ids grow with time).
    const Rows candidates = tx.q(
        QStringLiteral("SELECT * FROM ph_batches WHERE item_id = ? AND qty_units > 0 AND (expires_on IS NULL OR "
                       "expires_on = '' OR expires_on >= ?) ORDER BY CASE WHEN expires_on IS NULL OR expires_on = '' "
                       "THEN 1 ELSE 0 END, expires_on, created_at, id"),
        { itemId, desk::today() });
    const QVariant user = currentUserId();
    qint64 remaining = units;
    double cost = 0;
    for (const Row& batch : candidates) {
        if (remaining < 1)
            break;
        const qint64 take = std::min(remaining, whole(batch.value(QStringLiteral("qty_units"))));
        if (take < 1)
            continue;
        const double unitCost = desk::n(batch.value(QStringLiteral("unit_cost")));
        tx.insert(QStringLiteral("ph_movements"),
                  {
                      { QStringLiteral("item_id"), itemId },
                      { QStringLiteral("batch_id"), batch.value(QStringLiteral("id")) },
                      { QStringLiteral("type"), QStringLiteral("sale") },
                      { QStringLiteral("qty_units"), -take },
                      { QStringLiteral("unit_cost"), unitCost },
                      { QStringLiteral("source_type"), kSaleSource },
                      { QStringLiteral("source_id"), lineId },
                      { QStringLiteral("user_id"), user },
                  });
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
    const QString sql = QStringLiteral(
        "SELECT COALESCE(SUM(qty_units),0) q FROM ph_batches WHERE item_id = ? AND qty_units > 0 AND "
        "(expires_on IS NULL OR expires_on = '' OR expires_on >= ?)");
    const QVariantList args { itemId, desk::today() };
    return std::llround(tx ? tx->scalar(sql, args) : m_desk.db().scalar(sql, args));
}

Rows Pharmacy::batches(const QString& itemId)
{
    return m_desk.db().q(
        QStringLiteral("SELECT * FROM ph_batches WHERE item_id = ? AND qty_units > 0 ORDER BY CASE WHEN expires_on IS "
                       "NULL OR expires_on = '' THEN 1 ELSE 0 END, expires_on"),
        { itemId });
}

void Pharmacy::addStock(const Row& item, const QString& batchNo, const QString& expiresOn, qint64 quantity,
                        double packCost)
{
    _need(QStringLiteral("stock"), QStringLiteral("إدخال المخزون"));
    if (quantity == 0)
        return;
    const QString itemId = desk::s(item.value(QStringLiteral("id")));
    m_desk.db().tx([&](desk::Tx& tx) {
        const double unitCost = packCost / packUnits(item);
        const QString batch = _batchFor(tx, itemId, batchNo, expiresOn, quantity, unitCost);
        tx.insert(QStringLiteral("ph_movements"),
                  {
                      { QStringLiteral("item_id"), itemId },
                      { QStringLiteral("batch_id"), batch },
                      { QStringLiteral("type"), quantity >= 1 ? QStringLiteral("opening") : QStringLiteral("adjustment") },
                      { QStringLiteral("qty_units"), quantity },
                      { QStringLiteral("unit_cost"), unitCost },
                      { QStringLiteral("user_id"), currentUserId() },
                  });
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
        const QVariant user = currentUserId();
        const QString note = QStringLiteral("جرد");
        auto move = [&](const QVariant& batchId, qint64 qty, double unitCost) {
            tx.insert(QStringLiteral("ph_movements"),
                      {
                          { QStringLiteral("item_id"), itemId },
                          { QStringLiteral("batch_id"), batchId },
                          { QStringLiteral("type"), QStringLiteral("adjustment") },
                          { QStringLiteral("qty_units"), qty },
                          { QStringLiteral("unit_cost"), unitCost },
                          { QStringLiteral("note"), note },
                          { QStringLiteral("user_id"), user },
                      });
        };

        if (diff < 0) {
            // Expired batches count too: what is missing is missing.
            const Rows held = tx.q(
                QStringLiteral("SELECT * FROM ph_batches WHERE item_id = ? AND qty_units > 0 ORDER BY CASE WHEN "
                               "expires_on IS NULL OR expires_on = '' THEN 1 ELSE 0 END, expires_on, created_at, id"),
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
        return diff;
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
        tx.insert(QStringLiteral("ph_movements"),
                  {
                      { QStringLiteral("item_id"), itemId },
                      { QStringLiteral("batch_id"), batchId },
                      { QStringLiteral("type"), QStringLiteral("expired") },
                      { QStringLiteral("qty_units"), -q },
                      { QStringLiteral("unit_cost"), desk::n(current.value(QStringLiteral("unit_cost"))) },
                      { QStringLiteral("note"), QStringLiteral("إتلاف") },
                      { QStringLiteral("user_id"), currentUserId() },
                  });
        _recalc(tx, itemId);
    });
}

} // namespace pharmacy
