// The development server's router: lifecycle, the HTTP listeners and the dispatch
// of desktop-interface requests to the handler of each area (server_*.cpp).
#include "devserver/dev_server.h"

#include "devserver/dev_db.h"
#include "devserver/server_helpers.h"

#include <QJsonDocument>
#include <QRegularExpression>
#include <chrono>
#include <httplib.h>

namespace desk {

using namespace dev;

// ---------------------------------------------------------------- lifecycle

DevServer::DevServer(const DevServerOptions& options)
    : m_options(options)
    , m_pageSize(options.pageSize)
{
    // All of this runs before a listener exists, so no request can meet a half-filled store.
    openDb();
    publishVersion(QStringLiteral("3.6.0"), QStringLiteral("الإصدار الحالي."));
    if (m_options.demo)
        seedDemo();
}

DevServer::~DevServer()
{
    // Both threads must be joined before the members go: their handlers use this object, and
    // destroying a joinable std::thread ends the process.
    stop();
}

QString DevServer::baseUrl() const
{
    // The port is 0 until start() has succeeded, so the address is only usable after that.
    return QStringLiteral("http://127.0.0.1:%1").arg(m_port);
}

namespace {

// httplib's stop() does nothing until the listening thread has marked itself
// running, and that thread then blocks in accept() for good; so a listener is
// handed out only once it runs, and stopping it right after start still ends.
void waitUntilRunning(const httplib::Server& http)
{
    while (!http.is_running())
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

} // namespace

int DevServer::listen(int port)
{
    // Binding happens on the caller's thread, so a port already taken is reported as an exception
    // here and the real port is known before the thread starts.
    m_http = std::make_unique<httplib::Server>();
    routes(*m_http, true, false);
    int bound = port;
    if (port == 0)
        bound = m_http->bind_to_any_port("127.0.0.1");
    else if (!m_http->bind_to_port("127.0.0.1", port))
        bound = -1;
    // Both ways of binding meet here: port 0 yields the port the system chose, while a failed bind
    // yields -1 and throws.
    if (bound <= 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    // The thread holds a bare pointer, so the server must outlive it; stop() therefore joins
    // before it resets.
    m_thread = std::thread([http = m_http.get()] { http->listen_after_bind(); });
    waitUntilRunning(*m_http);
    return bound;
}

int DevServer::start(int port)
{
    // Clears the flag left by an earlier stop(); otherwise a Delay fault would no longer wait.
    m_stopping = false;
    m_port = listen(port);
    return m_port;
}

int DevServer::startAdmin(int port)
{
    m_admin = std::make_unique<httplib::Server>();
    // This listener gets no /api/desktop/ or /downloads/ routes, just as the main one gets no
    // /admin/ routes.
    routes(*m_admin, false, true);
    int bound = port == 0 ? m_admin->bind_to_any_port("127.0.0.1")
                          : (m_admin->bind_to_port("127.0.0.1", port) ? port : -1);
    if (bound <= 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    m_adminThread = std::thread([http = m_admin.get()] { http->listen_after_bind(); });
    waitUntilRunning(*m_admin);
    m_adminPort = bound;
    return bound;
}

void DevServer::stop()
{
    // Set before the joins so that a request held by a Delay fault leaves its wait early;
    // otherwise the join would last as long as the delay. Each listener is then stopped, joined
    // and released in that order. A second call finds both pointers null.
    m_stopping = true;
    if (m_http) {
        m_http->stop();
        if (m_thread.joinable())
            m_thread.join();
        m_http.reset();
    }
    if (m_admin) {
        m_admin->stop();
        if (m_adminThread.joinable())
            m_adminThread.join();
        m_admin.reset();
    }
}

// ---------------------------------------------------------------- HTTP layer

void DevServer::routes(httplib::Server& http, bool api, bool admin)
{
    // One answer per connection: a stopped listener (refusal fault) leaves no
    // kept-alive connection behind.
    http.set_keep_alive_max_count(1);
    // The limit is 256 MiB, 268435456 bytes; httplib refuses larger bodies itself, before a
    // handler sees them.
    http.set_payload_max_length(256 * 1024 * 1024);
    if (api) {
        auto h = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
        http.Get(R"(/api/desktop/.*)", h);
        http.Post(R"(/api/desktop/.*)", h);
        http.Get(R"(/downloads/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            // Takes the text after the last slash. Only the file name of the current version
            // matches, so a link to an earlier version gets 404.
            const QString name = QString::fromStdString(req.path).section(QLatin1Char('/'), -1);
            if (name != QStringLiteral("Velmora-Pharmacy-%1.exe").arg(m_version)) {
                res.status = 404;
                return;
            }
            res.set_content(m_installer.toStdString(), "application/octet-stream");
        });
    }
    if (admin) {
        // Admin requests do not pass through serve(), so the fault checks made there do not touch
        // them.
        auto h = [this](const httplib::Request& req, httplib::Response& res) { serveAdmin(req, res); };
        http.Get(R"(/admin/.*)", h);
        http.Post(R"(/admin/.*)", h);
    }
}

// Applies armed faults around one request. A delay is waited out and the request goes on;
// ServerError and NotJson answer at once, so the handler never runs and nothing is stored. The
// remaining kinds checked here become a twist, which serveRequest applies after the handler has
// done its work.
void DevServer::serve(const httplib::Request& req, httplib::Response& res)
{
    // The prefix has 13 characters, so "/api/desktop/push" becomes "push".
    const QString path = QString::fromStdString(req.path).mid(int(qstrlen("/api/desktop/")));
    int value = 0;
    // Requests let through before an armed fault takes effect.
    if (passesFault()) {
        serveRequest(req, res, Twist::None);
        return;
    }
    if (takeFault(Fault::Delay, &value)) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(value);
        // Waits in slices of 10 ms so that stop() can cut it short: a delay of 30000 ms ends about
        // 10 ms after the flag is set.
        while (!m_stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (takeFault(Fault::ServerError, &value)) {
        // Only values from 500 up are used as the status: 502 stays 502, while 0 or 404 becomes
        // 503.
        res.status = value >= 500 ? value : 503;
        res.set_content(R"({"message":"Service unavailable"})", "application/json");
        return;
    }
    if (takeFault(Fault::NotJson, &value)) {
        // The status says success while the body is HTML, so a client that checks only the status
        // fails when it parses the JSON.
        res.status = 200;
        res.set_content("<html><body>Bad gateway</body></html>", "text/html");
        return;
    }
    // The request kind is tested before takeFault is called, so a fault meant for pushes or later
    // pages is not taken by an unrelated request.
    const bool push = path == QStringLiteral("push") && req.method == "POST";
    const bool laterPage = path == QStringLiteral("changes") && req.method == "GET" && req.has_param("resume");
    Twist twist = Twist::None;
    if (push && takeFault(Fault::DropPushAnswer, &value))
        twist = Twist::DropAnswer;
    else if (push && takeFault(Fault::EmptyPushAnswer, &value))
        twist = Twist::EmptyAnswer;
    else if (laterPage && takeFault(Fault::NoCursor, &value))
        twist = Twist::NoCursor;
    serveRequest(req, res, twist);
}

void DevServer::serveRequest(const httplib::Request& req, httplib::Response& res, Twist twist)
{
    const QString path = QString::fromStdString(req.path).mid(int(qstrlen("/api/desktop/")));
    QVariantMap query;
    // A parameter given twice keeps its last value, since insert replaces the earlier one.
    for (const auto& [k, v] : req.params)
        query.insert(QString::fromStdString(k), QString::fromStdString(v));
    QString token = QString::fromStdString(req.get_header_value("Authorization"));
    // "Bearer " is 7 characters long. With any other Authorization value, or none, the token comes
    // from X-Device-Token.
    if (token.startsWith(QStringLiteral("Bearer ")))
        token = token.mid(7).trimmed();
    else
        token = QString::fromStdString(req.get_header_value("X-Device-Token")).trimmed();

    Reply reply;
    // Whatever a handler throws becomes a 500 with its message. By then the lock in handle() is
    // released and a handler run through tx() has been rolled back.
    try {
        reply = handle(QString::fromStdString(req.method), path, query, token,
                       QByteArray::fromStdString(req.body));
    } catch (const std::exception& e) {
        reply = fail(500, QString::fromUtf8(e.what()));
    }
    // Comes after handle(), so the work is done whatever the client sees. 1024 bytes are announced
    // but the provider returns false at once, so the transfer breaks off. A handler can ask for
    // the same through reply.drop.
    if (twist == Twist::DropAnswer || reply.drop) {
        // The push is stored; the answer is lost on the way.
        res.set_content_provider(1024, "application/json",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    // Only successful answers are altered; a 400 or 401 reaches the client with its own body.
    if (reply.status >= 200 && reply.status <= 299) {
        if (twist == Twist::EmptyAnswer)
            reply.body = QJsonObject();
        else if (twist == Twist::NoCursor)
            reply.body.remove(QStringLiteral("cursor"));
    }
    res.status = reply.status;
    // A non-empty raw wins and the JSON body is then ignored.
    if (!reply.raw.isEmpty())
        res.set_content(reply.raw.toStdString(),
                        reply.contentType.isEmpty() ? "application/octet-stream" : reply.contentType.toStdString());
    else
        res.set_content(QJsonDocument(reply.body).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json; charset=utf-8");
}

// ---------------------------------------------------------------- dispatch

void DevServer::recordPushes(bool on)
{
    std::lock_guard lock(m_mutex);
    m_recordPushes = on;
    // Cleared when switching off as well as on, so fetch recordedPushes() before calling this
    // again.
    m_pushes.clear();
}

QList<QByteArray> DevServer::recordedPushes()
{
    std::lock_guard lock(m_mutex);
    return m_pushes;
}

DevServer::Reply DevServer::handle(const QString& method, const QString& path, const QVariantMap& query,
                                   const QString& token, const QByteArray& rawBody)
{
    // Held for the whole request, so handlers run one at a time, which the single database
    // connection relies on. The mutex is recursive, so code called from here may lock it again.
    std::lock_guard lock(m_mutex);
    QJsonObject body;
    // An empty POST body is accepted and leaves an empty object; malformed JSON or a top-level
    // array gets 400.
    if (method == QStringLiteral("POST") && !rawBody.trimmed().isEmpty()) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(rawBody, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            return fail(400, QStringLiteral("الطلب غير مفهوم."));
        body = doc.object();
    }
    const bool get = method == QStringLiteral("GET");
    const bool post = method == QStringLiteral("POST");
    // Recorded before the token is checked: a push later refused with 401 is kept, one with
    // unreadable JSON is not.
    if (m_recordPushes && post && path == QStringLiteral("push"))
        m_pushes.append(rawBody);

    // The three routes up to pair answer without a device token.
    if (path == QStringLiteral("contact") && get)
        return answer(200, {{QStringLiteral("whatsapp"), m_options.whatsapp}});
    if (path == QStringLiteral("latest") && get)
        return latest();
    if (path == QStringLiteral("pair") && post)
        return pair(body);

    Auth auth;
    // From here on a valid token is required, so an unknown path without one gets 401 rather than
    // 404.
    if (!authenticate(token, &auth))
        return fail(401, QStringLiteral("انتهى ربط هذا الجهاز."));

    if (path == QStringLiteral("verify") && post)
        return verify(auth, body);
    if (path == QStringLiteral("unpair") && post)
        return unpair(auth);
    // The transaction rolls back only on an exception. A handler that returns an error reply still
    // commits what it wrote before returning.
    if (path == QStringLiteral("push") && post)
        return m_db->tx([&] { return push(auth, body); });
    if (path == QStringLiteral("changes") && get)
        return changes(auth, query);
    if (path == QStringLiteral("notices") && get)
        return notices(auth);
    if (path == QStringLiteral("notices/read") && post)
        return readNotices(auth, body);
    if (path == QStringLiteral("network/warehouses") && get)
        return warehouses(auth);
    if (path == QStringLiteral("network/orders") && get)
        return orders(auth);
    if (path == QStringLiteral("network/orders") && post)
        return m_db->tx([&] { return createOrder(auth, body); });

    // Static, so the patterns are compiled once. The anchors demand the whole path:
    // "network/warehouses/12/catalog" gives id 12, and anything after "catalog" prevents a match.
    static const QRegularExpression wh(QStringLiteral("^network/warehouses/(\\d+)/(catalog|match)$"));
    static const QRegularExpression od(QStringLiteral("^network/orders/(\\d+)/(cancel|receive)$"));
    if (const auto m = wh.match(path); m.hasMatch()) {
        // The pattern admits only digits, so conversion fails only for a number too large for
        // qint64, which gives id 0.
        const qint64 id = m.captured(1).toLongLong();
        if (m.captured(2) == QStringLiteral("catalog") && get)
            return catalog(auth, id, query);
        if (m.captured(2) == QStringLiteral("match") && post)
            return match(auth, id, body);
    }
    if (const auto m = od.match(path); m.hasMatch() && post) {
        const qint64 id = m.captured(1).toLongLong();
        if (m.captured(2) == QStringLiteral("cancel"))
            return m_db->tx([&] { return cancelOrder(auth, id); });
        // The pattern allows just two words, so whatever is not cancel is receive.
        return m_db->tx([&] { return receiveOrder(auth, id); });
    }
    // A known path with the wrong method ends here too: GET on "push" gets 404, not 405.
    return fail(404, {}, {{QStringLiteral("error"), QStringLiteral("not_found")}});
}

} // namespace desk
