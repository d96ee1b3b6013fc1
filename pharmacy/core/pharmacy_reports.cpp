#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/session/quiet_tx.h"
#include "desk/core/util/clock.h"

#include <QElapsedTimer>
#include <QHash>
#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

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

namespace {

// ---- the days' summary --------------------------------------------------------
//
// A report adds up every sale since the period's start. Over months that is tens of
// thousands of sales and their lines (a year on a busy pharmacy: 100,000 sales, 300,000
// lines), far more than one frame's reading. The store keeps, for each day with sales
// (the first ten characters of sold_at, the UTC day), what that day's sales and lines
// add up to (ph_report_days); the triggers of pharmacy_store.cpp note a day in
// ph_report_stale whenever a write may change it, and refreshReportDays makes the noted
// days again from the rows. A report reads the summary of the days after the period's
// first and, from the rows, the first day (from the period's start on) and every noted
// day: the same sums as the rows give, whatever was written since the last refresh.

// SUM over a line of what it sold, net of units given back, as the plain report reads it.
const QString kLineAmount = QStringLiteral(
    "CASE WHEN l.qty_units > 0 THEN l.total * 1.0 * (l.qty_units - COALESCE(l.returned_units,0)) / l.qty_units "
    "ELSE l.total END");
const QString kLineUnits = QStringLiteral("l.qty_units - COALESCE(l.returned_units,0)");

// Noted days beyond this in a period are read with the whole period from the rows.
constexpr int kMaxRowDays = 24;

// What the lines of one item add up to: SUM's own rules (NULL when every value was
// NULL; whole units unless a value was a real number).
struct ItemSums
{
    double t = 0;
    double u = 0;
    bool tSet = false;
    bool uSet = false;
    bool uReal = false;

    void add(const ItemSums& o)
    {
        if (o.tSet) {
            t += o.t;
            tSet = true;
        }
        if (o.uSet) {
            u += o.u;
            uSet = true;
            uReal = uReal || o.uReal;
        }
    }
    static ItemSums of(const QVariant& t, const QVariant& u)
    {
        ItemSums out;
        if (!t.isNull()) {
            out.t = desk::n(t);
            out.tSet = true;
        }
        if (!u.isNull()) {
            out.u = desk::n(u);
            out.uSet = true;
            out.uReal = u.typeId() == QMetaType::Double;
        }
        return out;
    }
};

// The blob of a day's row: a format byte, then per item (by number, ascending) a flags
// byte (1: t set, 2: u set, 4: u real), the number (4 bytes), t and u (8 bytes each), in
// the host's byte order (the summary never leaves this device).
constexpr char kBlobFormat = 1;
constexpr qsizetype kEntry = 1 + 4 + 8 + 8;

QByteArray encode(const std::vector<std::pair<quint32, ItemSums>>& items)
{
    QByteArray out;
    out.reserve(1 + kEntry * qsizetype(items.size()));
    out.append(kBlobFormat);
    for (const auto& [n, sums] : items) {
        const char flags = char((sums.tSet ? 1 : 0) | (sums.uSet ? 2 : 0) | (sums.uReal ? 4 : 0));
        out.append(flags);
        out.append(reinterpret_cast<const char*>(&n), 4);
        out.append(reinterpret_cast<const char*>(&sums.t), 8);
        out.append(reinterpret_cast<const char*>(&sums.u), 8);
    }
    return out;
}

// Adds a day's blob into `byNumber`; false when the blob is not one this build wrote.
bool addBlob(const QByteArray& blob, std::vector<ItemSums>& byNumber)
{
    if (blob.isEmpty() || blob.at(0) != kBlobFormat || (blob.size() - 1) % kEntry != 0)
        return false;
    const char* p = blob.constData() + 1;
    const char* const end = blob.constData() + blob.size();
    for (; p < end; p += kEntry) {
        ItemSums sums;
        quint32 n = 0;
        const char flags = p[0];
        std::memcpy(&n, p + 1, 4);
        std::memcpy(&sums.t, p + 5, 8);
        std::memcpy(&sums.u, p + 13, 8);
        sums.tSet = flags & 1;
        sums.uSet = flags & 2;
        sums.uReal = flags & 4;
        if (n >= byNumber.size())
            byNumber.resize(size_t(n) + 1);
        byNumber[n].add(sums);
    }
    return true;
}

// The first text after every text that begins with the ASCII text `prefix`; empty when
// there is none to make.
QString after(const QString& prefix)
{
    if (prefix.isEmpty() || prefix.back().unicode() >= 0x7F)
        return {};
    QString out = prefix;
    out.back() = QChar(out.back().unicode() + 1);
    return out;
}

// The sales of day `day` from `from` on (`from` is the day itself for the whole day), as
// a condition on `column` and its arguments.
std::pair<QString, QVariantList> salesOfDay(const QString& column, const QVariant& day, const QString& from)
{
    const QString key = desk::s(day);
    const QString end = after(key);
    if (end.isEmpty() || day.typeId() != QMetaType::QString)
        return { QStringLiteral("substr(%1, 1, 10) = ? AND %1 >= ?").arg(column), { day, from } };
    return { QStringLiteral("%1 >= ? AND %1 < ? AND substr(%1, 1, 10) = ?").arg(column), { from, end, day } };
}

struct DayFiguresSums
{
    qint64 count = 0;
    double sales = 0, cost = 0, discounts = 0;
};

DayFiguresSums salesOf(desk::LocalDb& db, const std::pair<QString, QVariantList>& when)
{
    const auto r = db.one(QStringLiteral("SELECT COUNT(*) c, COALESCE(SUM(total - COALESCE(returned,0)),0) sales, "
                                         "COALESCE(SUM(cost),0) cost, COALESCE(SUM(discount),0) disc FROM ph_sales WHERE ")
                              + when.first,
                          when.second);
    if (!r)
        return {};
    return { desk::i(r->value(QStringLiteral("c"))), desk::n(r->value(QStringLiteral("sales"))),
             desk::n(r->value(QStringLiteral("cost"))), desk::n(r->value(QStringLiteral("disc"))) };
}

// The lines of those sales by item: item, n (its number, null when it has none yet), t, u.
Rows linesOf(desk::LocalDb& db, const std::pair<QString, QVariantList>& when)
{
    return db.q(QStringLiteral("SELECT l.item_id AS item, r.n AS n, SUM(") + kLineAmount + QStringLiteral(") AS t, SUM(")
                    + kLineUnits
                    + QStringLiteral(") AS u FROM ph_sales s JOIN ph_sale_lines l ON l.sale_id = s.id "
                                     "LEFT JOIN ph_report_items r ON r.item_id = l.item_id WHERE l.item_id IS NOT NULL AND ")
                    + QString(when.first).replace(QStringLiteral("sold_at"), QStringLiteral("s.sold_at"))
                    + QStringLiteral(" GROUP BY l.item_id"),
                when.second);
}

// Whether the store keeps the summary (the pharmacy's tables made, and sales noted).
bool summaryKept(desk::LocalDb& db)
{
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN ('ph_report_days', "
                                 "'ph_report_stale', 'ph_report_items', 'ph_local')"))
        != 4)
        return false;
    return db.scalar(QStringLiteral("SELECT COALESCE(MAX(reports), 0) FROM ph_local")) != 0;
}

// The stock value and the period's expenses and purchases (small tables, read as they are).
void otherFigures(desk::LocalDb& db, const Pharmacy::ReportPeriod& p, Pharmacy::Report& out)
{
    out.expenses = desk::n(db.scalar(QStringLiteral("SELECT COALESCE(SUM(amount),0) FROM ph_expenses "
                                                    "WHERE deleted_at IS NULL AND spent_on >= ?"),
                                     { p.fromDate }));
    out.purchases = desk::n(db.scalar(QStringLiteral("SELECT COALESCE(SUM(total - COALESCE(discount,0)),0) "
                                                     "FROM ph_purchases WHERE purchased_on >= ?"),
                                      { p.fromDate }));
    out.stockValue = desk::n(db.scalar(QStringLiteral("SELECT COALESCE(SUM(qty_units * unit_cost),0) FROM ph_batches "
                                                      "WHERE qty_units > 0")));
}

// A best seller before its item is looked up.
struct Ranked
{
    ItemSums sums;
    qint64 n = -1;  // its number, or -1 (then `item` is known)
    QString item;
};

// t descending (a NULL t after every number, as SQLite orders NULL below numbers), then u descending.
bool before(const ItemSums& a, const ItemSums& b)
{
    if (a.tSet != b.tSet)
        return a.tSet;
    if (a.tSet && a.t != b.t)
        return a.t > b.t;
    return a.u > b.u;
}

bool tied(const ItemSums& a, const ItemSums& b) { return !before(a, b) && !before(b, a); }

QString marks(qsizetype count) { return QStringList(count, QStringLiteral("?")).join(QLatin1Char(',')); }

} // namespace

Pharmacy::Report Pharmacy::reportFromRows(desk::LocalDb& db, const ReportPeriod& p)
{
    Report out;
    if (const auto sales = db.one(QStringLiteral("SELECT COUNT(*) c, COALESCE(SUM(total - COALESCE(returned,0)),0) sales, "
                                                 "COALESCE(SUM(cost),0) cost, COALESCE(SUM(discount),0) disc "
                                                 "FROM ph_sales WHERE sold_at >= ?"),
                                  { p.from })) {
        out.count = desk::i(sales->value(QStringLiteral("c")));
        out.sales = desk::n(sales->value(QStringLiteral("sales")));
        out.cost = desk::n(sales->value(QStringLiteral("cost")));
        out.discounts = desk::n(sales->value(QStringLiteral("disc")));
    }
    otherFigures(db, p, out);
    // Units given back are not sold: a line counts for what was kept, at its own price.
    out.best = db.q(QStringLiteral("SELECT i.name, i.strength, i.pack_units, i.strip_units, SUM(") + kLineAmount
                        + QStringLiteral(") t, SUM(") + kLineUnits
                        + QStringLiteral(") u FROM ph_sale_lines l JOIN ph_sales s ON s.id = l.sale_id "
                                         "JOIN ph_items i ON i.id = l.item_id WHERE s.sold_at >= ? "
                                         "GROUP BY l.item_id HAVING u > 0 ORDER BY t DESC, u DESC, l.item_id LIMIT ?"),
                    { p.from, kBestSellers });
    return out;
}

Pharmacy::Report Pharmacy::report(desk::LocalDb& db, const ReportPeriod& p)
{
    if (!summaryKept(db))
        return reportFromRows(db, p);
    const QString first = p.from.left(10);
    // The days read from the rows: the period's first (from its start on) and the noted ones.
    QVariantList fromRows { first };
    for (const Row& r : db.q(QStringLiteral("SELECT day FROM ph_report_stale WHERE day > ? ORDER BY day"), { first }))
        fromRows << r.value(QStringLiteral("day"));
    if (fromRows.size() > kMaxRowDays + 1)
        return reportFromRows(db, p);

    Report out;
    std::vector<ItemSums> byNumber;
    QHash<QString, ItemSums> unnumbered;
    for (const Row& day : db.q(QStringLiteral("SELECT sales, amount, cost, discounts, items FROM ph_report_days "
                                              "WHERE day > ? AND day NOT IN (SELECT day FROM ph_report_stale WHERE day > ?)"),
                               { first, first })) {
        out.count += desk::i(day.value(QStringLiteral("sales")));
        out.sales += desk::n(day.value(QStringLiteral("amount")));
        out.cost += desk::n(day.value(QStringLiteral("cost")));
        out.discounts += desk::n(day.value(QStringLiteral("discounts")));
        if (!addBlob(day.value(QStringLiteral("items")).toByteArray(), byNumber))
            return reportFromRows(db, p); // a summary of another format: made again at the next refresh
    }
    for (qsizetype k = 0; k < fromRows.size(); ++k) {
        const auto when = salesOfDay(QStringLiteral("sold_at"), fromRows[k], k == 0 ? p.from : desk::s(fromRows[k]));
        const DayFiguresSums f = salesOf(db, when);
        out.count += f.count;
        out.sales += f.sales;
        out.cost += f.cost;
        out.discounts += f.discounts;
        for (const Row& r : linesOf(db, when)) {
            const ItemSums sums = ItemSums::of(r.value(QStringLiteral("t")), r.value(QStringLiteral("u")));
            const QVariant n = r.value(QStringLiteral("n"));
            if (n.isNull()) {
                unnumbered[desk::s(r.value(QStringLiteral("item")))].add(sums);
            } else {
                const size_t at = size_t(desk::i(n));
                if (at >= byNumber.size())
                    byNumber.resize(at + 1);
                byNumber[at].add(sums);
            }
        }
    }
    otherFigures(db, p, out);

    // The best sellers: every item that kept units, best first; their items looked up a
    // few at a time (an item missing from ph_items does not count, as in a join), ties
    // in item id order.
    std::vector<Ranked> ranked;
    for (size_t n = 0; n < byNumber.size(); ++n)
        if (byNumber[n].uSet && byNumber[n].u > 0)
            ranked.push_back({ byNumber[n], qint64(n), {} });
    for (auto it = unnumbered.cbegin(); it != unnumbered.cend(); ++it)
        if (it->uSet && it->u > 0)
            ranked.push_back({ *it, -1, it.key() });
    std::sort(ranked.begin(), ranked.end(), [](const Ranked& a, const Ranked& b) { return before(a.sums, b.sums); });
    size_t at = 0;
    while (out.best.size() < kBestSellers && at < ranked.size()) {
        size_t end = std::min(ranked.size(), at + size_t(kBestSellers) * 2);
        while (end < ranked.size() && tied(ranked[end - 1].sums, ranked[end].sums))
            ++end;
        QVariantList numbers;
        for (size_t k = at; k < end; ++k)
            if (ranked[k].n >= 0)
                numbers << ranked[k].n;
        if (!numbers.isEmpty()) {
            QHash<qint64, QString> ids;
            for (const Row& r : db.q(QStringLiteral("SELECT n, item_id FROM ph_report_items WHERE n IN (") + marks(numbers.size())
                                         + QLatin1Char(')'),
                                     numbers))
                ids.insert(desk::i(r.value(QStringLiteral("n"))), desk::s(r.value(QStringLiteral("item_id"))));
            for (size_t k = at; k < end; ++k)
                if (ranked[k].n >= 0)
                    ranked[k].item = ids.value(ranked[k].n);
        }
        QVariantList itemIds;
        for (size_t k = at; k < end; ++k)
            itemIds << ranked[k].item;
        QHash<QString, Row> items;
        for (Row r : db.q(QStringLiteral("SELECT id, name, strength, pack_units, strip_units FROM ph_items WHERE id IN (")
                              + marks(itemIds.size()) + QLatin1Char(')'),
                          itemIds)) {
            const QString id = desk::s(r.value(QStringLiteral("id")));
            r.remove(QStringLiteral("id"));
            items.insert(id, r);
        }
        std::stable_sort(ranked.begin() + qsizetype(at), ranked.begin() + qsizetype(end), [](const Ranked& a, const Ranked& b) {
            return before(a.sums, b.sums) || (tied(a.sums, b.sums) && a.item < b.item);
        });
        for (size_t k = at; k < end && out.best.size() < kBestSellers; ++k) {
            const auto item = items.constFind(ranked[k].item);
            if (item == items.cend())
                continue;
            Row row = *item;
            const ItemSums& sums = ranked[k].sums;
            row.insert(QStringLiteral("t"), sums.tSet ? QVariant(sums.t) : QVariant());
            row.insert(QStringLiteral("u"), sums.uReal ? QVariant(sums.u) : QVariant(qint64(std::llround(sums.u))));
            out.best << row;
        }
        at = end;
    }
    return out;
}

int Pharmacy::refreshReportDays(int budgetMs)
{
    desk::LocalDb& db = m_desk.db();
    if (db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ph_local'")) == 0)
        return 0;
    // Kept again once a store without sales has some (after a first download).
    if (!summaryKept(db)) {
        bool kept = false;
        desk::quietTx(db, [&] { kept = keepReportDays(db); });
        if (!kept)
            return 0;
    }
    QElapsedTimer clock;
    clock.start();
    int made = 0;
    for (;;) {
        // The latest days first: the reports look at the latest weeks most.
        const Rows days = db.q(QStringLiteral("SELECT day FROM ph_report_stale ORDER BY day DESC LIMIT 16"));
        if (days.isEmpty())
            return made;
        // One transaction per few days: the rows read and the summary written agree.
        desk::quietTx(db, [&] {
            for (const Row& d : days) {
                const QVariant day = d.value(QStringLiteral("day"));
                const auto when = salesOfDay(QStringLiteral("sold_at"), day, desk::s(day));
                const DayFiguresSums f = salesOf(db, when);
                std::vector<std::pair<quint32, ItemSums>> items;
                for (const Row& r : linesOf(db, when)) {
                    QVariant n = r.value(QStringLiteral("n"));
                    if (n.isNull()) {
                        const QString item = desk::s(r.value(QStringLiteral("item")));
                        db.exec(QStringLiteral("INSERT OR IGNORE INTO ph_report_items (item_id) VALUES (?)"), { item });
                        n = db.scalar(QStringLiteral("SELECT n FROM ph_report_items WHERE item_id = ?"), { item });
                    }
                    items.emplace_back(quint32(desk::i(n)), ItemSums::of(r.value(QStringLiteral("t")), r.value(QStringLiteral("u"))));
                }
                std::sort(items.begin(), items.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
                if (f.count == 0 && items.empty())
                    db.exec(QStringLiteral("DELETE FROM ph_report_days WHERE day = ?"), { day });
                else
                    db.exec(QStringLiteral("INSERT OR REPLACE INTO ph_report_days (day, sales, amount, cost, discounts, items) "
                                           "VALUES (?, ?, ?, ?, ?, ?)"),
                            { day, f.count, f.sales, f.cost, f.discounts, encode(items) });
                db.exec(QStringLiteral("DELETE FROM ph_report_stale WHERE day = ?"), { day });
                ++made;
            }
        });
        if (budgetMs >= 0 && clock.elapsed() >= budgetMs)
            return made;
    }
}

} // namespace pharmacy
