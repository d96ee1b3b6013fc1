#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "pharmacy/core/ledger.h"

#include <algorithm>

namespace pharmacy {

namespace {

constexpr qint64 kDaySeconds = 86'400;
// Shortages look at the sales of the last 30 days.
constexpr qint64 kSalesWindowDays = 30;

// Items that are neither deleted nor switched off: the ones kept in stock and reordered.
QString activeItem(const QString& item)
{
    return QStringLiteral("%1.deleted_at IS NULL AND (%1.is_active IS NULL OR %1.is_active = 1)").arg(item);
}

} // namespace

Pharmacy::Condition Pharmacy::lowStockWhere(const QString& item)
{
    // min_stock counts packs, stock_units units; a pack of fewer than 1 unit is 1 unit.
    // Holding exactly the minimum is already low: the list, the alert and the dashboard agree.
    return { QStringLiteral("COALESCE(%1.min_stock,0) > 0 AND COALESCE(%1.stock_units,0) <= "
                            "%1.min_stock * MAX(1, COALESCE(%1.pack_units,1))")
                 .arg(item),
             {} };
}

bool Pharmacy::belowMinimum(const Row& item)
{
    const double minimum = desk::n(item.value(QStringLiteral("min_stock")));
    const double pack = std::max(1.0, desk::n(item.value(QStringLiteral("pack_units"))));
    return minimum > 0 && desk::n(item.value(QStringLiteral("stock_units"))) <= minimum * pack;
}

QString Pharmacy::expiryLimit(int days)
{
    // A fixed number of seconds from now, read as a local day (as the screens count).
    return desk::Clock::now().addSecs(days * kDaySeconds).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
}

Pharmacy::Condition Pharmacy::expiringWhere(const QString& batch, int days)
{
    return { ledger::expiresBy(batch), { expiryLimit(days) } };
}

qint64 Pharmacy::lowStockCount()
{
    const Condition low = lowStockWhere();
    return desk::i(m_desk.db().scalar(
        QStringLiteral("SELECT COUNT(*) FROM ph_items i WHERE ") + activeItem(QStringLiteral("i")) + QStringLiteral(" AND ") + low.sql,
        low.args));
}

Rows Pharmacy::lowStockItems(int limit)
{
    const Condition low = lowStockWhere();
    return m_desk.db().q(QStringLiteral("SELECT i.* FROM ph_items i WHERE ") + activeItem(QStringLiteral("i"))
                             + QStringLiteral(" AND ") + low.sql
                             + QStringLiteral(" ORDER BY COALESCE(i.stock_units,0), i.name, i.id LIMIT ?"),
                         low.args + QVariantList { limit });
}

qint64 Pharmacy::expiringItemCount(int days)
{
    const Condition soon = expiringWhere(QStringLiteral("b"), days);
    return desk::i(m_desk.db().scalar(QStringLiteral("SELECT COUNT(DISTINCT b.item_id) FROM ph_batches b JOIN ph_items i "
                                                     "ON i.id = b.item_id WHERE i.deleted_at IS NULL AND ")
                                          + soon.sql,
                                      soon.args));
}

Rows Pharmacy::expiringBatches(int days, int limit)
{
    const Condition soon = expiringWhere(QStringLiteral("b"), days);
    return m_desk.db().q(QStringLiteral("SELECT b.id, b.item_id, b.batch_no, b.expires_on, b.qty_units, i.name, i.strength, "
                                        "i.pack_units, i.strip_units FROM ph_batches b JOIN ph_items i ON i.id = b.item_id "
                                        "WHERE i.deleted_at IS NULL AND ")
                             // earliestExpiryFirst without its first key: every batch here has an
                             // expiry. This is the order of the expiring-batches index, so the
                             // list reads its first rows and stops.
                             + soon.sql + QStringLiteral(" ORDER BY b.expires_on, b.created_at, b.id")
                             + QStringLiteral(" LIMIT ?"),
                         soon.args + QVariantList { limit });
}

Rows Pharmacy::shortages(int limit)
{
    const QString since =
        desk::dayRangeUtc(desk::Clock::now().addSecs(-kSalesWindowDays * kDaySeconds)).first;
    const QString sold = QStringLiteral("(SELECT COALESCE(SUM(l.qty_units),0) FROM ph_sale_lines l JOIN ph_sales s "
                                        "ON s.id = l.sale_id WHERE l.item_id = i.id AND s.sold_at >= ?)");
    // Low stock is the stock watch's one rule: what the alerts and the home page call
    // low is what ordering adds.
    const Condition low = lowStockWhere(QStringLiteral("i"));
    // Half of what was sold, in real numbers: 2 units left of 5 sold is a shortage.
    return m_desk.db().q(QStringLiteral("SELECT i.*, ") + sold + QStringLiteral(" AS sold FROM ph_items i WHERE ")
                             + activeItem(QStringLiteral("i")) + QStringLiteral(" AND ((") + low.sql
                             + QStringLiteral(") OR COALESCE(i.stock_units,0) <= 0 OR COALESCE(i.stock_units,0) < ")
                             + sold + QStringLiteral(" / 2.0) ORDER BY sold DESC, i.name, i.id LIMIT ?"),
                         QVariantList { since } + low.args + QVariantList { since, limit });
}

} // namespace pharmacy
