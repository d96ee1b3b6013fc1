// Refusals and faults: a refusing port answering again, an empty push answer, later pages without a cursor.
#include "devserver/tests/dev_server_fixture.h"

namespace {

int statusOf(int port, const char* path)
{
    httplib::Client client("127.0.0.1", port);
    client.set_connection_timeout(5);
    const auto result = client.Get(path);
    return result ? result->status : -1;
}

// Destroys the server on a helper thread and reports whether that ended; a
// hung shutdown becomes a failure instead of a test run that never returns.
bool destroyEnds(std::unique_ptr<DevServer> server)
{
    auto ended = std::make_shared<std::promise<void>>();
    std::future<void> done = ended->get_future();
    std::thread([server = std::move(server), ended]() mutable {
        server.reset();
        ended->set_value();
    }).detach();
    return done.wait_for(std::chrono::seconds(60)) == std::future_status::ready;
}

} // namespace

TEST(DevServerRefusal, RefusesThenAnswersAgainOnTheSamePort)
{
    auto server = std::make_unique<DevServer>();
    const int port = server->start();
    ASSERT_EQ(statusOf(port, "/api/desktop/latest"), 200);
    server->setFault(DevServer::Fault::Refuse);
    EXPECT_EQ(statusOf(port, "/api/desktop/latest"), -1);
    server->setFault(DevServer::Fault::Refuse); // a second refusal while refusing
    EXPECT_EQ(statusOf(port, "/api/desktop/latest"), -1);
    server->clearFaults();
    EXPECT_EQ(server->port(), port);
    EXPECT_EQ(statusOf(port, "/api/desktop/latest"), 200);
    EXPECT_TRUE(destroyEnds(std::move(server)));
}

// The listener restarted by clearFaults may not have begun accepting when the
// server is destroyed right after; the shutdown must still end.
TEST(DevServerRefusal, DestroyedRightAfterTheRefusalEnds)
{
    for (int round = 0; round < 200; ++round) {
        auto server = std::make_unique<DevServer>();
        server->start();
        server->setFault(DevServer::Fault::Refuse);
        server->clearFaults();
        ASSERT_TRUE(destroyEnds(std::move(server))) << "round " << round;
    }
    for (int round = 0; round < 50; ++round) {
        auto server = std::make_unique<DevServer>();
        server->start(); // destroyed before its listener ran at all
        ASSERT_TRUE(destroyEnds(std::move(server))) << "round " << round;
    }
}

TEST(DevServerFaults, AFaultCanLetRequestsThroughFirst)
{
    DevServer server;
    const int port = server.start();
    server.setFault(DevServer::Fault::ServerError, 502, 1, 2);
    QList<int> statuses;
    for (int k = 0; k < 4; ++k)
        statuses << statusOf(port, "/api/desktop/latest");
    EXPECT_EQ(statuses, (QList<int> { 200, 200, 502, 200 }));
}

namespace {

// A signed HTTP client of a device of the server's only workspace.
struct SignedClient
{
    SignedClient(DevServer& server, int port)
        : http("127.0.0.1", port)
    {
        const qint64 ws = server.addWorkspace(QStringLiteral("http-ph"), QStringLiteral("صيدلية"));
        server.addMember(ws, server.addAccount(QStringLiteral("o@http.example"), QStringLiteral("O"), QStringLiteral("pw")),
                         QStringLiteral("owner"));
        const auto r = server.handle(QStringLiteral("POST"), QStringLiteral("pair"), {}, {},
                                     json({{QStringLiteral("email"), QStringLiteral("o@http.example")},
                                           {QStringLiteral("password"), QStringLiteral("pw")}}));
        token = r.body.value(QStringLiteral("token")).toString().toStdString();
        http.set_connection_timeout(5);
    }
    httplib::Result get(const std::string& path) { return http.Get(path, {{"Authorization", "Bearer " + token}}); }
    httplib::Result post(const std::string& path, const QJsonObject& body)
    {
        return http.Post(path, {{"Authorization", "Bearer " + token}}, json(body).toStdString(), "application/json");
    }
    httplib::Client http;
    std::string token;
};

} // namespace

TEST(DevServerFaults, AnEmptyPushAnswerStillStoresThePush)
{
    DevServer server;
    SignedClient client(server, server.start());
    server.setFault(DevServer::Fault::EmptyPushAnswer, 0, 1);
    const auto r = client.post("/api/desktop/push",
                               {{QStringLiteral("tables"),
                                 QJsonObject{{QStringLiteral("ph_customers"),
                                              QJsonArray{row({{QStringLiteral("id"), QStringLiteral("C1")}})}}}}});
    ASSERT_TRUE(r);
    EXPECT_EQ(r->status, 200);
    EXPECT_EQ(r->body, "{}");
    EXPECT_EQ(server.rowCount(server.workspaceId(QStringLiteral("http-ph")), QStringLiteral("ph_customers")), 1);
}

TEST(DevServerFaults, LaterPagesWithoutCursor)
{
    DevServer server;
    SignedClient client(server, server.start());
    QJsonArray rows;
    for (int k = 0; k < 5; ++k)
        rows.append(row({{QStringLiteral("id"), QStringLiteral("C%1").arg(k)}}));
    ASSERT_EQ(client.post("/api/desktop/push", {{QStringLiteral("tables"), QJsonObject{{QStringLiteral("ph_customers"), rows}}}})->status,
              200);
    server.setPageSize(2);
    server.setFault(DevServer::Fault::NoCursor, 0, -1);
    auto first = client.get("/api/desktop/changes");
    ASSERT_TRUE(first);
    const QJsonObject page = QJsonDocument::fromJson(QByteArray::fromStdString(first->body)).object();
    EXPECT_TRUE(page.contains(QStringLiteral("cursor"))); // the first page keeps it
    const QByteArray resume = json(page.value(QStringLiteral("next")).toObject());
    httplib::Params params{{"resume", resume.toStdString()}};
    auto later = client.http.Get("/api/desktop/changes", params, {{"Authorization", "Bearer " + client.token}});
    ASSERT_TRUE(later);
    const QJsonObject second = QJsonDocument::fromJson(QByteArray::fromStdString(later->body)).object();
    EXPECT_FALSE(second.contains(QStringLiteral("cursor")));
    EXPECT_EQ(second.value(QStringLiteral("rows")).toObject().value(QStringLiteral("ph_customers")).toArray().size(), 2);
}
