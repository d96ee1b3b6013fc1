// Orders moved in a warehouse's place through the admin interface, and the demo
// warehouse network.
#include "devserver/dev_server.h"
#include "devserver/tests/dev_server_fixture.h"

#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <gtest/gtest.h>
#include <httplib.h>

using desk::DevServer;

namespace {

QString pairAs(DevServer& server, const QString& email, const QString& password)
{
    const auto r = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                                 json({{QStringLiteral("email"), email}, {QStringLiteral("password"), password}}));
    return r.body.value(QStringLiteral("token")).toString();
}

QStringList eventTypes(const QJsonObject& order)
{
    QStringList out;
    for (const auto& e : order.value(QStringLiteral("events")).toArray())
        out << e.toObject().value(QStringLiteral("type")).toString();
    return out;
}

// One pharmacy with a paired device and a warehouse selling one drug.
class OrderStates : public ::testing::Test
{
protected:
    void SetUp() override
    {
        ws = server.addWorkspace(QStringLiteral("orders-ph"), QStringLiteral("صيدلية الطلبيات"));
        server.addMember(ws, server.addAccount(QStringLiteral("o@test.example"), QStringLiteral("O"), QStringLiteral("pw")),
                         QStringLiteral("owner"));
        token = pairAs(server, QStringLiteral("o@test.example"), QStringLiteral("pw"));
        const qint64 drug = server.addDrug({{QStringLiteral("trade_name"), QStringLiteral("Zyrtec")},
                                            {QStringLiteral("strength"), QStringLiteral("10 mg")},
                                            {QStringLiteral("pack_units"), 20}});
        warehouse = server.addWarehouse(QStringLiteral("مستودع"), QStringLiteral("دمشق"), 33.5, 36.3);
        product = server.addWarehouseProduct(warehouse, drug, 4000, 5000, 0, 0, 1, true, QStringLiteral("2028-01-31"));
    }

    DevServer::Reply call(const QString& method, const QString& path, const QJsonObject& body = {})
    {
        return server.handle(method, path, {}, token, method == QStringLiteral("POST") ? json(body) : QByteArray());
    }

    qint64 send()
    {
        const auto r = call(QStringLiteral("POST"), QStringLiteral("network/orders"),
                            {{QStringLiteral("warehouse_id"), warehouse},
                             {QStringLiteral("packs"), QJsonObject{{QString::number(product), 3}}}});
        EXPECT_EQ(r.status, 200);
        return r.body.value(QStringLiteral("order")).toObject().value(QStringLiteral("id")).toInteger();
    }

    DevServer server;
    qint64 ws = 0, warehouse = 0, product = 0;
    QString token;
};

} // namespace

TEST_F(OrderStates, StraightToDeliveredRecordsTheWholeWay)
{
    const qint64 id = send();
    const QJsonObject order = server.advanceOrder(id, QStringLiteral("delivered"), {}, QStringLiteral("سامي"));
    EXPECT_EQ(order.value(QStringLiteral("status")).toString(), QStringLiteral("delivered"));
    EXPECT_EQ(eventTypes(order), (QStringList{"sent", "seen", "confirmed", "preparing", "delivered"}));
    EXPECT_FALSE(order.value(QStringLiteral("reply")).toString().isEmpty());
    EXPECT_EQ(order.value(QStringLiteral("driver_name")).toString(), QStringLiteral("سامي"));
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/receive").arg(id)).status, 200);
}

// Only forward, so that an order is never received twice or revived once ended.
TEST_F(OrderStates, OrdersMoveOnlyForward)
{
    struct Case
    {
        QStringList before; // admin steps, or "cancel" / "receive" by the pharmacy
        QString to;
        QString expected;   // the status after, empty: refused
    };
    const QList<Case> cases = {
        {{}, QStringLiteral("rejected"), QStringLiteral("rejected")},
        {{QStringLiteral("preparing")}, QStringLiteral("rejected"), QStringLiteral("rejected")},
        {{QStringLiteral("confirmed")}, QStringLiteral("preparing"), QStringLiteral("preparing")},
        {{}, QStringLiteral("seen"), QStringLiteral("sent")},
        {{QStringLiteral("seen")}, QStringLiteral("seen"), {}},
        {{QStringLiteral("confirmed")}, QStringLiteral("confirmed"), {}},
        {{QStringLiteral("preparing")}, QStringLiteral("confirmed"), {}},
        {{QStringLiteral("delivered")}, QStringLiteral("rejected"), {}},
        {{QStringLiteral("delivered")}, {}, {}},
        {{QStringLiteral("delivered"), QStringLiteral("receive")}, QStringLiteral("delivered"), {}},
        {{QStringLiteral("cancel")}, QStringLiteral("confirmed"), {}},
        {{QStringLiteral("rejected")}, QStringLiteral("delivered"), {}},
        {{}, QStringLiteral("received"), {}},
        {{}, QStringLiteral("cancelled"), {}},
        {{}, QStringLiteral("shipped"), {}},
    };
    for (const Case& c : cases) {
        const qint64 id = send();
        for (const QString& step : c.before) {
            if (step == QStringLiteral("cancel") || step == QStringLiteral("receive"))
                ASSERT_EQ(call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/%2").arg(id).arg(step)).status, 200);
            else
                server.advanceOrder(id, step);
        }
        const QString label = c.before.join(QLatin1Char(',')) + QStringLiteral(" -> ") + c.to;
        if (c.expected.isEmpty()) {
            const QString before = server.ordersOf(ws)[0].toObject().value(QStringLiteral("status")).toString();
            EXPECT_THROW(server.advanceOrder(id, c.to), std::runtime_error) << label.toStdString();
            EXPECT_EQ(server.ordersOf(ws)[0].toObject().value(QStringLiteral("status")).toString(), before) << label.toStdString();
        } else {
            EXPECT_EQ(server.advanceOrder(id, c.to).value(QStringLiteral("status")).toString(), c.expected) << label.toStdString();
        }
    }
    // The one received order made exactly one purchase.
    EXPECT_EQ(server.rowCount(ws, QStringLiteral("ph_purchases")), 1);
}

TEST_F(OrderStates, TheAdminInterfaceListsAndMovesOrders)
{
    const qint64 id = send();
    server.start();
    const int adminPort = server.startAdmin();
    httplib::Client admin("127.0.0.1", adminPort);

    auto listed = admin.Get("/admin/orders?workspace=orders-ph");
    ASSERT_TRUE(listed);
    ASSERT_EQ(listed->status, 200);
    const QJsonArray orders = QJsonDocument::fromJson(QByteArray::fromStdString(listed->body)).object()
                                  .value(QStringLiteral("orders")).toArray();
    ASSERT_EQ(orders.size(), 1);
    EXPECT_EQ(orders[0].toObject().value(QStringLiteral("id")).toInteger(), id);
    EXPECT_EQ(orders[0].toObject().value(QStringLiteral("workspace")).toString(), QStringLiteral("orders-ph"));
    EXPECT_EQ(admin.Get("/admin/orders?workspace=nowhere")->status, 422);

    const std::string path = "/admin/orders/" + std::to_string(id) + "/advance";
    auto moved = admin.Post(path, R"({"status":"delivered","driver_phone":"0933000000"})", "application/json");
    ASSERT_TRUE(moved);
    EXPECT_EQ(moved->status, 200);
    const QJsonObject order = QJsonDocument::fromJson(QByteArray::fromStdString(moved->body)).object();
    EXPECT_EQ(order.value(QStringLiteral("status")).toString(), QStringLiteral("delivered"));
    EXPECT_EQ(order.value(QStringLiteral("driver_phone")).toString(), QStringLiteral("0933000000"));

    auto back = admin.Post(path, R"({"status":"confirmed"})", "application/json");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->status, 422);
    EXPECT_FALSE(QJsonDocument::fromJson(QByteArray::fromStdString(back->body)).object()
                     .value(QStringLiteral("message")).toString().isEmpty());
}

TEST(DevServerDemo, TheNetworkOffersVarietyAndOrdersInEveryState)
{
    desk::DevServerOptions options;
    options.demo = true;
    DevServer server(options);
    const QString token = pairAs(server, QStringLiteral("owner@velmora.test"), options.demoPassword);
    ASSERT_FALSE(token.isEmpty());
    auto get = [&](const QString& path, const QVariantMap& query = {}) {
        return server.handle(QStringLiteral("GET"), path, query, token, {}).body;
    };

    // Catalogues drawn from the demo drug catalogue, with what the screen shows.
    const QSet<QString> drugs = [&] {
        QSet<QString> ids;
        for (const auto& d : get(QStringLiteral("changes")).value(QStringLiteral("drugs")).toArray())
            ids.insert(QString::number(d.toObject().value(QStringLiteral("id")).toInteger()));
        return ids;
    }();
    for (const auto& w : get(QStringLiteral("network/warehouses")).value(QStringLiteral("warehouses")).toArray()) {
        const QJsonArray items = get(QStringLiteral("network/warehouses/%1/catalog")
                                         .arg(w.toObject().value(QStringLiteral("id")).toInteger()))
                                     .value(QStringLiteral("items")).toArray();
        ASSERT_FALSE(items.isEmpty());
        int offers = 0, minimums = 0, unavailable = 0, undated = 0;
        for (const auto& v : items) {
            const QJsonObject p = v.toObject();
            EXPECT_TRUE(drugs.contains(QString::number(p.value(QStringLiteral("drug_id")).toInteger())));
            offers += p.value(QStringLiteral("offer_buy")).toInt() >= 1 ? 1 : 0;
            minimums += p.value(QStringLiteral("min_order")).toInt() > 1 ? 1 : 0;
            unavailable += p.value(QStringLiteral("available")).toBool() ? 0 : 1;
            undated += p.value(QStringLiteral("expires_on")).toString().isEmpty() ? 1 : 0;
        }
        EXPECT_GT(offers, 0);
        EXPECT_GT(minimums, 0);
        EXPECT_GT(unavailable, 0);
        EXPECT_GT(undated, 0);
    }

    // Orders of the demo pharmacy in every state, one delivered and ready to be received.
    const QJsonArray orders = get(QStringLiteral("network/orders")).value(QStringLiteral("orders")).toArray();
    QSet<QString> states;
    qint64 delivered = 0;
    for (const auto& v : orders) {
        const QJsonObject o = v.toObject();
        states.insert(o.value(QStringLiteral("status")).toString());
        if (o.value(QStringLiteral("status")).toString() != QStringLiteral("delivered"))
            continue;
        delivered = o.value(QStringLiteral("id")).toInteger();
        EXPECT_FALSE(o.value(QStringLiteral("driver_name")).toString().isEmpty());
        const QJsonObject first = o.value(QStringLiteral("lines")).toArray()[0].toObject();
        EXPECT_LT(first.value(QStringLiteral("packs")).toInt(), first.value(QStringLiteral("requested_packs")).toInt());
        double sum = 0;
        for (const auto& l : o.value(QStringLiteral("lines")).toArray())
            sum += l.toObject().value(QStringLiteral("total")).toDouble();
        EXPECT_EQ(o.value(QStringLiteral("total")).toDouble(), sum);
    }
    EXPECT_EQ(states, (QSet<QString>{"sent", "confirmed", "preparing", "delivered", "rejected", "cancelled"}));
    ASSERT_GT(delivered, 0);
    const qint64 shifa = server.workspaceId(QStringLiteral("al-shifa"));
    const int purchases = server.rowCount(shifa, QStringLiteral("ph_purchases"));
    const auto received = server.handle(QStringLiteral("POST"), QStringLiteral("network/orders/%1/receive").arg(delivered), {},
                                        token, "{}");
    EXPECT_EQ(received.status, 200);
    EXPECT_EQ(server.rowCount(shifa, QStringLiteral("ph_purchases")), purchases + 1);
}
