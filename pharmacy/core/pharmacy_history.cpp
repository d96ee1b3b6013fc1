#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/text/gs1.h"
#include "desk/core/util/money.h"

#include <algorithm>

namespace pharmacy {

namespace {

// A sale number has at most this many digits; a longer one is a barcode.
constexpr int kSaleNumberDigits = 12;
// Of the items a name names, the sales of at most this many are looked for.
constexpr int kSaleSearchItems = 30;

} // namespace

bool Pharmacy::paidInFull(const Row& sale)
{
    return desk::n(sale.value(QStringLiteral("paid"))) + kPaidTolerance >= desk::n(sale.value(QStringLiteral("total")));
}

qint64 Pharmacy::unitsLeft(const Row& line)
{
    return SaleLine::fromRow(line).unitsLeft();
}

double Pharmacy::handedBack(const Row& sale, double before, double after)
{
    const double unpaid = desk::n(sale.value(QStringLiteral("total"))) - desk::n(sale.value(QStringLiteral("paid")));
    return desk::Money::round(std::max(0.0, after - unpaid) - std::max(0.0, before - unpaid));
}

Pharmacy::DayFigures Pharmacy::dayFigures(const QDateTime& day)
{
    const auto [from, to] = desk::dayRangeUtc(day);
    // Profit after returns: a return lowers the cost by what went back, so total − cost
    // alone would grow with every return.
    const auto row = m_desk.db().one(
        QStringLiteral("SELECT COUNT(*) c, COALESCE(SUM(total - COALESCE(returned,0)),0) t, "
                       "COALESCE(SUM(COALESCE(returned,0)),0) r, "
                       "COALESCE(SUM(total - COALESCE(returned,0) - COALESCE(cost,0)),0) p, "
                       "COALESCE(SUM(total - paid),0) d FROM ph_sales WHERE sold_at BETWEEN ? AND ?"),
        { from, to });
    if (!row)
        return {};
    return { .count = desk::i(row->value(QStringLiteral("c"))),
             .sales = desk::n(row->value(QStringLiteral("t"))),
             .returns = desk::n(row->value(QStringLiteral("r"))),
             .profit = desk::n(row->value(QStringLiteral("p"))),
             .onCredit = desk::n(row->value(QStringLiteral("d"))) };
}

Rows Pharmacy::daySales(const QDateTime& day)
{
    const auto [from, to] = desk::dayRangeUtc(day);
    return m_desk.db().q(QStringLiteral("SELECT s.*, c.name AS customer FROM ph_sales s LEFT JOIN ph_customers c "
                                        "ON c.id = s.customer_id WHERE s.sold_at BETWEEN ? AND ? "
                                        "ORDER BY s.sold_at DESC, s.number DESC"),
                         { from, to });
}

Rows Pharmacy::saleLines(const QString& saleId)
{
    return m_desk.db().q(QStringLiteral("SELECT l.*, i.name, i.strength, i.pack_units, i.strip_units FROM ph_sale_lines l "
                                        "LEFT JOIN ph_items i ON i.id = l.item_id WHERE l.sale_id = ? ORDER BY l.rowid"),
                         { saleId });
}

std::optional<Pharmacy::SaleRecord> Pharmacy::saleRecord(const QString& saleId)
{
    const std::optional<Row> sale = m_desk.db().find(QStringLiteral("ph_sales"), saleId);
    if (!sale)
        return std::nullopt;
    SaleRecord out { .sale = Sale::fromRow(*sale), .lines = {}, .customer = std::nullopt };
    for (const Row& line : saleLines(saleId))
        out.lines.append(SaleLine::fromRow(line));
    if (!out.sale.customerId.isEmpty()) {
        if (const auto customer = m_desk.db().find(QStringLiteral("ph_customers"), out.sale.customerId))
            out.customer = Customer::fromRow(*customer);
    }
    return out;
}

std::optional<Row> Pharmacy::saleByNumber(const QString& text)
{
    const QString q = desk::latinDigits(text.trimmed());
    if (q.isEmpty() || q.size() > kSaleNumberDigits || std::any_of(q.begin(), q.end(), [](QChar c) { return !c.isDigit(); }))
        return std::nullopt;
    const qint64 number = q.toLongLong();
    if (number < 1)
        return std::nullopt;
    // Two tills can only share a number once one ran past its block: the newer sale.
    return m_desk.db().one(QStringLiteral("SELECT * FROM ph_sales WHERE number = ? ORDER BY sold_at DESC LIMIT 1"),
                           { number });
}

Pharmacy::SaleSearch Pharmacy::saleSearch(const QString& query)
{
    const QString q = desk::latinDigits(query.trimmed());
    SaleSearch search;
    if (q.isEmpty())
        return search;
    // A sale's number (a scanned receipt) names that sale alone.
    if (const auto sale = saleByNumber(q)) {
        search.saleId = desk::s(sale->value(QStringLiteral("id")));
        return search;
    }
    search.like = QLatin1Char('%') + q + QLatin1Char('%');
    // Phones are kept as typed ("0944 123 456"): compared without their blanks.
    search.phoneLike = QString(search.like).remove(QLatin1Char(' '));
    // The items it names: a scanned pack, a barcode, or (not a number) the items search.
    const bool digits = std::all_of(q.begin(), q.end(), [](QChar c) { return c.isDigit(); });
    if (const auto code = desk::parseGs1(q)) {
        if (const auto pack = byGs1(*code); pack.item)
            search.items << desk::s(pack.item->value(QStringLiteral("id")));
    } else if (digits) {
        for (const Row& item : m_desk.db().q(QStringLiteral("SELECT id FROM ph_items WHERE barcode = ?"), { q }))
            search.items << desk::s(item.value(QStringLiteral("id")));
    } else {
        for (const Row& item : searchItems(q, kSaleSearchItems, true))
            search.items << desk::s(item.value(QStringLiteral("id")));
    }
    return search;
}

Rows Pharmacy::searchSales(const QString& query, int limit) { return searchSales(m_desk.db(), saleSearch(query), limit); }

Rows Pharmacy::searchSales(desk::LocalDb& db, const SaleSearch& search, int limit)
{
    const QString head = QStringLiteral("SELECT s.*, c.name AS customer FROM ph_sales s LEFT JOIN ph_customers c "
                                        "ON c.id = s.customer_id WHERE ");
    if (!search.saleId.isEmpty())
        return db.q(head + QStringLiteral("s.id = ?"), { search.saleId });
    if (search.like.isEmpty())
        return {};
    // The customers first (a small table), then their sales through the index.
    QStringList parts { QStringLiteral("SELECT id FROM ph_sales WHERE customer_id IN (SELECT id FROM ph_customers "
                                       "WHERE name LIKE ? OR REPLACE(phone, ' ', '') LIKE ?)") };
    QVariantList args { search.like, search.phoneLike };
    if (!search.items.isEmpty()) {
        parts << QStringLiteral("SELECT sale_id FROM ph_sale_lines WHERE item_id IN (")
                + QStringList(search.items.size(), QStringLiteral("?")).join(QLatin1Char(',')) + QLatin1Char(')');
        for (const QString& id : search.items)
            args << id;
    }
    args << limit;
    return db.q(head + QStringLiteral("s.id IN (") + parts.join(QStringLiteral(" UNION "))
                    + QStringLiteral(") ORDER BY s.sold_at DESC, s.number DESC LIMIT ?"),
                args);
}

Pharmacy::TodayFigures Pharmacy::todayFigures()
{
    const QDateTime now = desk::Clock::now();
    const auto [from, to] = desk::dayRangeUtc(now);
    desk::LocalDb& db = m_desk.db();
    const auto sales = db.one(QStringLiteral("SELECT COUNT(*) c, COALESCE(SUM(total - COALESCE(returned,0)),0) t, "
                                             "COALESCE(SUM(total - COALESCE(returned,0) - COALESCE(cost,0)),0) p, "
                                             "COALESCE(SUM(paid),0) cash FROM ph_sales WHERE sold_at BETWEEN ? AND ?"),
                              { from, to })
                           .value_or(Row());
    const double payments = db.scalar(QStringLiteral("SELECT COALESCE(SUM(amount),0) FROM ph_payments "
                                                     "WHERE customer_id IS NOT NULL AND paid_on = ?"),
                                      { desk::today() });
    const double debts = db.scalar(QStringLiteral("SELECT COALESCE(SUM(balance),0) FROM ph_customers "
                                                  "WHERE deleted_at IS NULL AND balance > 0"));
    return { .sales = desk::n(sales.value(QStringLiteral("t"))),
             .profit = desk::n(sales.value(QStringLiteral("p"))),
             .count = desk::i(sales.value(QStringLiteral("c"))),
             .received = desk::n(sales.value(QStringLiteral("cash"))) + payments,
             .debts = debts };
}

Rows Pharmacy::latestSales(int limit)
{
    const auto [from, to] = desk::dayRangeUtc(desk::Clock::now());
    return m_desk.db().q(QStringLiteral("SELECT * FROM ph_sales WHERE sold_at BETWEEN ? AND ? "
                                        "ORDER BY sold_at DESC, number DESC LIMIT ?"),
                         { from, to, limit });
}

} // namespace pharmacy
