// The ordering requests and a send's bookkeeping against the development server, without a screen.
#include "pharmacy/core/order_network.h"

#include "desk/core/api/api.h"
#include "desk/core/api/api_error.h"
#include "desk/core/db/local_db.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/core/tests/order_server.h"

#include <QJsonArray>

namespace pharmacy {
namespace {

using desk::ApiError;
using desk::testing::wait;

class OrderNetworkTest : public testing::OrderServer
{
protected:
    OrderNetwork network() { return OrderNetwork(*desk); }

    QVariantMap productOf(const QVariantList& items, qint64 id)
    {
        for (const QVariant& v : items)
            if (OrderBasket::idOf(v.toMap().value(QStringLiteral("id"))) == QString::number(id))
                return v.toMap();
        return {};
    }

    QVariantMap warehouse(qint64 id)
    {
        for (const QVariant& v : wait(network().warehouses()))
            if (OrderBasket::idOf(v.toMap().value(QStringLiteral("id"))) == QString::number(id))
                return v.toMap();
        return {};
    }

    // The message of the ApiError a call ends with.
    template <class T>
    QString failureOf(QCoro::Task<T>&& task)
    {
        try {
            wait(std::move(task));
        } catch (const ApiError& e) {
            return e.message();
        }
        return QStringLiteral("(no error)");
    }
};

TEST_F(OrderNetworkTest, TheWarehousesAndACatalogueBySearchAndOffers)
{
    const QVariantList warehouses = wait(network().warehouses());
    ASSERT_EQ(warehouses.size(), 2);
    EXPECT_FALSE(warehouse(razi).isEmpty());
    EXPECT_FALSE(warehouse(sina).isEmpty());

    struct Case
    {
        QString search;
        bool offersOnly;
        QList<qint64> products;
    };
    const QList<Case> cases = {
        { QString(), false, { pAugmentin, pBrufen } },
        { QStringLiteral("bru"), false, { pBrufen } },
        { QString(), true, { pAugmentin } },
        { QStringLiteral("xyz"), false, {} },
    };
    for (const Case& c : cases) {
        const QVariantList items = wait(network().catalogue(QString::number(razi), c.search, c.offersOnly));
        EXPECT_EQ(items.size(), c.products.size()) << c.search.toStdString() << " " << c.offersOnly;
        for (const qint64 p : c.products)
            EXPECT_FALSE(productOf(items, p).isEmpty()) << c.search.toStdString() << " " << p;
    }
}

TEST_F(OrderNetworkTest, ASendTakesWhatWentOutOfTheSavedBasketAndKeepsWhatCameOnTheWay)
{
    const QVariantList items = wait(network().catalogue(QString::number(razi), QString(), false));
    const QString key = OrderBasket::key(QString::number(razi));
    OrderBasket sent;
    sent.set(productOf(items, pAugmentin), 12);
    sent.setNote(QStringLiteral(" سريعاً "));
    // While the order was on its way, a line came and the note changed: both stay.
    OrderBasket saved = sent;
    saved.set(productOf(items, pBrufen), 2);
    saved.setNote(QStringLiteral("مساءً"));
    saved.save(desk->db(), QString::number(razi));

    const OrderNetwork::Sent answer = wait(network().send(warehouse(razi), sent));
    const QJsonArray orders = server.ordersOf();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(answer.order.value("number").toInteger(), orders[0].toObject().value("number").toInteger());
    EXPECT_EQ(orders[0].toObject().value("note").toString(), QStringLiteral("سريعاً"));
    ASSERT_EQ(orders[0].toObject().value("lines").toArray().size(), 1);
    EXPECT_EQ(answer.left.ids(), QStringList { QString::number(pBrufen) });
    EXPECT_EQ(answer.left.note(), QStringLiteral("مساءً"));
    const OrderBasket reread = OrderBasket::load(desk->db(), QString::number(razi));
    EXPECT_EQ(reread.ids(), QStringList { QString::number(pBrufen) });
    EXPECT_EQ(reread.packs(QString::number(pBrufen)), 2);

    // All of it sent: the entry goes.
    wait(network().send(warehouse(razi), reread));
    EXPECT_TRUE(OrderBasket::load(desk->db(), QString::number(razi)).isEmpty());
    EXPECT_FALSE(desk->db().get(key).isValid());
}

TEST_F(OrderNetworkTest, ARefusedSendKeepsTheSavedBasket)
{
    const QVariantList items = wait(network().catalogue(QString::number(razi), QString(), false));
    OrderBasket basket;
    basket.set(productOf(items, pAugmentin), 12);
    basket.save(desk->db(), QString::number(razi));
    const QVariantMap to = warehouse(razi);
    server.setFault(desk::DevServer::Fault::ServerError, 503, 1);
    EXPECT_EQ(failureOf(network().send(to, basket)), QStringLiteral("الخادم مشغول حالياً. سنعيد المحاولة تلقائياً."));
    EXPECT_EQ(server.ordersOf().size(), 0);
    EXPECT_EQ(OrderBasket::load(desk->db(), QString::number(razi)).packs(QString::number(pAugmentin)), 12);
}

TEST_F(OrderNetworkTest, ShortagesMatchTheWarehousesProducts)
{
    Pharmacy ph(*desk);
    const QVariantMap drug = desk->db().one(QStringLiteral("SELECT * FROM drugs WHERE id = ?"), { QString::number(augmentin) }).value_or(QVariantMap());
    ASSERT_FALSE(drug.isEmpty());
    const QString itemId = desk::s(ph.itemFromDrug(drug).value("id"));
    ph.saveItem({ { "min_stock", 3 } }, itemId);
    const desk::Rows shortages = ph.shortages(300);
    ASSERT_EQ(shortages.size(), 1);
    const QVariantMap matches = wait(network().matchShortages(QString::number(razi), shortages));
    ASSERT_TRUE(matches.contains(itemId));
    EXPECT_EQ(OrderBasket::idOf(matches.value(itemId).toMap().value("id")), QString::number(pAugmentin));
    EXPECT_TRUE(wait(network().matchShortages(QString::number(sina), shortages)).isEmpty());
}

TEST_F(OrderNetworkTest, CancelASentOrderReceiveADeliveredOne)
{
    const QVariantList items = wait(network().catalogue(QString::number(razi), QString(), false));
    OrderBasket basket;
    basket.set(productOf(items, pAugmentin), 10);
    const qint64 first = wait(network().send(warehouse(razi), basket)).order.value("id").toInteger();
    const qint64 second = wait(network().send(warehouse(razi), basket)).order.value("id").toInteger();
    ASSERT_EQ(wait(network().orders()).size(), 2);

    wait(network().cancel(QString::number(second)));
    server.advanceOrder(first, QStringLiteral("delivered"));
    EXPECT_TRUE(wait(network().receive(QString::number(first))));
    settleDesk();
    QMap<QString, QString> statuses;
    for (const QVariant& v : wait(network().orders()))
        statuses.insert(OrderBasket::idOf(v.toMap().value("id")), v.toMap().value("status").toString());
    EXPECT_EQ(statuses.value(QString::number(first)), QStringLiteral("received"));
    EXPECT_EQ(statuses.value(QString::number(second)), QStringLiteral("cancelled"));
    // The purchase the server made of it came with the sync.
    EXPECT_EQ(desk->db().q(QStringLiteral("SELECT id FROM ph_purchases")).size(), 1);

    // A received order cannot be cancelled: the server's sentence comes back.
    EXPECT_EQ(failureOf(network().cancel(QString::number(first))), QStringLiteral("لا يمكن إلغاء الطلبية بعد أن أكدها المستودع."));
}

TEST(OrderNetworkOffline, WithoutAServerClientEveryCallSaysTheServerCannotBeReached)
{
    desk::testing::FakePlatform platform;
    const auto unlinked = desk::Desk::boot(platform);
    ASSERT_EQ(unlinked->api(), nullptr);
    const OrderNetwork network(*unlinked);
    const QString unreachable = desk::Api::unreachableMessage();
    const auto failure = [](auto&& task) {
        try {
            wait(std::move(task));
        } catch (const ApiError& e) {
            return e.offline() ? e.message() : QStringLiteral("(not offline)");
        }
        return QStringLiteral("(no error)");
    };
    EXPECT_EQ(failure(network.warehouses()), unreachable);
    EXPECT_EQ(failure(network.catalogue(QStringLiteral("1"), QString(), false)), unreachable);
    EXPECT_EQ(failure(network.matchShortages(QStringLiteral("1"), {})), unreachable);
    EXPECT_EQ(failure(network.send({ { "id", 1 } }, OrderBasket())), unreachable);
    EXPECT_EQ(failure(network.orders()), unreachable);
    EXPECT_EQ(failure(network.cancel(QStringLiteral("1"))), unreachable);
    EXPECT_EQ(failure(network.receive(QStringLiteral("1"))), unreachable);
}

} // namespace
} // namespace pharmacy
