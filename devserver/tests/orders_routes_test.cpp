// Orders of the warehouse network (received as a purchase, cancelled while sent) and the demo data.
#include "devserver/tests/dev_server_fixture.h"

TEST_F(DevServerTest, AReceivedOrderArrivesAsAPurchaseWithStock)
{
    const qint64 drug = server.addDrug({{QStringLiteral("trade_name"), QStringLiteral("Augmentin")},
                                        {QStringLiteral("generic_name"), QStringLiteral("Amoxicillin")},
                                        {QStringLiteral("strength"), QStringLiteral("1 g")},
                                        {QStringLiteral("barcode"), QStringLiteral("6210000000017")},
                                        {QStringLiteral("pack_units"), 10}});
    const qint64 wh = server.addWarehouse(QStringLiteral("مستودع"), QStringLiteral("دمشق"), 33.5, 36.3);
    const qint64 product = server.addWarehouseProduct(wh, drug, 1000, 1300, 10, 1, 5, true, QStringLiteral("2028-06-30"));

    // Matching a shortage by barcode.
    auto r = call(QStringLiteral("POST"), QStringLiteral("network/warehouses/%1/match").arg(wh),
                  {{QStringLiteral("items"), QJsonArray{QJsonObject{{QStringLiteral("key"), QStringLiteral("I9")},
                                                                    {QStringLiteral("barcode"), QStringLiteral("6210000000017")}},
                                                        QJsonObject{{QStringLiteral("key"), QStringLiteral("I8")},
                                                                    {QStringLiteral("name"), QStringLiteral("Unknown")}}}}});
    EXPECT_EQ(r.body.value(QStringLiteral("matches")).toObject().value(QStringLiteral("I9")).toObject().value(QStringLiteral("id")).toInteger(), product);
    EXPECT_FALSE(r.body.value(QStringLiteral("matches")).toObject().contains(QStringLiteral("I8")));

    const QString pid = QString::number(product);
    r = call(QStringLiteral("POST"), QStringLiteral("network/orders"),
             {{QStringLiteral("warehouse_id"), wh}, {QStringLiteral("packs"), QJsonObject{{pid, 3}}}});
    EXPECT_EQ(r.status, 422);
    EXPECT_EQ(r.body.value(QStringLiteral("message")).toString(), QStringLiteral("أقل طلب من Augmentin هو 5 علبة."));

    r = call(QStringLiteral("POST"), QStringLiteral("network/orders"),
             {{QStringLiteral("warehouse_id"), wh}, {QStringLiteral("packs"), QJsonObject{{pid, 25}}}, {QStringLiteral("note"), QStringLiteral(" سريعاً ")}});
    ASSERT_EQ(r.status, 200);
    const QJsonObject order = r.body.value(QStringLiteral("order")).toObject();
    const qint64 orderId = order.value(QStringLiteral("id")).toInteger();
    EXPECT_GT(order.value(QStringLiteral("number")).toInteger(), 0);
    EXPECT_EQ(order.value(QStringLiteral("status")).toString(), QStringLiteral("sent"));
    EXPECT_EQ(order.value(QStringLiteral("total")).toDouble(), 25000);
    EXPECT_EQ(order.value(QStringLiteral("lines")).toArray()[0].toObject().value(QStringLiteral("bonus_packs")).toInt(), 2);

    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/receive").arg(orderId)).status, 422);
    const QString cursor = pull().first().value(QStringLiteral("cursor")).toString();
    server.advanceOrder(orderId); // seen
    server.advanceOrder(orderId); // confirmed
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/cancel").arg(orderId)).status, 422);
    server.advanceOrder(orderId); // preparing
    EXPECT_EQ(server.advanceOrder(orderId).value(QStringLiteral("status")).toString(), QStringLiteral("delivered"));

    r = call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/receive").arg(orderId));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("network/orders")).body.value(QStringLiteral("orders")).toArray()[0]
                  .toObject().value(QStringLiteral("status")).toString(), QStringLiteral("received"));
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/receive").arg(orderId)).status, 422);

    const QJsonObject page = pull(cursor).first();
    const QJsonObject rows = page.value(QStringLiteral("rows")).toObject();
    ASSERT_EQ(rows.value(QStringLiteral("ph_purchases")).toArray().size(), 1);
    const QJsonObject purchase = rows.value(QStringLiteral("ph_purchases")).toArray()[0].toObject();
    EXPECT_EQ(purchase.value(QStringLiteral("total")).toDouble(), 25000);
    EXPECT_EQ(page.value(QStringLiteral("children")).toObject().value(QStringLiteral("ph_purchase_lines")).toArray().size(), 1);
    const QJsonObject item = rows.value(QStringLiteral("ph_items")).toArray()[0].toObject();
    EXPECT_EQ(item.value(QStringLiteral("stock_units")).toDouble(), 270); // (25 + 2 bonus) × 10
    EXPECT_EQ(rows.value(QStringLiteral("ph_batches")).toArray()[0].toObject().value(QStringLiteral("qty_units")).toDouble(), 270);
    EXPECT_EQ(rows.value(QStringLiteral("ph_batches")).toArray()[0].toObject().value(QStringLiteral("expires_on")).toString(),
              QStringLiteral("2028-06-30"));
    EXPECT_EQ(rows.value(QStringLiteral("ph_movements")).toArray()[0].toObject().value(QStringLiteral("type")).toString(),
              QStringLiteral("purchase"));
    EXPECT_EQ(rows.value(QStringLiteral("ph_suppliers")).toArray()[0].toObject().value(QStringLiteral("balance")).toDouble(), 25000);
}

TEST_F(DevServerTest, CancelWhileSent)
{
    const qint64 drug = server.addDrug({{QStringLiteral("trade_name"), QStringLiteral("Brufen")}});
    const qint64 wh = server.addWarehouse(QStringLiteral("مستودع"), QStringLiteral("حمص"), 34.7, 36.7);
    const qint64 product = server.addWarehouseProduct(wh, drug, 500, 700);
    const auto r = call(QStringLiteral("POST"), QStringLiteral("network/orders"),
                        {{QStringLiteral("warehouse_id"), wh}, {QStringLiteral("packs"), QJsonObject{{QString::number(product), 2}}}});
    const qint64 id = r.body.value(QStringLiteral("order")).toObject().value(QStringLiteral("id")).toInteger();
    const auto c = call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/cancel").arg(id));
    EXPECT_EQ(c.status, 200);
    EXPECT_EQ(c.body.value(QStringLiteral("order")).toObject().value(QStringLiteral("status_label")).toString(), QStringLiteral("أُلغيت"));
}

TEST(DevServerDemo, SeedsPharmaciesCatalogueAndWarehouses)
{
    desk::DevServerOptions options;
    options.demo = true;
    DevServer server(options);
    EXPECT_EQ(server.demoAccounts().size(), 4);
    const auto r = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                                 QJsonDocument(QJsonObject{{QStringLiteral("email"), QStringLiteral("chain@velmora.test")},
                                                           {QStringLiteral("password"), options.demoPassword}}).toJson());
    EXPECT_EQ(r.status, 409);
    const auto p = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                                 QJsonDocument(QJsonObject{{QStringLiteral("email"), QStringLiteral("assistant@velmora.test")},
                                                           {QStringLiteral("password"), options.demoPassword}}).toJson());
    ASSERT_EQ(p.status, 200);
    const QString token = p.body.value(QStringLiteral("token")).toString();
    const auto page = server.handle(QStringLiteral("GET"), QStringLiteral("changes"), {}, token, {});
    EXPECT_GE(page.body.value(QStringLiteral("drugs")).toArray().size(), 300);
    EXPECT_EQ(page.body.value(QStringLiteral("members")).toArray().size(), 3);
    const auto wh = server.handle(QStringLiteral("GET"), QStringLiteral("network/warehouses"), {}, token, {});
    EXPECT_EQ(wh.body.value(QStringLiteral("warehouses")).toArray().size(), 2);
    const auto notices = server.handle(QStringLiteral("GET"), QStringLiteral("notices"), {}, token, {});
    EXPECT_GE(notices.body.value(QStringLiteral("unread")).toInt(), 1);
}
