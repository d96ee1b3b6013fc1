#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"

namespace pharmacy {

namespace {

const QString kLastKey = QStringLiteral("till_last");
const QString kLogKey = QStringLiteral("till_log");
// Closings kept on this device; older ones fall off.
constexpr int kLogSize = 100;

QString methodKey(const QVariant& method)
{
    const QString m = desk::s(method);
    return m.isEmpty() ? QStringLiteral("cash") : m;
}

void add(QVariantMap& map, const QString& key, double amount) { map[key] = desk::n(map.value(key)) + amount; }

} // namespace

QVariantMap Pharmacy::till()
{
    auto& db = m_desk.db();
    const auto last = db.getJson(kLastKey);

    QString from = last ? desk::s(last->value(QStringLiteral("at"))) : QString();
    if (from.isEmpty())
        from = desk::dayRangeUtc(desk::Clock::now()).first;
    const QDateTime fromLocal = desk::parseUtc(from);
    const QString fromDate = fromLocal.isValid() ? fromLocal.date().toString(QStringLiteral("yyyy-MM-dd")) : desk::today();

    const Rows sales = db.q(QStringLiteral("SELECT method, user_id, COUNT(*) c, COALESCE(SUM(paid),0) paid, "
                                           "COALESCE(SUM(total),0) total, COALESCE(SUM(returned),0) ret "
                                           "FROM ph_sales WHERE sold_at >= ? GROUP BY method, user_id"),
                            { from });
    const Rows collected = db.q(QStringLiteral("SELECT method, COALESCE(SUM(amount),0) a FROM ph_payments "
                                               "WHERE customer_id IS NOT NULL AND created_at >= ? GROUP BY method"),
                                { from });
    const Rows paidOut = db.q(QStringLiteral("SELECT method, COALESCE(SUM(amount),0) a FROM ph_payments "
                                             "WHERE supplier_id IS NOT NULL AND created_at >= ? GROUP BY method"),
                              { from });
    const Rows expenses = db.q(QStringLiteral("SELECT method, COALESCE(SUM(amount),0) a FROM ph_expenses "
                                              "WHERE deleted_at IS NULL AND created_at >= ? AND spent_on >= ? "
                                              "GROUP BY method"),
                               { from, fromDate });

    QVariantMap byMethod;
    QVariantMap bySeller;
    qint64 count = 0;
    double salesNet = 0, returns = 0, expenseSum = 0, paidOutSum = 0, collectedSum = 0;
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
    addDrawer(db.q(QStringLiteral("SELECT currency, COALESCE(SUM(CASE WHEN currency IS NOT NULL AND currency <> '' AND currency <> ? "
                                  "THEN paid_foreign ELSE paid END),0) a FROM ph_sales WHERE sold_at >= ? "
                                  "AND COALESCE(method,'cash') = 'cash' GROUP BY currency"),
                   { main, from }),
              1);
    const QString payments = QStringLiteral("SELECT currency, COALESCE(SUM(CASE WHEN currency IS NOT NULL AND currency <> '' AND currency <> ? "
                                            "THEN amount_foreign ELSE amount END),0) a FROM ph_payments WHERE %1 "
                                            "AND created_at >= ? AND COALESCE(method,'cash') = 'cash' GROUP BY currency");
    addDrawer(db.q(payments.arg(QStringLiteral("customer_id IS NOT NULL")), { main, from }), 1);
    addDrawer(db.q(payments.arg(QStringLiteral("supplier_id IS NOT NULL")), { main, from }), -1);
    addDrawer(db.q(QStringLiteral("SELECT currency, COALESCE(SUM(CASE WHEN currency IS NOT NULL AND currency <> '' AND currency <> ? "
                                  "THEN amount_foreign ELSE amount END),0) a FROM ph_expenses WHERE deleted_at IS NULL "
                                  "AND created_at >= ? AND spent_on >= ? AND COALESCE(method,'cash') = 'cash' "
                                  "GROUP BY currency"),
                   { main, from, fromDate }),
              -1);

    return QVariantMap {
        { QStringLiteral("from"), from },
        { QStringLiteral("fromDate"), fromDate },
        { QStringLiteral("byMethod"), byMethod },
        { QStringLiteral("drawer"), drawer },
        { QStringLiteral("bySeller"), bySeller },
        { QStringLiteral("count"), count },
        { QStringLiteral("sales"), salesNet },
        { QStringLiteral("returns"), returns },
        { QStringLiteral("expenses"), expenseSum },
        { QStringLiteral("paidOut"), paidOutSum },
        { QStringLiteral("collected"), collectedSum },
        { QStringLiteral("opening"), last ? desk::n(last->value(QStringLiteral("left"))) : 0.0 },
    };
}

void Pharmacy::closeTill(const QVariantMap& figures, const QString& note, double counted, double left)
{
    _need(QStringLiteral("till"), QStringLiteral("إغلاق الصندوق"));
    const double expected = desk::n(figures.value(QStringLiteral("opening")))
        + desk::n(figures.value(QStringLiteral("byMethod")).toMap().value(QStringLiteral("cash")));
    const QVariantMap record {
        { QStringLiteral("at"), desk::nowUtc() },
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

    auto& db = m_desk.db();
    // Log and last closing change together, or neither does.
    db.tx([&](desk::Tx&) {
        QVariantList list = db.getJson(kLogKey).value_or(QVariantMap()).value(QStringLiteral("list")).toList();
        list.prepend(record);
        while (list.size() > kLogSize)
            list.removeLast();
        db.putJson(kLogKey, QVariantMap { { QStringLiteral("list"), list } });
        db.putJson(kLastKey, record);
    });
}

QList<QVariantMap> Pharmacy::tillLog()
{
    QList<QVariantMap> out;
    const auto log = m_desk.db().getJson(kLogKey);
    if (!log)
        return out;
    for (const auto& entry : log->value(QStringLiteral("list")).toList())
        out.append(entry.toMap());
    return out;
}

} // namespace pharmacy
