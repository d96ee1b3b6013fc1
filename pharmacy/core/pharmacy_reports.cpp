/*
 * Answers the money questions of the reports screen by reading the database; it writes nothing. A
 * period carries its start twice, because sales are filtered by a UTC timestamp and expenses and
 * purchases by a local calendar date. Both forms are derived from the same local day, so the
 * figures of one report cover the same span. Amounts are summed in SQL, with COALESCE turning the
 * NULL of an empty sum into 0.
 */
#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"

#include <algorithm>

namespace pharmacy {

const Labels& Pharmacy::expenseCategories()
{
    static const Labels list = {
        { QStringLiteral("rent"), QStringLiteral("إيجار") },
        { QStringLiteral("salaries"), QStringLiteral("رواتب") },
        { QStringLiteral("electricity"), QStringLiteral("كهرباء") },
        { QStringLiteral("generator"), QStringLiteral("مولدة") },
        { QStringLiteral("fuel"), QStringLiteral("محروقات") },
        { QStringLiteral("water"), QStringLiteral("مياه") },
        { QStringLiteral("internet"), QStringLiteral("إنترنت واتصالات") },
        { QStringLiteral("transport"), QStringLiteral("نقل") },
        { QStringLiteral("delivery"), QStringLiteral("توصيل") },
        { QStringLiteral("maintenance"), QStringLiteral("صيانة") },
        { QStringLiteral("cleaning"), QStringLiteral("تنظيف") },
        { QStringLiteral("hospitality"), QStringLiteral("ضيافة") },
        { QStringLiteral("marketing"), QStringLiteral("تسويق") },
        { QStringLiteral("taxes"), QStringLiteral("ضرائب ورسوم") },
        { QStringLiteral("bank"), QStringLiteral("عمولات بنكية") },
        { QStringLiteral("supplies"), QStringLiteral("مستلزمات") },
        { QStringLiteral("other"), QStringLiteral("أخرى") },
    };
    return list;
}

// expense() stores a category without checking it against the list, so an unlisted key is shown as
// it is.
QString Pharmacy::expenseCategoryLabel(const QString& key)
{
    for (const auto& [k, label] : expenseCategories())
        if (k == key)
            return label;
    return key;
}

Rows Pharmacy::expenses(int limit)
{
    // Rows marked as deleted are skipped. As spent_on holds only the day, created_at orders
    // expenses within one day. SQLite reads a negative LIMIT as no limit, hence the floor at 0,
    // which yields no rows.
    return m_desk.db().q(QStringLiteral("SELECT * FROM ph_expenses WHERE deleted_at IS NULL "
                                        "ORDER BY spent_on DESC, created_at DESC LIMIT ?"),
                         { std::max(0, limit) });
}

double Pharmacy::monthExpenses()
{
    // The first seven characters of the date are year and month, such as "2031-04", and are
    // compared with the same prefix of spent_on.
    const QString month = desk::today().left(7);
    return desk::n(m_desk.db().scalar(QStringLiteral("SELECT COALESCE(SUM(amount),0) FROM ph_expenses "
                                                     "WHERE deleted_at IS NULL AND substr(spent_on,1,7) = ?"),
                                      { month }));
}

// Today counts as one of the days: 1 starts today, 7 starts six days ago, and anything below 1 is
// treated as 1.
Pharmacy::ReportPeriod Pharmacy::reportPeriod(int days)
{
    const QDate start = desk::Clock::now().toLocalTime().date().addDays(-(std::max(1, days) - 1));
    // Noon stands for the day because a clock change can skip local midnight but not midday.
    return { .from = desk::dayRangeUtc(QDateTime(start, QTime(12, 0))).first,
             .fromDate = start.toString(QStringLiteral("yyyy-MM-dd")) };
}

Pharmacy::Report Pharmacy::report(int days) { return report(m_desk.db(), reportPeriod(days)); }

// Works from its arguments alone, so the caller picks the database handle. Periods have only a
// start: later rows all count.
Pharmacy::Report Pharmacy::report(desk::LocalDb& db, const ReportPeriod& p)
{
    Report out;
    // Sales are net of returned amounts, and the cost column was already lowered by returnItems(),
    // so both sides match. Discounts are the sums granted at sale time and do not shrink with
    // returns.
    if (const auto sales = db.one(QStringLiteral("SELECT COUNT(*) c, COALESCE(SUM(total - COALESCE(returned,0)),0) sales, "
                                                 "COALESCE(SUM(cost),0) cost, COALESCE(SUM(discount),0) disc "
                                                 "FROM ph_sales WHERE sold_at >= ?"),
                                  { p.from })) {
        out.count = desk::i(sales->value(QStringLiteral("c")));
        out.sales = desk::n(sales->value(QStringLiteral("sales")));
        out.cost = desk::n(sales->value(QStringLiteral("cost")));
        out.discounts = desk::n(sales->value(QStringLiteral("disc")));
    }
    out.expenses = desk::n(db.scalar(QStringLiteral("SELECT COALESCE(SUM(amount),0) FROM ph_expenses "
                                                    "WHERE deleted_at IS NULL AND spent_on >= ?"),
                                     { p.fromDate }));
    out.purchases = desk::n(db.scalar(QStringLiteral("SELECT COALESCE(SUM(total - COALESCE(discount,0)),0) "
                                                     "FROM ph_purchases WHERE purchased_on >= ?"),
                                      { p.fromDate }));
    // Stock value ignores the period: it is what the batches hold now, at their unit cost.
    out.stockValue = desk::n(db.scalar(QStringLiteral("SELECT COALESCE(SUM(qty_units * unit_cost),0) FROM ph_batches "
                                                      "WHERE qty_units > 0")));
    // Units given back are not sold: a line counts for what was kept, at its own price.
    out.best = db.q(QStringLiteral("SELECT i.name, i.strength, i.pack_units, i.strip_units, "
                                   "SUM(CASE WHEN l.qty_units > 0 THEN l.total * 1.0 * (l.qty_units - COALESCE(l.returned_units,0)) "
                                   "/ l.qty_units ELSE l.total END) t, "
                                   "SUM(l.qty_units - COALESCE(l.returned_units,0)) u "
                                   "FROM ph_sale_lines l JOIN ph_sales s ON s.id = l.sale_id "
                                   "JOIN ph_items i ON i.id = l.item_id WHERE s.sold_at >= ? "
                                   "GROUP BY l.item_id HAVING u > 0 ORDER BY t DESC, u DESC LIMIT ?"),
                    { p.from, kBestSellers });
    return out;
}

} // namespace pharmacy
