// The demo warehouse network: two warehouses whose catalogues cover much of the demo
// drug catalogue (the catalogue the demo pharmacy's items come from), with offers,
// minimum orders, short-dated and out-of-stock entries, and orders of the demo
// pharmacy in every state a pharmacist meets, one of them delivered and ready to be received.
#include "devserver/dev_server.h"

#include "desk/core/util/money.h"
#include "devserver/dev_db.h"
#include "devserver/server_helpers.h"

#include <QDate>
#include <QDateTime>
#include <cmath>
#include <utility>

namespace desk {

using namespace dev;

namespace {

double roundToStep(double v, double step)
{
    return std::round(v / step) * step;
}

// An ISO instant `hours` before now.
QString hoursAgo(double hours)
{
    return QDateTime::currentDateTimeUtc().addSecs(qint64(-hours * 3600)).toString(Qt::ISODate);
}

// Products of a warehouse in stock, in catalogue order: id, min_order and offer_buy.
struct Entry
{
    qint64 id = 0;
    qint64 minOrder = 1;
    qint64 offerBuy = 0;
};

QList<Entry> inStock(DevDb& db, qint64 warehouse)
{
    QList<Entry> out;
    for (const auto& r : db.rows(QStringLiteral("SELECT id, data FROM products WHERE warehouse_id = ? ORDER BY id"), {warehouse})) {
        const QJsonObject d = parseObject(r.value(QStringLiteral("data")));
        if (!d.value(QStringLiteral("available")).toBool())
            continue;
        out.append({r.value(QStringLiteral("id")).toLongLong(), std::llround(numberOf(d.value(QStringLiteral("min_order")))),
                    std::llround(numberOf(d.value(QStringLiteral("offer_buy"))))});
    }
    return out;
}

// The packs of an order: `count` entries from the `from`-th on, every `step`-th, each at
// `packs` or its minimum order, and the first offer after `from` at twice its offer and one.
QJsonObject basket(const QList<Entry>& entries, int from, int step, int count, qint64 packs)
{
    QJsonObject out;
    for (int k = 0, at = from; k < count && at < entries.size(); ++k, at += step)
        out.insert(QString::number(entries[at].id), std::max(packs, entries[at].minOrder));
    for (int at = from; at < entries.size(); ++at)
        if (entries[at].offerBuy >= 1) {
            out.insert(QString::number(entries[at].id), std::max(entries[at].offerBuy * 2 + 1, entries[at].minOrder));
            break;
        }
    return out;
}

} // namespace

void DevServer::makeNetwork(qint64 pharmacy)
{
    if (m_db->value(QStringLiteral("SELECT COUNT(*) FROM warehouses")).toInt() == 0) {
        const qint64 razi = addWarehouse(QStringLiteral("مستودع الرازي للأدوية"), QStringLiteral("دمشق"), 33.5138, 36.2765,
                                         QStringLiteral("011 444 5566"));
        const qint64 sina = addWarehouse(QStringLiteral("مستودع ابن سينا"), QStringLiteral("حمص"), 34.7324, 36.7137,
                                         QStringLiteral("031 222 7788"));
        const auto drugs = m_db->rows(QStringLiteral("SELECT id, data FROM drugs ORDER BY id"));
        const QDate today = QDate::currentDate();
        int k = 0;
        m_db->tx([&] {
            for (const auto& d : drugs) {
                const double price = parseObject(d.value(QStringLiteral("data"))).value(QStringLiteral("price")).toDouble();
                const qint64 id = d.value(QStringLiteral("id")).toLongLong();
                // Half the catalogue at 18 % off, some short-dated, a few without a stated expiry.
                if (k % 2 == 0) {
                    const QString expiry = k % 46 == 0 ? QString()
                                         : today.addMonths(k % 8 == 0 ? 7 : 18).toString(Qt::ISODate);
                    addWarehouseProduct(razi, id, roundToStep(price * 0.82, 50), price, k % 10 == 0 ? 10 : 0,
                                        k % 10 == 0 ? 1 : 0, k % 14 == 0 ? 5 : 1, k % 23 != 0, expiry);
                }
                // A third at 20 % off, with smaller offers and minimums.
                if (k % 3 == 0) {
                    const QString expiry = k % 51 == 0 ? QString()
                                         : today.addMonths(12 + k % 12).toString(Qt::ISODate);
                    addWarehouseProduct(sina, id, roundToStep(price * 0.80, 50), price, k % 9 == 0 ? 5 : 0,
                                        k % 9 == 0 ? 1 : 0, k % 12 == 0 ? 3 : 1, k % 17 != 0, expiry);
                }
                ++k;
            }
        });
    }

    if (!pharmacy || m_db->value(QStringLiteral("SELECT COUNT(*) FROM orders WHERE workspace_id = ?"), {pharmacy}).toInt() > 0)
        return;
    const auto ids = m_db->rows(QStringLiteral("SELECT id FROM warehouses ORDER BY id LIMIT 2"));
    if (ids.size() < 2)
        return;
    const qint64 razi = ids[0].value(QStringLiteral("id")).toLongLong();
    const qint64 sina = ids[1].value(QStringLiteral("id")).toLongLong();
    const QList<Entry> raziStock = inStock(*m_db, razi);
    const QList<Entry> sinaStock = inStock(*m_db, sina);

    // Each demo order: sent some hours ago, then moved along by the warehouse.
    struct Step
    {
        QString type;
        double hoursAgo;
    };
    struct DemoOrder
    {
        qint64 warehouse;
        QJsonObject packs;
        QString note;
        double sentHoursAgo;
        QList<Step> steps;
        QString reply;
        bool driver = false;
        qint64 shortBy = 0; // packs the warehouse sends fewer than asked on the first line
    };
    const QString confirmedReply = QStringLiteral("تم تأكيد طلبيتكم، تصلكم خلال يوم عمل.");
    const QList<DemoOrder> demo = {
        {sina, basket(sinaStock, 3, 5, 3, 4), {}, 150, {{"seen", 149}, {"rejected", 148}},
         QStringLiteral("نعتذر، نفدت الكميات المطلوبة. نعيد العرض الأسبوع القادم.")},
        {razi, basket(raziStock, 11, 4, 2, 6), QStringLiteral("للتسليم صباحاً"), 120, {{"cancelled", 119.5}}, {}},
        {razi, basket(raziStock, 0, 9, 4, 5), QStringLiteral("الرجاء إرسال فاتورة مفصلة"), 46,
         {{"seen", 45.5}, {"confirmed", 44}, {"preparing", 30}, {"delivered", 3}}, confirmedReply, true, 2},
        {sina, basket(sinaStock, 20, 3, 3, 3), {}, 26, {{"seen", 25}, {"confirmed", 24}, {"preparing", 5}}, confirmedReply},
        {razi, basket(raziStock, 30, 6, 2, 10), {}, 20, {{"seen", 19}, {"confirmed", 18}},
         QStringLiteral("تم التأكيد، بعض الأصناف تصل بعد يومين.")},
        {razi, basket(raziStock, 45, 7, 3, 2), QStringLiteral("مستعجل إن أمكن"), 1, {}, {}},
    };
    const int decimals = Money::decimals(currencyOf(pharmacy));
    m_db->tx([&] {
        for (const DemoOrder& o : demo) {
            const Reply placed = placeOrder(pharmacy, o.warehouse, o.packs, o.note, hoursAgo(o.sentHoursAgo));
            if (placed.status != 200)
                continue;
            const QJsonObject order = placed.body.value(QStringLiteral("order")).toObject();
            const qint64 id = order.value(QStringLiteral("id")).toInteger();
            QJsonArray events = order.value(QStringLiteral("events")).toArray();
            QString status = QStringLiteral("sent");
            for (const Step& s : o.steps) {
                events.append(QJsonObject{{QStringLiteral("type"), s.type}, {QStringLiteral("at"), hoursAgo(s.hoursAgo)}});
                if (s.type != QStringLiteral("seen"))
                    status = s.type;
            }
            QJsonArray lines = order.value(QStringLiteral("lines")).toArray();
            double total = numberOf(order.value(QStringLiteral("total")));
            if (o.shortBy > 0 && !lines.isEmpty()) {
                // The warehouse had fewer packs than asked: the line and the total follow.
                QJsonObject first = lines[0].toObject();
                const qint64 packs = std::max<qint64>(1, first.value(QStringLiteral("packs")).toInteger() - o.shortBy);
                const double price = numberOf(first.value(QStringLiteral("price")));
                const double lineTotal = roundMoney(price * double(packs), decimals);
                total = roundMoney(total - numberOf(first.value(QStringLiteral("total"))) + lineTotal, decimals);
                first.insert(QStringLiteral("packs"), packs);
                first.insert(QStringLiteral("total"), lineTotal);
                const QJsonObject product = parseObject(m_db->value(QStringLiteral("SELECT data FROM products WHERE id = ?"),
                                                                    {first.value(QStringLiteral("product_id")).toInteger()}));
                const qint64 buy = std::llround(numberOf(product.value(QStringLiteral("offer_buy"))));
                const qint64 get = std::llround(numberOf(product.value(QStringLiteral("offer_get"))));
                first.insert(QStringLiteral("bonus_packs"), buy >= 1 && get >= 1 ? (packs / buy) * get : 0);
                lines[0] = first;
            }
            m_db->exec(QStringLiteral("UPDATE orders SET status = ?, events = ?, reply = ?, driver_name = ?, driver_phone = ?, "
                                      "lines = ?, total = ? WHERE id = ?"),
                       {status, toText(events), o.reply, o.driver ? QStringLiteral("أبو خالد") : QString(),
                        o.driver ? QStringLiteral("0944123456") : QString(), toText(lines), total, id});
        }
    });
}

} // namespace desk
