// Pairing, verification, the throttle, unpairing, notices, and signed routes refusing other devices.
#include "devserver/tests/dev_server_fixture.h"

TEST_F(DevServerTest, UnpairThenEverySignedRequestIs401)
{
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("unpair")).status, 200);
    for (const auto& [method, path] : QList<QPair<QString, QString>>{
             {QStringLiteral("GET"), QStringLiteral("changes")},
             {QStringLiteral("POST"), QStringLiteral("push")},
             {QStringLiteral("GET"), QStringLiteral("notices")},
             {QStringLiteral("POST"), QStringLiteral("verify")},
             {QStringLiteral("GET"), QStringLiteral("network/orders")}})
        EXPECT_EQ(call(method, path).status, 401) << path.toStdString();
    EXPECT_EQ(server.handle(QStringLiteral("GET"), QStringLiteral("changes"), {}, {}, {}).status, 401);
    // Requests that need no link still answer.
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("contact")).status, 200);
}

TEST_F(DevServerTest, PairingAndVerification)
{
    const qint64 noor = server.addWorkspace(QStringLiteral("noor"), QStringLiteral("صيدلية النور"));
    server.addMember(noor, owner, QStringLiteral("owner"));
    auto r = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                           json({{QStringLiteral("email"), QStringLiteral(" OWNER@test.example")},
                                 {QStringLiteral("password"), QStringLiteral("pw-owner")}}));
    EXPECT_EQ(r.status, 409);
    const QJsonArray list = r.body.value(QStringLiteral("pharmacies")).toArray();
    ASSERT_EQ(list.size(), 2);
    EXPECT_FALSE(list[0].toObject().value(QStringLiteral("slug")).toString().isEmpty());
    EXPECT_FALSE(list[0].toObject().value(QStringLiteral("name")).toString().isEmpty());

    r = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                      json({{QStringLiteral("email"), QStringLiteral("owner@test.example")},
                            {QStringLiteral("password"), QStringLiteral("pw-owner")},
                            {QStringLiteral("workspace"), QStringLiteral("noor")}}));
    ASSERT_EQ(r.status, 200);
    EXPECT_EQ(r.body.value(QStringLiteral("workspace")).toObject().value(QStringLiteral("id")).toInteger(), noor);
    EXPECT_EQ(r.body.value(QStringLiteral("user")).toObject().value(QStringLiteral("email")).toString(), QStringLiteral("owner@test.example"));
    EXPECT_TRUE(r.body.contains(QStringLiteral("device_id")));

    struct Case { QString email; QString password; int status; QString reason; };
    for (const Case& c : {Case{QStringLiteral("asst@test.example"), QStringLiteral("pw-asst"), 200, {}},
                          Case{QStringLiteral("asst@test.example"), QStringLiteral("wrong"), 422, QStringLiteral("invalid")},
                          Case{QStringLiteral("nobody@test.example"), QStringLiteral("x"), 422, QStringLiteral("invalid")},
                          Case{QStringLiteral("stranger@test.example"), QStringLiteral("pw-str"), 422, QStringLiteral("not_member")}}) {
        const auto v = call(QStringLiteral("POST"), QStringLiteral("verify"),
                            {{QStringLiteral("email"), c.email}, {QStringLiteral("password"), c.password}});
        EXPECT_EQ(v.status, c.status) << c.email.toStdString();
        EXPECT_EQ(v.body.value(QStringLiteral("reason")).toString(), c.reason);
    }
    server.setMemberActive(ws, assistant, false);
    EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("verify"),
                   {{QStringLiteral("email"), QStringLiteral("asst@test.example")}, {QStringLiteral("password"), QStringLiteral("pw-asst")}})
                  .body.value(QStringLiteral("reason")).toString(),
              QStringLiteral("not_member"));
}

TEST_F(DevServerTest, RepeatedWrongPasswordsAreThrottled)
{
    int last = 0;
    for (int k = 0; k < 11; ++k)
        last = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                             json({{QStringLiteral("email"), QStringLiteral("owner@test.example")},
                                   {QStringLiteral("password"), QStringLiteral("guess")}})).status;
    EXPECT_EQ(last, 429);
}

TEST_F(DevServerTest, NoticesAndMarkingRead)
{
    const qint64 n1 = server.addNotice(ws, QStringLiteral("عرض"), QStringLiteral("نص"), QStringLiteral("offer"));
    server.addNotice(ws, QStringLiteral("طلبية"), {}, QStringLiteral("order"));
    server.addNotice(other, QStringLiteral("ليست لنا"), {});
    auto r = call(QStringLiteral("GET"), QStringLiteral("notices"));
    EXPECT_EQ(r.body.value(QStringLiteral("unread")).toInt(), 2);
    EXPECT_EQ(r.body.value(QStringLiteral("notices")).toArray().size(), 2);
    call(QStringLiteral("POST"), QStringLiteral("notices/read"), {{QStringLiteral("id"), QString::number(n1)}});
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("notices")).body.value(QStringLiteral("unread")).toInt(), 1);
    call(QStringLiteral("POST"), QStringLiteral("notices/read"));
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("notices")).body.value(QStringLiteral("unread")).toInt(), 0);
}

// Every signed route, asked with no token, a made-up one, a revoked one and another
// pharmacy's: the first three are refused as unlinked; the other pharmacy's device
// reaches nothing of this one (its orders are unknown to it, its rows unseen).
TEST_F(DevServerTest, EverySignedRouteRefusesOtherDevices)
{
    const qint64 drug = server.addDrug({{QStringLiteral("trade_name"), QStringLiteral("Augmentin")}, {QStringLiteral("pack_units"), 10}});
    const qint64 wh = server.addWarehouse(QStringLiteral("مستودع"), QStringLiteral("دمشق"), 33.5, 36.3);
    const qint64 product = server.addWarehouseProduct(wh, drug, 1000, 1300, 10, 1, 1, true, QStringLiteral("2028-06-30"));
    const auto made = call(QStringLiteral("POST"), QStringLiteral("network/orders"),
                           {{QStringLiteral("warehouse_id"), wh}, {QStringLiteral("packs"), QJsonObject{{QString::number(product), 2}}}});
    ASSERT_EQ(made.status, 200);
    const qint64 orderId = made.body.value(QStringLiteral("order")).toObject().value(QStringLiteral("id")).toInteger();
    push({{QStringLiteral("ph_expenses"), QJsonArray{row({{QStringLiteral("id"), QStringLiteral("E-mine")}, {QStringLiteral("amount"), 10}})}}});

    const QList<QPair<QString, QString>> routes = {
        {QStringLiteral("POST"), QStringLiteral("verify")},
        {QStringLiteral("POST"), QStringLiteral("push")},
        {QStringLiteral("GET"), QStringLiteral("changes")},
        {QStringLiteral("GET"), QStringLiteral("notices")},
        {QStringLiteral("POST"), QStringLiteral("notices/read")},
        {QStringLiteral("GET"), QStringLiteral("network/warehouses")},
        {QStringLiteral("GET"), QStringLiteral("network/warehouses/%1/catalog").arg(wh)},
        {QStringLiteral("POST"), QStringLiteral("network/warehouses/%1/match").arg(wh)},
        {QStringLiteral("GET"), QStringLiteral("network/orders")},
        {QStringLiteral("POST"), QStringLiteral("network/orders")},
        {QStringLiteral("POST"), QStringLiteral("network/orders/%1/cancel").arg(orderId)},
        {QStringLiteral("POST"), QStringLiteral("network/orders/%1/receive").arg(orderId)},
        {QStringLiteral("POST"), QStringLiteral("unpair")},
    };
    const QString revoked = pair(QStringLiteral("asst@test.example"), QStringLiteral("pw-asst"));
    ASSERT_FALSE(revoked.isEmpty());
    ASSERT_EQ(call(QStringLiteral("POST"), QStringLiteral("unpair"), {}, {}, revoked).status, 200);
    const QString madeUp = QString(token).replace(0, 4, QStringLiteral("0000")) + QStringLiteral("x");
    for (const auto& [method, path] : routes) {
        SCOPED_TRACE(path.toStdString());
        EXPECT_EQ(server.handle(method, path, {}, {}, {}).status, 401) << "no token";
        EXPECT_EQ(call(method, path, {}, {}, madeUp).status, 401) << "a made-up token";
        EXPECT_EQ(call(method, path, {}, {}, revoked).status, 401) << "a revoked token";
    }

    const QString foreign = pair(QStringLiteral("stranger@test.example"), QStringLiteral("pw-str"));
    ASSERT_FALSE(foreign.isEmpty());
    for (const char* action : {"cancel", "receive"})
        EXPECT_EQ(call(QStringLiteral("POST"), QStringLiteral("network/orders/%1/%2").arg(orderId).arg(QLatin1String(action)), {}, {}, foreign)
                      .status, 404) << action;
    EXPECT_TRUE(call(QStringLiteral("GET"), QStringLiteral("network/orders"), {}, {}, foreign)
                    .body.value(QStringLiteral("orders")).toArray().isEmpty());
    const auto theirs = call(QStringLiteral("GET"), QStringLiteral("changes"), {}, {}, foreign);
    EXPECT_FALSE(QJsonDocument(theirs.body).toJson().contains("E-mine"));
    // And this pharmacy's own device still works, its order untouched.
    EXPECT_EQ(call(QStringLiteral("GET"), QStringLiteral("network/orders")).body.value(QStringLiteral("orders")).toArray()[0]
                  .toObject().value(QStringLiteral("status")).toString(), QStringLiteral("sent"));
}
