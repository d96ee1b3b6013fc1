#include "desk/core/api/api.h"
#include "devserver/dev_server.h"

#include <QCoro/QCoroTask>
#include <QCryptographicHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QTcpServer>
#include <QTcpSocket>
#include <QTest>
#include <QScopeGuard>
#include <gtest/gtest.h>
#include <optional>
#ifdef _WIN32
#  include <winsock2.h>
#  include <ws2tcpip.h>
#else
#  include <arpa/inet.h>
#  include <fcntl.h>
#  include <netinet/in.h>
#  include <sys/socket.h>
#  include <unistd.h>
#endif

namespace {
#ifdef _WIN32
using Socket = SOCKET;
using socklen_t = int;
void closeSocket(qintptr s) { ::closesocket(SOCKET(s)); }
void setNonBlocking(Socket s)
{
    u_long on = 1;
    ::ioctlsocket(s, FIONBIO, &on);
}
#else
using Socket = int;
void closeSocket(qintptr s) { ::close(int(s)); }
void setNonBlocking(Socket s) { ::fcntl(s, F_SETFL, ::fcntl(s, F_GETFL) | O_NONBLOCK); }
#endif
} // namespace

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}

using desk::Api;
using desk::ApiError;

namespace {

const QString kUnreachable = QStringLiteral("لا يوجد اتصال بالإنترنت أو الخادم لا يستجيب.");
const QString kConnectFailed = QStringLiteral("تعذّر الاتصال بالخادم.");

// A bare socket server on loopback: answers every request with a fixed raw
// response, or never answers, and remembers the last request's head.
class RawServer : public QTcpServer
{
public:
    enum Mode { Answer, Silent, NeverRead };

    explicit RawServer(Mode mode, QByteArray response = {})
        : m_mode(mode)
        , m_response(std::move(response))
    {
        listen(QHostAddress::LocalHost, 0);
    }
    ~RawServer() override
    {
        for (qintptr fd : m_unread)
            closeSocket(fd);
    }

    QString base() const { return QStringLiteral("http://127.0.0.1:%1").arg(serverPort()); }
    QByteArray head() const { return m_head; }
    QByteArray header(const QByteArray& name) const
    {
        for (const QByteArray& line : m_head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ":"))
                return line.mid(name.size() + 1).trimmed();
        return {};
    }
    bool hasHeader(const QByteArray& name) const
    {
        for (const QByteArray& line : m_head.split('\n'))
            if (line.toLower().startsWith(name.toLower() + ":"))
                return true;
        return false;
    }

    static QByteArray response(int status, const QByteArray& body, const QByteArray& type = "application/json")
    {
        return "HTTP/1.1 " + QByteArray::number(status) + " X\r\nContent-Type: " + type
             + "\r\nConnection: close\r\nContent-Length: " + QByteArray::number(body.size()) + "\r\n\r\n" + body;
    }

protected:
    void incomingConnection(qintptr fd) override
    {
        if (m_mode == NeverRead) {
            // Nobody reads: the client's send stalls once the kernel buffers fill.
            m_unread.append(fd);
            return;
        }
        auto* socket = new QTcpSocket(this);
        socket->setSocketDescriptor(fd);
        connect(socket, &QTcpSocket::readyRead, socket, [this, socket] {
            m_buffer += socket->readAll();
            const qsizetype end = m_buffer.indexOf("\r\n\r\n");
            if (end < 0)
                return;
            m_head = m_buffer.left(end);
            const qsizetype length = header("Content-Length").toLongLong();
            if (m_buffer.size() < end + 4 + length)
                return;
            m_body = m_buffer.mid(end + 4, length);
            m_buffer.clear();
            if (m_mode == Answer) {
                socket->write(m_response);
                socket->disconnectFromHost();
            }
        });
    }

private:
    Mode m_mode;
    QByteArray m_response;
    QByteArray m_buffer;
    QByteArray m_head;
    QByteArray m_body;
    QList<qintptr> m_unread;
};

Api::Timeouts quick()
{
    return {2000, 300, 300};
}

// Runs a request to its end; the answer or the error.
struct Outcome
{
    std::optional<QJsonObject> body;
    std::optional<ApiError> error;
};

// The error is caught inside a coroutine: QCoro::waitFor never returns when the
// awaited task throws.
QCoro::Task<Outcome> capture(QCoro::Task<QJsonObject> task)
{
    Outcome out;
    try {
        out.body = co_await std::move(task);
    } catch (const ApiError& e) {
        out.error = e;
    }
    co_return out;
}

Outcome run(QCoro::Task<QJsonObject> task)
{
    return QCoro::waitFor(capture(std::move(task)));
}

QJsonObject must(QCoro::Task<QJsonObject> task)
{
    Outcome out = run(std::move(task));
    if (out.error)
        ADD_FAILURE() << "request failed: " << out.error->what();
    return out.body.value_or(QJsonObject());
}

} // namespace

TEST(Api, SendsIdentityHeadersAndTheTokenOnlyWhenSet)
{
    RawServer server(RawServer::Answer, RawServer::response(200, R"({"ok":true})"));
    Api api(server.base(), QString(), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));

    Outcome out = run(api.get(QStringLiteral("contact")));
    ASSERT_TRUE(out.body.has_value());
    EXPECT_TRUE(out.body->value(QStringLiteral("ok")).toBool());
    EXPECT_TRUE(server.head().startsWith("GET /api/desktop/contact HTTP/1.1"));
    EXPECT_EQ(server.header("Accept"), "application/json");
    EXPECT_EQ(server.header("X-Offline-Login"), "local");
    EXPECT_EQ(server.header("X-App-Version"), "Pharmacy 3.6.0");
    EXPECT_EQ(server.header("User-Agent"), "Velmora-Pharmacy/3.6.0 (Windows)");
    EXPECT_FALSE(server.hasHeader("Authorization"));
    EXPECT_FALSE(server.hasHeader("X-Device-Token"));

    api.setToken(QStringLiteral("tok123"));
    out = run(api.post(QStringLiteral("notices/read"), {{QStringLiteral("id"), 7}}));
    ASSERT_TRUE(out.body.has_value());
    EXPECT_TRUE(server.head().startsWith("POST /api/desktop/notices/read HTTP/1.1"));
    EXPECT_EQ(server.header("Authorization"), "Bearer tok123");
    EXPECT_EQ(server.header("X-Device-Token"), "tok123");
    EXPECT_EQ(server.header("X-App-Version"), "Pharmacy 3.6.0");
}

TEST(Api, QueryParametersAreEncoded)
{
    RawServer server(RawServer::Answer, RawServer::response(200, "{}"));
    Api api(server.base() + QStringLiteral("/"), QStringLiteral("t"), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
    run(api.get(QStringLiteral("changes"), {{QStringLiteral("since"), QStringLiteral("12")},
                                            {QStringLiteral("resume"), QStringLiteral(R"({"table":"ph_sales"})")}}));
    const QByteArray line = server.head().split('\r').first();
    EXPECT_TRUE(line.startsWith("GET /api/desktop/changes?")) << line.constData();
    EXPECT_TRUE(line.contains("since=12"));
    EXPECT_TRUE(line.contains("resume=%7B%22table%22:%22ph_sales%22%7D") || line.contains("resume=%7B%22table%22%3A%22ph_sales%22%7D"))
        << line.constData();
}

struct StatusCase
{
    int status;
    QByteArray body;
    QByteArray type;
    bool ok;
    QString message;
    bool offline;
};

class ApiStatus : public ::testing::TestWithParam<StatusCase>
{
};

TEST_P(ApiStatus, MapsTheAnswer)
{
    const StatusCase c = GetParam();
    RawServer server(RawServer::Answer, RawServer::response(c.status, c.body, c.type));
    Api api(server.base(), QStringLiteral("t"), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
    api.setTimeouts(quick());
    const Outcome out = run(api.get(QStringLiteral("notices")));
    if (c.ok) {
        ASSERT_TRUE(out.body.has_value());
        EXPECT_TRUE(out.body->isEmpty() || c.body.startsWith('{'));
        return;
    }
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->status(), c.status);
    EXPECT_EQ(out.error->message(), c.message);
    EXPECT_EQ(QString::fromUtf8(out.error->what()), c.message);
    EXPECT_EQ(out.error->offline(), c.offline);
    if (c.body.startsWith('{'))
        EXPECT_EQ(out.error->body(), QJsonDocument::fromJson(c.body).object());
    else
        EXPECT_TRUE(out.error->body().isEmpty());
}

INSTANTIATE_TEST_SUITE_P(
    Statuses, ApiStatus,
    ::testing::Values(
        StatusCase{200, R"([1,2,3])", "application/json", true, {}, false},
        StatusCase{200, "plain words", "text/plain", true, {}, false},
        StatusCase{204, "", "application/json", true, {}, false},
        StatusCase{401, R"({"message":"ignored"})", "application/json", false,
                   QStringLiteral("انتهى ربط هذا الجهاز. سجّل الدخول من جديد."), false},
        StatusCase{422, R"({"message":"البريد أو كلمة المرور غير صحيحة."})", "application/json", false,
                   QStringLiteral("البريد أو كلمة المرور غير صحيحة."), false},
        StatusCase{422, R"({"message":""})", "application/json", false, QStringLiteral("حدث خطأ (422)."), false},
        StatusCase{422, R"({"message":42})", "application/json", false, QStringLiteral("حدث خطأ (422)."), false},
        // Blanks only would show an empty error.
        StatusCase{422, R"({"message":" \n "})", "application/json", false, QStringLiteral("حدث خطأ (422)."), false},
        StatusCase{422, R"({"reason":"not_member"})", "application/json", false, QStringLiteral("حدث خطأ (422)."), false},
        StatusCase{429, R"({"message":"slow down"})", "application/json", false,
                   QStringLiteral("محاولات كثيرة. انتظر دقيقة ثم حاول مرة أخرى."), false},
        StatusCase{404, "<html>nothing</html>", "text/html", false, QStringLiteral("حدث خطأ (404)."), false},
        StatusCase{302, "", "text/html", false, QStringLiteral("حدث خطأ (302)."), false},
        StatusCase{500, R"({"message":"boom"})", "application/json", false,
                   QStringLiteral("الخادم مشغول حالياً. سنعيد المحاولة تلقائياً."), true},
        StatusCase{503, R"({"message":"maintenance"})", "application/json", false,
                   QStringLiteral("الخادم مشغول حالياً. سنعيد المحاولة تلقائياً."), true}));

TEST(Api, RefusedConnectionIsOffline)
{
    quint16 port = 0;
    {
        QTcpServer probe;
        ASSERT_TRUE(probe.listen(QHostAddress::LocalHost, 0));
        port = probe.serverPort();
    }
    Api api(QStringLiteral("http://127.0.0.1:%1").arg(port), QStringLiteral("t"), QStringLiteral("3.6.0"),
            QStringLiteral("Pharmacy"));
    api.setTimeouts(quick());
    const Outcome out = run(api.post(QStringLiteral("push"), {}));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->message(), kUnreachable);
    EXPECT_EQ(out.error->status(), 0);
    EXPECT_TRUE(out.error->body().isEmpty());
    EXPECT_TRUE(out.error->offline());
}

// A listening socket whose accept queue is full: the kernel drops further
// connection attempts, so connecting never completes.
class FullBacklog
{
public:
    FullBacklog()
    {
        m_listener = ::socket(AF_INET, SOCK_STREAM, 0);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        ::bind(m_listener, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(m_listener, 0);
        socklen_t len = sizeof addr;
        ::getsockname(m_listener, reinterpret_cast<sockaddr*>(&addr), &len);
        m_port = ntohs(addr.sin_port);
        for (int k = 0; k < 2; ++k) {
            const Socket c = ::socket(AF_INET, SOCK_STREAM, 0);
            setNonBlocking(c);
            ::connect(c, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
            m_fillers.append(c);
        }
    }
    ~FullBacklog()
    {
        for (Socket c : m_fillers)
            closeSocket(c);
        closeSocket(m_listener);
    }
    quint16 port() const { return m_port; }

private:
    Socket m_listener {};
    quint16 m_port = 0;
    QList<Socket> m_fillers;
};

TEST(Api, ConnectTimeoutIsOffline)
{
    FullBacklog server;
    Api api(QStringLiteral("http://127.0.0.1:%1").arg(server.port()), QStringLiteral("t"), QStringLiteral("3.6.0"),
            QStringLiteral("Pharmacy"));
    api.setTimeouts({300, 5000, 5000});
    const Outcome out = run(api.post(QStringLiteral("push"), {{QStringLiteral("a"), 1}}));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->message(), kUnreachable);
    EXPECT_EQ(out.error->status(), 0);
    EXPECT_TRUE(out.error->offline());
}

TEST(Api, ReceiveTimeoutGivesTheSameMessageAsARefusal)
{
    RawServer server(RawServer::Silent);
    Api api(server.base(), QStringLiteral("t"), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
    api.setTimeouts(quick());
    const Outcome out = run(api.get(QStringLiteral("changes")));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->message(), kUnreachable);
    EXPECT_EQ(out.error->status(), 0);
    EXPECT_TRUE(out.error->offline());
    EXPECT_TRUE(server.head().startsWith("GET /api/desktop/changes"));
}

TEST(Api, SendTimeoutCannotConnectMessage)
{
    RawServer server(RawServer::NeverRead);
    Api api(server.base(), QStringLiteral("t"), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
    api.setTimeouts(quick());
    // Far more than the loopback socket buffers hold, so the upload stalls.
    const QJsonObject big{{QStringLiteral("blob"), QString(48 * 1024 * 1024, QLatin1Char('x'))}};
    const Outcome out = run(api.post(QStringLiteral("push"), big));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->message(), kConnectFailed);
    EXPECT_EQ(out.error->status(), 0);
    EXPECT_TRUE(out.error->offline());
}

TEST(Api, ConnectionCutAfterTheStatusLineIsATransportFailure)
{
    RawServer server(RawServer::Answer,
                     "HTTP/1.1 200 OK\r\nContent-Type: application/json\r\nContent-Length: 500\r\n\r\n{\"ok\"");
    Api api(server.base(), QStringLiteral("t"), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
    api.setTimeouts(quick());
    const Outcome out = run(api.post(QStringLiteral("push"), {}));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->message(), kUnreachable);
    EXPECT_TRUE(out.error->offline());
}

// What the callers that must tell answers apart see: an empty object is an
// answer, a body that is no JSON object is not; both give an empty object to
// the plain get/post.
TEST(Api, AnAnswerTellsAnEmptyObjectFromNoObject)
{
    struct Case
    {
        const char* name;
        QByteArray body;
        bool isObject;
    };
    const Case cases[] = {
        { "empty object", "{}", true },
        { "object", R"({"a":1})", true },
        { "html page", "<html>portal</html>", false },
        { "list", "[1]", false },
        { "nothing", "", false },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        RawServer server(RawServer::Answer, RawServer::response(200, c.body));
        Api api(server.base(), QStringLiteral("t"), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
        api.setTimeouts(quick());
        std::optional<Api::Answer> answer;
        auto capture = [&]() -> QCoro::Task<void> {
            try {
                answer = co_await api.postAnswer(QStringLiteral("push"));
            } catch (const ApiError&) {
            }
        };
        QCoro::waitFor(capture());
        ASSERT_TRUE(answer.has_value());
        EXPECT_EQ(answer->isObject, c.isObject);
        EXPECT_EQ(answer->raw, c.body);
        EXPECT_EQ(answer->object, QJsonDocument::fromJson(c.body).object());
    }
}

// A linked device's client never sends a request without its token: the
// server would take it for a revoked link.
TEST(Api, SignedOnlyClientWithoutTokenSendsNothing)
{
    RawServer server(RawServer::Answer, RawServer::response(200, "{}"));
    Api api(server.base(), QString(), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
    api.setSignedOnly(true);
    const Outcome out = run(api.get(QStringLiteral("changes")));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->message(), Api::noTokenMessage());
    EXPECT_TRUE(out.error->offline());
    EXPECT_EQ(out.error->status(), 0);
    EXPECT_TRUE(server.head().isEmpty());

    api.setToken(QStringLiteral("tok"));
    EXPECT_FALSE(run(api.get(QStringLiteral("changes"))).error.has_value());
    EXPECT_EQ(server.header("Authorization"), "Bearer tok");
}

// A client the session drops while a request waits: the request ends with an
// error at the next turn of the loop (not inside abandon), later ones at once.
TEST(Api, AbandonedClientEndsItsRequests)
{
    RawServer server(RawServer::Silent);
    Api api(server.base(), QStringLiteral("t"), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
    int idle = 0;
    QObject::connect(&api, &Api::idle, [&] { ++idle; });
    std::optional<Outcome> out;
    auto request = [&]() -> QCoro::Task<void> { out = co_await capture(api.get(QStringLiteral("notices"))); };
    auto waiting = request(); // the closure outlives the suspended coroutine
    ASSERT_TRUE(QTest::qWaitFor([&] { return !server.head().isEmpty(); }, 5000));
    EXPECT_EQ(api.inFlight(), 1);
    api.abandon();
    EXPECT_FALSE(out.has_value()); // nothing resumed inside abandon()
    ASSERT_TRUE(QTest::qWaitFor([&] { return out.has_value(); }, 5000));
    ASSERT_TRUE(out->error.has_value());
    EXPECT_TRUE(out->error->offline());
    EXPECT_EQ(api.inFlight(), 0);
    EXPECT_EQ(idle, 1);
    const Outcome later = run(api.get(QStringLiteral("notices")));
    ASSERT_TRUE(later.error.has_value());
    EXPECT_TRUE(later.error->offline());
}

// Against the development server on an ephemeral loopback port.
class ApiDevServer : public ::testing::Test
{
protected:
    void SetUp() override
    {
        server.start(0);
        const qint64 ws = server.addWorkspace(QStringLiteral("test-ph"), QStringLiteral("صيدلية الاختبار"));
        const qint64 owner = server.addAccount(QStringLiteral("owner@test.example"), QStringLiteral("Owner"),
                                               QStringLiteral("secret-1"));
        server.addMember(ws, owner, QStringLiteral("owner"));
    }

    QString pair(Api& api)
    {
        // The server hashes the password: on a loaded machine that outlasts the quick limits.
        const Api::Timeouts limits = api.timeouts();
        api.setTimeouts({ limits.connectMs, 10'000, 10'000 });
        const auto restore = qScopeGuard([&] { api.setTimeouts(limits); });
        const QJsonObject answer = must(api.post(
            QStringLiteral("pair"), {{QStringLiteral("email"), QStringLiteral(" Owner@Test.example ")},
                                     {QStringLiteral("password"), QStringLiteral("secret-1")},
                                     {QStringLiteral("workspace"), QJsonValue()},
                                     {QStringLiteral("device_name"), QStringLiteral("host — Pharmacy")},
                                     {QStringLiteral("platform"), QStringLiteral("windows-pharmacy")},
                                     {QStringLiteral("app_version"), QStringLiteral("3.6.0")},
                                     {QStringLiteral("local_login"), true},
                                     {QStringLiteral("kind"), QStringLiteral("pharmacy")}}));
        return answer.value(QStringLiteral("token")).toString();
    }

    desk::DevServer server;
};

TEST_F(ApiDevServer, PairThenSignedRequestsThenUnpairGives401)
{
    Api api(server.baseUrl(), QString(), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
    api.setTimeouts(quick());
    const QString token = pair(api);
    ASSERT_FALSE(token.isEmpty());
    api.setToken(token);

    const QJsonObject page = must(api.get(QStringLiteral("changes")));
    EXPECT_EQ(page.value(QStringLiteral("workspace")).toObject().value(QStringLiteral("name")).toString(),
              QStringLiteral("صيدلية الاختبار"));
    must(api.post(QStringLiteral("unpair")));

    const Outcome out = run(api.get(QStringLiteral("notices")));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->status(), 401);
    EXPECT_EQ(out.error->message(), QStringLiteral("انتهى ربط هذا الجهاز. سجّل الدخول من جديد."));
    EXPECT_FALSE(out.error->offline());
}

TEST_F(ApiDevServer, WrongPasswordIs422WithTheServersMessage)
{
    Api api(server.baseUrl(), QString(), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
    const Outcome out = run(api.post(QStringLiteral("pair"), {{QStringLiteral("email"), QStringLiteral("owner@test.example")},
                                                               {QStringLiteral("password"), QStringLiteral("nope")}}));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->status(), 422);
    EXPECT_EQ(out.error->message(), QStringLiteral("البريد أو كلمة المرور غير صحيحة."));
}

TEST_F(ApiDevServer, InjectedFaults)
{
    Api api(server.baseUrl(), QString(), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
    api.setTimeouts(quick());
    api.setToken(pair(api));

    server.setFault(desk::DevServer::Fault::NotJson, 0, 1);
    Outcome out = run(api.get(QStringLiteral("notices")));
    ASSERT_TRUE(out.body.has_value());
    EXPECT_TRUE(out.body->isEmpty());

    server.setFault(desk::DevServer::Fault::ServerError, 502, 1);
    out = run(api.get(QStringLiteral("notices")));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->status(), 502);
    EXPECT_TRUE(out.error->offline());

    server.setFault(desk::DevServer::Fault::Delay, 1500, 1);
    out = run(api.get(QStringLiteral("notices")));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->message(), kUnreachable);

    server.setFault(desk::DevServer::Fault::Refuse);
    out = run(api.get(QStringLiteral("notices")));
    ASSERT_TRUE(out.error.has_value());
    EXPECT_EQ(out.error->message(), kUnreachable);
    server.clearFaults();
    out = run(api.get(QStringLiteral("notices")));
    EXPECT_TRUE(out.body.has_value());
}

TEST_F(ApiDevServer, DroppedPushAnswerIsOfflineButThePushIsStored)
{
    Api api(server.baseUrl(), QString(), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
    api.setTimeouts(quick());
    api.setToken(pair(api));
    const QJsonObject row{{QStringLiteral("id"), QStringLiteral("01JEXP0000000000000000000A")},
                          {QStringLiteral("category"), QStringLiteral("كهرباء")},
                          {QStringLiteral("amount"), 25000},
                          {QStringLiteral("created_at"), QStringLiteral("2026-12-01 10:00:00")},
                          {QStringLiteral("updated_at"), QStringLiteral("2026-12-01 10:00:00")}};
    const QJsonObject body{{QStringLiteral("tables"), QJsonObject{{QStringLiteral("ph_expenses"), QJsonArray{row}}}},
                           {QStringLiteral("children"), QJsonObject()},
                           {QStringLiteral("deletions"), QJsonArray()}};
    // Qt sends a request once more by itself when a reused connection closes before any
    // answer: every send of this push loses its answer.
    server.setFault(desk::DevServer::Fault::DropPushAnswer, 0, 3);
    const Outcome out = run(api.post(QStringLiteral("push"), body));
    server.clearFaults();
    ASSERT_TRUE(out.error.has_value());
    EXPECT_TRUE(out.error->offline());
    const qint64 ws = server.workspaceId(QStringLiteral("test-ph"));
    EXPECT_EQ(server.rowCount(ws, QStringLiteral("ph_expenses")), 1);

    // The device sends it again: accepted, still stored once.
    const QJsonObject again = must(api.post(QStringLiteral("push"), body));
    EXPECT_TRUE(again.value(QStringLiteral("problems")).toArray().isEmpty());
    EXPECT_EQ(server.rowCount(ws, QStringLiteral("ph_expenses")), 1);
}

TEST_F(ApiDevServer, LatestOffersTheInstallerTheServerServes)
{
    server.publishVersion(QStringLiteral("3.7.0"), QStringLiteral("جديد"));
    Api api(server.baseUrl(), QString(), QStringLiteral("3.6.0"), QStringLiteral("Pharmacy"));
    const QJsonObject latest = must(api.get(QStringLiteral("latest")));
    EXPECT_EQ(latest.value(QStringLiteral("version")).toString(), QStringLiteral("3.7.0"));
    const QJsonObject app = latest.value(QStringLiteral("apps")).toObject().value(QStringLiteral("pharmacy")).toObject();
    EXPECT_EQ(app.value(QStringLiteral("size")).toInteger(), server.installer().size());
    EXPECT_EQ(app.value(QStringLiteral("sha256")).toString(),
              QString::fromLatin1(QCryptographicHash::hash(server.installer(), QCryptographicHash::Sha256).toHex()));
    EXPECT_TRUE(app.value(QStringLiteral("url")).toString().startsWith(server.baseUrl() + QStringLiteral("/downloads/")));
}
