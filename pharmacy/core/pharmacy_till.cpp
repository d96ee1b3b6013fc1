#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/money.h"
#include "desk/core/util/ulid.h"
#include "desk/core/util/user_error.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <algorithm>
#include <cmath>

namespace pharmacy {

namespace {

const QString kLastKey = QStringLiteral("till_last");
const QString kLogKey = QStringLiteral("till_log");
// Money handed back by returns on this device, kept until the period it was handed
// out in is closed: {"list": [{id, at, sale_id, method, currency, amount, amount_foreign}]}.
// The synced tables do not say which till paid a refund, nor when.
const QString kRefundsKey = QStringLiteral("till_refunds");
// The payments and expenses recorded on this device, kept until the period they were
// recorded in is closed: {"list": [{id, at}]}. Sales carry their device; these rows do
// not, and the drawer is this device's.
const QString kOwnKey = QStringLiteral("till_own");
// Closings kept on this device; older ones fall off.
constexpr int kLogSize = 100;

QString methodKey(const QVariant& method)
{
    const QString m = desk::s(method);
    return m.isEmpty() ? QStringLiteral("cash") : m;
}

void add(QVariantMap& map, const QString& key, double amount) { map[key] = desk::n(map.value(key)) + amount; }

// The running period. It starts at the last closing's instant, or at the start of
// today before the first closing, and runs to the instant its figures are computed.
// Rows of the start instant that the last closing already counted (its "edge") stay
// in the closed period, so a row of the closing second counts exactly once.
struct Period
{
    QString from {};
    QString fromDate {};
    QStringList edge {};
    QString closing {}; // id of the closing that started it; empty before the first
    double opening = 0;
};

Period currentPeriod(desk::LocalDb& db)
{
    const auto last = db.getJson(kLastKey);
    Period p;
    if (last) {
        p.from = desk::s(last->value(QStringLiteral("at")));
        p.edge = last->value(QStringLiteral("edge")).toStringList();
        p.closing = desk::s(last->value(QStringLiteral("id")));
        p.opening = desk::n(last->value(QStringLiteral("left")));
    }
    if (p.from.isEmpty())
        p.from = desk::dayRangeUtc(desk::Clock::now()).first;
    const QDateTime fromLocal = desk::parseUtc(p.from);
    p.fromDate = fromLocal.isValid() ? fromLocal.date().toString(QStringLiteral("yyyy-MM-dd")) : desk::today();
    return p;
}

// Ids as a JSON array, bound to "id NOT IN (SELECT value FROM json_each(?))".
QString jsonIds(const QStringList& ids)
{
    return QString::fromUtf8(QJsonDocument(QJsonArray::fromStringList(ids)).toJson(QJsonDocument::Compact));
}

// A refund record of this period (ending at `to`), or of a later one when `to` is empty.
bool inPeriod(const QVariantMap& refund, const Period& p, const QString& to = {})
{
    const QString at = desk::s(refund.value(QStringLiteral("at")));
    if (at < p.from || (!to.isEmpty() && at > to))
        return false;
    return at != p.from || !p.edge.contains(desk::s(refund.value(QStringLiteral("id"))));
}

// The closings log, newest first: only its records, each with its time (a damaged
// entry may hold anything else).
QVariantList logList(desk::LocalDb& db)
{
    QVariantList out;
    for (const QVariant& entry : db.getJson(kLogKey).value_or(QVariantMap()).value(QStringLiteral("list")).toList())
        if (entry.typeId() == QMetaType::QVariantMap && !desk::s(entry.toMap().value(QStringLiteral("at"))).isEmpty())
            out << entry;
    return out;
}

QVariantList refundList(desk::LocalDb& db)
{
    return db.getJson(kRefundsKey).value_or(QVariantMap()).value(QStringLiteral("list")).toList();
}

QVariantList ownList(desk::LocalDb& db)
{
    return db.getJson(kOwnKey).value_or(QVariantMap()).value(QStringLiteral("list")).toList();
}

// The records of a kept list that belong to the period `p` or a later one.
QVariantList keptFor(const QVariantList& records, const Period& p)
{
    QVariantList kept;
    for (const QVariant& r : records)
        if (inPeriod(r.toMap(), p))
            kept << r;
    return kept;
}

} // namespace

QVariantMap Pharmacy::till()
{
    auto& db = m_desk.db();
    const Period p = currentPeriod(db);
    const QString to = desk::nowUtc();
    const QString edge = jsonIds(p.edge);
    // Instants compare as text, which orders the fixed-width UTC form correctly.
    const auto within = [](const char* column) {
        return QStringLiteral("%1 >= ? AND %1 <= ? AND id NOT IN (SELECT value FROM json_each(?))")
            .arg(QLatin1String(column));
    };
    // Only what was taken, refunded and spent at this device: its own sales (they carry
    // it), and the payments and expenses it recorded.
    const qint64 device = m_desk.deviceNo();
    const QString ownSale = device >= 1 ? QStringLiteral(" AND device_id = ?") : QStringLiteral(" AND device_id IS NULL");
    const QString ownRow = QStringLiteral(" AND id IN (SELECT value FROM json_each(?))");
    QStringList ownIds;
    for (const QVariant& r : ownList(db))
        ownIds << desk::s(r.toMap().value(QStringLiteral("id")));
    const QVariantList span { p.from, to, edge };
    const QVariantList saleSpan = device >= 1 ? span + QVariantList { device } : span;
    const QVariantList rowSpan = span + QVariantList { jsonIds(ownIds) };
    // A payment dated before the period left (or reached) the drawer then, as an expense does.
    const QString paidWithin = QStringLiteral(" AND (paid_on IS NULL OR paid_on >= ?)");
    const QVariantList paymentSpan = rowSpan + QVariantList { p.fromDate };

    const Rows sales = db.q(QStringLiteral("SELECT method, user_id, COUNT(*) c, COALESCE(SUM(paid),0) paid, "
                                           "COALESCE(SUM(total),0) total, COALESCE(SUM(returned),0) ret "
                                           "FROM ph_sales WHERE ")
                                + within("sold_at") + ownSale + QStringLiteral(" GROUP BY method, user_id"),
                            saleSpan);
    const Rows collected = db.q(QStringLiteral("SELECT method, COALESCE(SUM(amount),0) a FROM ph_payments "
                                               "WHERE customer_id IS NOT NULL AND ")
                                    + within("created_at") + ownRow + paidWithin + QStringLiteral(" GROUP BY method"),
                                paymentSpan);
    // Goods given back to a supplier credit the account; no money leaves the till.
    const Rows paidOut = db.q(QStringLiteral("SELECT method, COALESCE(SUM(amount),0) a FROM ph_payments "
                                             "WHERE supplier_id IS NOT NULL AND COALESCE(method,'') <> '")
                                  + QLatin1String(kSupplierReturn) + QStringLiteral("' AND ")
                                  + within("created_at") + ownRow + paidWithin + QStringLiteral(" GROUP BY method"),
                              paymentSpan);
    const Rows expenses = db.q(QStringLiteral("SELECT method, COALESCE(SUM(amount),0) a FROM ph_expenses "
                                              "WHERE deleted_at IS NULL AND ")
                                   + within("created_at") + ownRow + QStringLiteral(" AND spent_on >= ? GROUP BY method"),
                               rowSpan + QVariantList { p.fromDate });
    // The pharmacy's sales of the same span, every device's, shown beside as such.
    const auto everyTill = db.one(QStringLiteral("SELECT COUNT(*) c, COALESCE(SUM(total - COALESCE(returned,0)),0) t "
                                                 "FROM ph_sales WHERE ")
                                      + within("sold_at"),
                                  span)
                               .value_or(Row());

    QVariantMap byMethod;
    QVariantMap bySeller;
    qint64 count = 0;
    double salesNet = 0, returns = 0, expenseSum = 0, paidOutSum = 0, collectedSum = 0, refunded = 0;
    for (const auto& r : sales) {
        const double total = desk::n(r.value(QStringLiteral("total")));
        const double ret = desk::n(r.value(QStringLiteral("ret")));
        add(byMethod, methodKey(r.value(QStringLiteral("method"))), desk::n(r.value(QStringLiteral("paid"))));
        add(bySeller, desk::s(r.value(QStringLiteral("user_id"))), total - ret);
        count += desk::i(r.value(QStringLiteral("c")));
        salesNet += total - ret;
        returns += ret;
    }
    for (const auto& r : collected) {
        add(byMethod, methodKey(r.value(QStringLiteral("method"))), desk::n(r.value(QStringLiteral("a"))));
        collectedSum += desk::n(r.value(QStringLiteral("a")));
    }
    for (const auto& r : paidOut) {
        add(byMethod, methodKey(r.value(QStringLiteral("method"))), -desk::n(r.value(QStringLiteral("a"))));
        paidOutSum += desk::n(r.value(QStringLiteral("a")));
    }
    for (const auto& r : expenses) {
        add(byMethod, methodKey(r.value(QStringLiteral("method"))), -desk::n(r.value(QStringLiteral("a"))));
        expenseSum += desk::n(r.value(QStringLiteral("a")));
    }

    // Cash by currency: documents in another currency count with their foreign amount;
    // an empty currency is the main one, so it counts with its main amount too.
    const QString main = m_desk.currency();
    QVariantMap drawer;
    const auto addDrawer = [&](const Rows& rows, double sign) {
        for (const auto& r : rows) {
            const QString cur = desk::s(r.value(QStringLiteral("currency")));
            add(drawer, cur.isEmpty() ? main : cur, sign * desk::n(r.value(QStringLiteral("a"))));
        }
    };
    const QVariantList mainSales = QVariantList { main } + saleSpan;
    const QVariantList mainRows = QVariantList { main } + rowSpan;
    const QVariantList mainPayments = QVariantList { main } + paymentSpan;
    addDrawer(db.q(QStringLiteral("SELECT currency, COALESCE(SUM(CASE WHEN currency IS NOT NULL AND currency <> '' AND currency <> ? "
                                  "THEN paid_foreign ELSE paid END),0) a FROM ph_sales WHERE ")
                       + within("sold_at") + ownSale
                       + QStringLiteral(" AND COALESCE(method,'cash') = 'cash' GROUP BY currency"),
                   mainSales),
              1);
    const QString payments = QStringLiteral("SELECT currency, COALESCE(SUM(CASE WHEN currency IS NOT NULL AND currency <> '' AND currency <> ? "
                                            "THEN amount_foreign ELSE amount END),0) a FROM ph_payments WHERE %1 AND ")
        + within("created_at") + ownRow + paidWithin + QStringLiteral(" AND COALESCE(method,'cash') = 'cash' GROUP BY currency");
    addDrawer(db.q(payments.arg(QStringLiteral("customer_id IS NOT NULL")), mainPayments), 1);
    addDrawer(db.q(payments.arg(QStringLiteral("supplier_id IS NOT NULL")), mainPayments), -1);
    addDrawer(db.q(QStringLiteral("SELECT currency, COALESCE(SUM(CASE WHEN currency IS NOT NULL AND currency <> '' AND currency <> ? "
                                  "THEN amount_foreign ELSE amount END),0) a FROM ph_expenses WHERE deleted_at IS NULL AND ")
                       + within("created_at") + ownRow
                       + QStringLiteral(" AND spent_on >= ? AND COALESCE(method,'cash') = 'cash' GROUP BY currency"),
                   mainRows + QVariantList { p.fromDate }),
              -1);

    // Money handed back on this device in this period, whatever period its sale was in.
    QStringList edgeIds;
    for (const QVariant& entry : refundList(db)) {
        const QVariantMap r = entry.toMap();
        if (!inPeriod(r, p, to))
            continue;
        const QString method = methodKey(r.value(QStringLiteral("method")));
        const double amount = desk::n(r.value(QStringLiteral("amount")));
        add(byMethod, method, -amount);
        refunded += amount;
        if (method == QLatin1String("cash")) {
            const QString cur = desk::s(r.value(QStringLiteral("currency")));
            const bool foreign = !cur.isEmpty() && cur != main;
            const double out = desk::n(r.value(foreign ? QStringLiteral("amount_foreign") : QStringLiteral("amount")));
            add(drawer, foreign ? cur : main, -out);
        }
        if (desk::s(r.value(QStringLiteral("at"))) == to)
            edgeIds << desk::s(r.value(QStringLiteral("id")));
    }

    // The rows of the last counted instant: a closing at `to` leaves them in its period.
    for (const Row& r : db.q(QStringLiteral("SELECT id FROM ph_sales WHERE sold_at = ? "
                                            "UNION ALL SELECT id FROM ph_payments WHERE created_at = ? "
                                            "AND (customer_id IS NOT NULL OR supplier_id IS NOT NULL) "
                                            "AND (paid_on IS NULL OR paid_on >= ?) "
                                            "UNION ALL SELECT id FROM ph_expenses WHERE deleted_at IS NULL "
                                            "AND created_at = ? AND spent_on >= ?"),
                             { to, to, p.fromDate, to, p.fromDate }))
        edgeIds << desk::s(r.value(QStringLiteral("id")));

    return QVariantMap {
        { QStringLiteral("from"), p.from },
        { QStringLiteral("fromDate"), p.fromDate },
        { QStringLiteral("to"), to },
        { QStringLiteral("edge"), edgeIds },
        { QStringLiteral("closing"), p.closing },
        { QStringLiteral("byMethod"), byMethod },
        { QStringLiteral("drawer"), drawer },
        { QStringLiteral("bySeller"), bySeller },
        { QStringLiteral("count"), count },
        { QStringLiteral("sales"), salesNet },
        { QStringLiteral("returns"), returns },
        { QStringLiteral("refunded"), refunded },
        { QStringLiteral("expenses"), expenseSum },
        { QStringLiteral("paidOut"), paidOutSum },
        { QStringLiteral("collected"), collectedSum },
        { QStringLiteral("opening"), p.opening },
        { QStringLiteral("allSales"), desk::n(everyTill.value(QStringLiteral("t"))) },
        { QStringLiteral("allCount"), desk::i(everyTill.value(QStringLiteral("c"))) },
    };
}

double Pharmacy::expectedCash(const QVariantMap& figures)
{
    return desk::n(figures.value(QStringLiteral("opening")))
        + desk::n(figures.value(QStringLiteral("byMethod")).toMap().value(QStringLiteral("cash")));
}

Pharmacy::CashDifference Pharmacy::cashDifference(const QVariant& diff)
{
    double d = desk::n(diff);
    if (!std::isfinite(d))
        d = 0;
    // Compared as shown: a difference the money format writes as 0 is no difference.
    const double shown = desk::Money::round(d);
    CashDifference out;
    out.amount = std::abs(shown);
    if (shown > 0)
        out.kind = CashDifference::Kind::Over;
    else if (shown < 0)
        out.kind = CashDifference::Kind::Short;
    else
        out.amount = 0;
    return out;
}

QString Pharmacy::CashDifference::text() const
{
    switch (kind) {
    case Kind::Over:
        return QStringLiteral("زيادة ") + desk::Money::fmt(amount);
    case Kind::Short:
        return QStringLiteral("نقص ") + desk::Money::fmt(amount);
    case Kind::Match:
        break;
    }
    return QStringLiteral("مطابق");
}

void Pharmacy::closeTill(const QVariantMap& figures, const QString& note, double counted, double left)
{
    _need(QStringLiteral("till"), QStringLiteral("إغلاق الصندوق"));
    if (!std::isfinite(counted) || counted < 0)
        throw desk::UserError(QStringLiteral("اكتب النقد الموجود في الدرج."));
    // What stays for the next shift comes out of what was counted.
    if (!std::isfinite(left) || left < 0 || left > counted)
        throw desk::UserError(QStringLiteral("ما يُترك في الدرج يكون بين صفر والمبلغ المعدود."));
    auto& db = m_desk.db();
    // Log, last closing and the kept refunds change together, or none does.
    db.tx([&](desk::Tx&) {
        const Period p = currentPeriod(db);
        if (desk::s(figures.value(QStringLiteral("closing"))) != p.closing
            || desk::s(figures.value(QStringLiteral("from"))) != p.from)
            throw desk::UserError(QStringLiteral("أُغلق الصندوق بعد حساب هذه الأرقام. راجع الأرقام الجديدة ثم أغلق."));

        // The period ends where its figures were computed: whatever was recorded since
        // belongs to the next one.
        QString at = desk::s(figures.value(QStringLiteral("to")));
        if (at.isEmpty())
            at = desk::nowUtc();
        const QStringList edge = figures.value(QStringLiteral("edge")).toStringList();
        const double expected = expectedCash(figures);
        const QVariantMap record {
            { QStringLiteral("id"), desk::Ulid::next() },
            { QStringLiteral("at"), at },
            { QStringLiteral("edge"), edge },
            { QStringLiteral("from"), figures.value(QStringLiteral("from")) },
            { QStringLiteral("by"), currentUserId() },
            { QStringLiteral("by_name"), m_desk.userName() },
            { QStringLiteral("expected"), expected },
            { QStringLiteral("counted"), counted },
            { QStringLiteral("diff"), counted - expected },
            { QStringLiteral("left"), left },
            { QStringLiteral("sales"), figures.value(QStringLiteral("sales")) },
            { QStringLiteral("count"), figures.value(QStringLiteral("count")) },
            { QStringLiteral("note"), note },
        };

        QVariantList list = logList(db);
        list.prepend(record);
        while (list.size() > kLogSize)
            list.removeLast();
        db.putJson(kLogKey, QVariantMap { { QStringLiteral("list"), list } });
        db.putJson(kLastKey, record);

        // Refunds, payments and expenses of the closed period are done with.
        const Period next { .from = at, .edge = edge };
        db.putJson(kRefundsKey, QVariantMap { { QStringLiteral("list"), keptFor(refundList(db), next) } });
        db.putJson(kOwnKey, QVariantMap { { QStringLiteral("list"), keptFor(ownList(db), next) } });
    });
}

void Pharmacy::_tillRefund(desk::Tx& tx, const Row& sale, double returnedBefore, double returnedAfter)
{
    const double paid = desk::n(sale.value(QStringLiteral("paid")));
    const double handed = handedBack(sale, returnedBefore, returnedAfter);
    if (!(handed > 0))
        return;

    const QString main = m_desk.currency();
    const QString saleCurrency = desk::s(sale.value(QStringLiteral("currency")));
    const QString currency = saleCurrency.isEmpty() ? main : saleCurrency;
    QVariantMap record {
        { QStringLiteral("id"), desk::Ulid::next() },
        { QStringLiteral("at"), desk::nowUtc() },
        { QStringLiteral("sale_id"), sale.value(QStringLiteral("id")) },
        { QStringLiteral("method"), methodKey(sale.value(QStringLiteral("method"))) },
        { QStringLiteral("currency"), currency },
        { QStringLiteral("amount"), handed },
    };
    // A sale paid in another currency gives back that currency, in the proportion it was paid.
    if (currency != main) {
        const double foreign = paid > 0 ? handed * desk::n(sale.value(QStringLiteral("paid_foreign"))) / paid : 0;
        record.insert(QStringLiteral("amount_foreign"), desk::roundTo(foreign, desk::Money::decimals(currency)));
    }

    desk::LocalDb& db = tx.db();
    QVariantList list = keptFor(refundList(db), currentPeriod(db));
    list << record;
    db.putJson(kRefundsKey, QVariantMap { { QStringLiteral("list"), list } });
}

void Pharmacy::_tillOwn(desk::Tx& tx, const QString& table, const QString& id)
{
    // The row's own instant, which its period is read by.
    const QVariant at = tx.one(QStringLiteral("SELECT created_at FROM %1 WHERE id = ?").arg(table), { id })
                            .value_or(Row())
                            .value(QStringLiteral("created_at"));
    desk::LocalDb& db = tx.db();
    QVariantList list = keptFor(ownList(db), currentPeriod(db));
    list << QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("at"), at } };
    db.putJson(kOwnKey, QVariantMap { { QStringLiteral("list"), list } });
}

bool Pharmacy::_tillReverses(desk::Tx& tx, const QString& table, const Row& entry)
{
    desk::LocalDb& db = tx.db();
    const Period p = currentPeriod(db);
    const QString id = desk::s(entry.value(QStringLiteral("id")));
    if (!inPeriod(QVariantMap { { QStringLiteral("id"), id }, { QStringLiteral("at"), entry.value(QStringLiteral("created_at")) } }, p))
        return true;
    bool own = false;
    for (const QVariant& r : ownList(db))
        own = own || desk::s(r.toMap().value(QStringLiteral("id"))) == id;
    const QString day = desk::s(entry.value(table == QLatin1String("ph_expenses") ? QStringLiteral("spent_on")
                                                                                   : QStringLiteral("paid_on")));
    return own && (day.isEmpty() || day >= p.fromDate);
}

QList<QVariantMap> Pharmacy::tillLog()
{
    QList<QVariantMap> out;
    for (const QVariant& entry : logList(m_desk.db()))
        out.append(entry.toMap());
    return out;
}

} // namespace pharmacy
