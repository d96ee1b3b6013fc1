#include "devserver/dev_server.h"

#include "desk/core/util/money.h"
#include "desk/core/util/ulid.h"
#include "devserver/dev_db.h"

#include <QCryptographicHash>
#include <QDateTime>
#include <QDir>
#include <QJsonDocument>
#include <QPasswordDigestor>
#include <QRandomGenerator>
#include <QRegularExpression>
#include <QtMath>
#include <chrono>
#include <cmath>
#include <httplib.h>

namespace desk {

namespace {

// The synchronised tables of a pharmacy workspace, in push and pull order.
struct TableInfo
{
    QString name;
    QString lineTable;
    QString fk;
    QStringList owned;
};

const QList<TableInfo>& tables()
{
    static const QList<TableInfo> list = {
        {QStringLiteral("ph_suppliers"), {}, {}, {QStringLiteral("linked_workspace_id"), QStringLiteral("balance")}},
        {QStringLiteral("ph_customers"), {}, {},
         {QStringLiteral("linked_workspace_id"), QStringLiteral("balance"), QStringLiteral("rep_id"),
          QStringLiteral("credit_override_until")}},
        {QStringLiteral("ph_items"), {}, {}, {QStringLiteral("stock_units")}},
        {QStringLiteral("ph_batches"), {}, {}, {QStringLiteral("qty_units")}},
        {QStringLiteral("ph_purchases"), QStringLiteral("ph_purchase_lines"), QStringLiteral("purchase_id"), {}},
        {QStringLiteral("ph_sales"), QStringLiteral("ph_sale_lines"), QStringLiteral("sale_id"), {}},
        {QStringLiteral("ph_movements"), {}, {}, {}},
        {QStringLiteral("ph_payments"), {}, {}, {}},
        {QStringLiteral("ph_expenses"), {}, {}, {}},
    };
    return list;
}

const TableInfo* tableInfo(const QString& name)
{
    for (const auto& t : tables())
        if (t.name == name)
            return &t;
    return nullptr;
}

int tableIndex(const QString& name)
{
    for (int k = 0; k < tables().size(); ++k)
        if (tables()[k].name == name)
            return k;
    return -1;
}

const QStringList kAllPermissions = {
    QStringLiteral("discount"), QStringLiteral("credit"), QStringLiteral("returns"), QStringLiteral("till"),
    QStringLiteral("price"), QStringLiteral("items"), QStringLiteral("stock"), QStringLiteral("purchases"),
    QStringLiteral("orders"), QStringLiteral("expenses"), QStringLiteral("reports")};

const QStringList kDefaultPermissions = {QStringLiteral("discount"), QStringLiteral("credit"),
                                         QStringLiteral("returns"), QStringLiteral("till")};

QString nowText()
{
    return QDateTime::currentDateTimeUtc().toString(QStringLiteral("yyyy-MM-dd HH:mm:ss"));
}

QString nowIso()
{
    return QDateTime::currentDateTimeUtc().toString(Qt::ISODate);
}

QString todayText()
{
    return QDate::currentDate().toString(Qt::ISODate);
}

QJsonObject parseObject(const QVariant& text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).object();
}

QJsonArray parseArray(const QVariant& text)
{
    return QJsonDocument::fromJson(text.toString().toUtf8()).array();
}

QString toText(const QJsonObject& o)
{
    return QString::fromUtf8(QJsonDocument(o).toJson(QJsonDocument::Compact));
}

QString toText(const QJsonArray& a)
{
    return QString::fromUtf8(QJsonDocument(a).toJson(QJsonDocument::Compact));
}

// A JSON value as text, whatever its kind (ids may arrive as numbers).
QString textOf(const QJsonValue& v)
{
    if (v.isString())
        return v.toString();
    if (v.isDouble()) {
        const double d = v.toDouble();
        if (d == std::floor(d) && std::abs(d) < 9e15)
            return QString::number(qint64(d));
        return QString::number(d, 'g', 15);
    }
    if (v.isBool())
        return v.toBool() ? QStringLiteral("1") : QStringLiteral("0");
    return {};
}

double numberOf(const QJsonValue& v)
{
    if (v.isDouble())
        return v.toDouble();
    if (v.isString())
        return v.toString().toDouble();
    if (v.isBool())
        return v.toBool() ? 1 : 0;
    return 0;
}

QString tokenHash(const QString& token)
{
    return QString::fromLatin1(QCryptographicHash::hash(token.toUtf8(), QCryptographicHash::Sha256).toHex());
}

QByteArray derive(const QString& password, const QByteArray& salt)
{
    // PBKDF2-HMAC-SHA256; passwords are never stored in clear.
    return QPasswordDigestor::deriveKeyPbkdf2(QCryptographicHash::Sha256, password.toUtf8(), salt, 20000, 32);
}

bool sameBytes(const QByteArray& a, const QByteArray& b)
{
    if (a.size() != b.size())
        return false;
    unsigned char diff = 0;
    for (qsizetype k = 0; k < a.size(); ++k)
        diff |= static_cast<unsigned char>(a[k] ^ b[k]);
    return diff == 0;
}

QString normEmail(const QString& email)
{
    return email.trimmed().toLower();
}

DevServer::Reply answer(int status, const QJsonObject& body)
{
    DevServer::Reply r;
    r.status = status;
    r.body = body;
    return r;
}

DevServer::Reply fail(int status, const QString& message, const QJsonObject& extra = {})
{
    QJsonObject body = extra;
    if (!message.isEmpty())
        body.insert(QStringLiteral("message"), message);
    return answer(status, body);
}

QJsonArray sortedById(const QJsonArray& lines)
{
    QList<QJsonObject> list;
    for (const auto& l : lines)
        list.append(l.toObject());
    std::sort(list.begin(), list.end(), [](const QJsonObject& a, const QJsonObject& b) {
        return textOf(a.value(QStringLiteral("id"))) < textOf(b.value(QStringLiteral("id")));
    });
    QJsonArray out;
    for (const auto& o : list)
        out.append(o);
    return out;
}

double km(double lat1, double lon1, double lat2, double lon2)
{
    const double r = 6371.0;
    const double dlat = qDegreesToRadians(lat2 - lat1);
    const double dlon = qDegreesToRadians(lon2 - lon1);
    const double a = std::sin(dlat / 2) * std::sin(dlat / 2)
                   + std::cos(qDegreesToRadians(lat1)) * std::cos(qDegreesToRadians(lat2))
                         * std::sin(dlon / 2) * std::sin(dlon / 2);
    return r * 2 * std::atan2(std::sqrt(a), std::sqrt(1 - a));
}

const QMap<QString, QString>& statusLabels()
{
    static const QMap<QString, QString> m = {
        {QStringLiteral("sent"), QStringLiteral("أُرسلت")},
        {QStringLiteral("seen"), QStringLiteral("شاهدها المستودع")},
        {QStringLiteral("confirmed"), QStringLiteral("أُكدت")},
        {QStringLiteral("preparing"), QStringLiteral("قيد التجهيز")},
        {QStringLiteral("delivered"), QStringLiteral("في الطريق")},
        {QStringLiteral("received"), QStringLiteral("استُلمت")},
        {QStringLiteral("rejected"), QStringLiteral("رُفضت")},
        {QStringLiteral("cancelled"), QStringLiteral("أُلغيت")},
    };
    return m;
}

} // namespace

// ---------------------------------------------------------------- lifecycle

DevServer::DevServer(const DevServerOptions& options)
    : m_options(options)
    , m_pageSize(options.pageSize)
{
    openDb();
    publishVersion(QStringLiteral("3.6.0"), QStringLiteral("الإصدار الحالي."));
    if (m_options.demo)
        seedDemo();
}

DevServer::~DevServer()
{
    stop();
}

void DevServer::openDb()
{
    QString path = QStringLiteral(":memory:");
    if (!m_options.dataDir.isEmpty()) {
        QDir().mkpath(m_options.dataDir);
        path = QDir(m_options.dataDir).filePath(QStringLiteral("velmora-devserver.db"));
    }
    m_db = std::make_unique<DevDb>(path);
    m_db->exec(QStringLiteral(R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value);
INSERT OR IGNORE INTO meta VALUES('seq', 0);
CREATE TABLE IF NOT EXISTS accounts(id INTEGER PRIMARY KEY, email TEXT UNIQUE, name TEXT, salt BLOB, hash BLOB);
CREATE TABLE IF NOT EXISTS workspaces(id INTEGER PRIMARY KEY, slug TEXT UNIQUE, kind TEXT, profile TEXT,
  account TEXT, order_seq INTEGER DEFAULT 1000);
CREATE TABLE IF NOT EXISTS members(workspace_id INTEGER, account_id INTEGER, role TEXT, permissions TEXT,
  is_active INTEGER, PRIMARY KEY(workspace_id, account_id));
CREATE TABLE IF NOT EXISTS devices(id INTEGER PRIMARY KEY, workspace_id INTEGER, account_id INTEGER, name TEXT,
  platform TEXT, app_version TEXT, token_hash TEXT UNIQUE, created_at TEXT, revoked_at TEXT);
CREATE TABLE IF NOT EXISTS rows(workspace_id INTEGER, tbl TEXT, id TEXT, seq INTEGER, data TEXT,
  PRIMARY KEY(workspace_id, tbl, id));
CREATE INDEX IF NOT EXISTS rows_seq ON rows(workspace_id, tbl, seq);
CREATE INDEX IF NOT EXISTS rows_item ON rows(workspace_id, tbl, json_extract(data, '$.item_id'));
CREATE INDEX IF NOT EXISTS rows_batch ON rows(workspace_id, tbl, json_extract(data, '$.batch_id'));
CREATE INDEX IF NOT EXISTS rows_customer ON rows(workspace_id, tbl, json_extract(data, '$.customer_id'));
CREATE INDEX IF NOT EXISTS rows_supplier ON rows(workspace_id, tbl, json_extract(data, '$.supplier_id'));
CREATE TABLE IF NOT EXISTS lines(workspace_id INTEGER, tbl TEXT, id TEXT, parent_id TEXT, data TEXT,
  PRIMARY KEY(workspace_id, tbl, id));
CREATE INDEX IF NOT EXISTS lines_parent ON lines(workspace_id, tbl, parent_id);
CREATE TABLE IF NOT EXISTS deletions(workspace_id INTEGER, tbl TEXT, row_id TEXT, seq INTEGER);
CREATE INDEX IF NOT EXISTS deletions_seq ON deletions(workspace_id, seq);
CREATE TABLE IF NOT EXISTS drugs(id INTEGER PRIMARY KEY, seq INTEGER, data TEXT);
CREATE INDEX IF NOT EXISTS drugs_seq ON drugs(seq);
CREATE TABLE IF NOT EXISTS notices(id INTEGER PRIMARY KEY, workspace_id INTEGER, kind TEXT, title TEXT,
  body TEXT, at TEXT, read INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS warehouses(id INTEGER PRIMARY KEY, name TEXT, city TEXT, phone TEXT, lat REAL, lon REAL);
CREATE TABLE IF NOT EXISTS products(id INTEGER PRIMARY KEY, warehouse_id INTEGER, drug_id INTEGER, data TEXT);
CREATE TABLE IF NOT EXISTS orders(id INTEGER PRIMARY KEY, workspace_id INTEGER, warehouse_id INTEGER,
  number INTEGER, status TEXT, note TEXT, reply TEXT, driver_name TEXT, driver_phone TEXT, lines TEXT,
  total REAL, events TEXT, created_at TEXT, purchase_id TEXT);
CREATE TABLE IF NOT EXISTS rates(currency TEXT PRIMARY KEY, rate REAL, at TEXT);
)"));
}

QString DevServer::baseUrl() const
{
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
    m_http = std::make_unique<httplib::Server>();
    routes(*m_http, true, false);
    int bound = port;
    if (port == 0)
        bound = m_http->bind_to_any_port("127.0.0.1");
    else if (!m_http->bind_to_port("127.0.0.1", port))
        bound = -1;
    if (bound <= 0)
        throw std::runtime_error("cannot listen on 127.0.0.1:" + std::to_string(port));
    m_thread = std::thread([http = m_http.get()] { http->listen_after_bind(); });
    waitUntilRunning(*m_http);
    return bound;
}

int DevServer::start(int port)
{
    m_stopping = false;
    m_port = listen(port);
    return m_port;
}

int DevServer::startAdmin(int port)
{
    m_admin = std::make_unique<httplib::Server>();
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
    http.set_payload_max_length(256 * 1024 * 1024);
    if (api) {
        auto h = [this](const httplib::Request& req, httplib::Response& res) { serve(req, res); };
        http.Get(R"(/api/desktop/.*)", h);
        http.Post(R"(/api/desktop/.*)", h);
        http.Get(R"(/downloads/.*)", [this](const httplib::Request& req, httplib::Response& res) {
            std::lock_guard lock(m_mutex);
            const QString name = QString::fromStdString(req.path).section(QLatin1Char('/'), -1);
            if (name != QStringLiteral("Velmora-Pharmacy-%1.exe").arg(m_version)) {
                res.status = 404;
                return;
            }
            res.set_content(m_installer.toStdString(), "application/octet-stream");
        });
    }
    if (admin) {
        auto h = [this](const httplib::Request& req, httplib::Response& res) { serveAdmin(req, res); };
        http.Get(R"(/admin/.*)", h);
        http.Post(R"(/admin/.*)", h);
    }
}

bool DevServer::takeFault(Fault fault, int* value)
{
    std::lock_guard lock(m_faultMutex);
    if (m_fault != fault || m_faultCount == 0)
        return false;
    if (m_faultCount > 0 && --m_faultCount == 0) {
        *value = m_faultValue;
        m_fault = Fault::None;
        return true;
    }
    *value = m_faultValue;
    return true;
}

bool DevServer::passesFault()
{
    std::lock_guard lock(m_faultMutex);
    if (m_faultAfter <= 0)
        return false;
    --m_faultAfter;
    return true;
}

void DevServer::serve(const httplib::Request& req, httplib::Response& res)
{
    const QString path = QString::fromStdString(req.path).mid(int(qstrlen("/api/desktop/")));
    int value = 0;
    // Requests let through before an armed fault takes effect.
    if (passesFault()) {
        serveRequest(req, res, Twist::None);
        return;
    }
    if (takeFault(Fault::Delay, &value)) {
        const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(value);
        while (!m_stopping && std::chrono::steady_clock::now() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    if (takeFault(Fault::ServerError, &value)) {
        res.status = value >= 500 ? value : 503;
        res.set_content(R"({"message":"Service unavailable"})", "application/json");
        return;
    }
    if (takeFault(Fault::NotJson, &value)) {
        res.status = 200;
        res.set_content("<html><body>Bad gateway</body></html>", "text/html");
        return;
    }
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
    for (const auto& [k, v] : req.params)
        query.insert(QString::fromStdString(k), QString::fromStdString(v));
    QString token = QString::fromStdString(req.get_header_value("Authorization"));
    if (token.startsWith(QStringLiteral("Bearer ")))
        token = token.mid(7).trimmed();
    else
        token = QString::fromStdString(req.get_header_value("X-Device-Token")).trimmed();

    Reply reply;
    try {
        reply = handle(QString::fromStdString(req.method), path, query, token,
                       QByteArray::fromStdString(req.body));
    } catch (const std::exception& e) {
        reply = fail(500, QString::fromUtf8(e.what()));
    }
    if (twist == Twist::DropAnswer || reply.drop) {
        // The push is stored; the answer is lost on the way.
        res.set_content_provider(1024, "application/json",
                                 [](size_t, size_t, httplib::DataSink&) { return false; });
        return;
    }
    if (reply.status >= 200 && reply.status <= 299) {
        if (twist == Twist::EmptyAnswer)
            reply.body = QJsonObject();
        else if (twist == Twist::NoCursor)
            reply.body.remove(QStringLiteral("cursor"));
    }
    res.status = reply.status;
    if (!reply.raw.isEmpty())
        res.set_content(reply.raw.toStdString(),
                        reply.contentType.isEmpty() ? "application/octet-stream" : reply.contentType.toStdString());
    else
        res.set_content(QJsonDocument(reply.body).toJson(QJsonDocument::Compact).toStdString(),
                        "application/json; charset=utf-8");
}

void DevServer::serveAdmin(const httplib::Request& req, httplib::Response& res)
{
    if (req.remote_addr != "127.0.0.1" && req.remote_addr != "::1") {
        res.status = 403;
        return;
    }
    const QString path = QString::fromStdString(req.path).mid(int(qstrlen("/admin/")));
    const QJsonObject body = QJsonDocument::fromJson(QByteArray::fromStdString(req.body)).object();
    QJsonObject out;
    int status = 200;
    try {
        static const QRegularExpression advance(QStringLiteral("^orders/(\\d+)/advance$"));
        const auto m = advance.match(path);
        if (m.hasMatch()) {
            out = advanceOrder(m.captured(1).toLongLong(), body.value(QStringLiteral("status")).toString(),
                               body.value(QStringLiteral("reply")).toString());
        } else if (path == QStringLiteral("notices")) {
            qint64 ws = workspaceId(body.value(QStringLiteral("workspace")).toString());
            if (!ws)
                ws = body.value(QStringLiteral("workspace_id")).toInteger();
            if (!ws)
                ws = workspaceId(QStringLiteral("al-shifa"));
            out.insert(QStringLiteral("id"),
                       addNotice(ws, body.value(QStringLiteral("title")).toString(),
                                 body.value(QStringLiteral("body")).toString(),
                                 body.value(QStringLiteral("kind")).toString(QStringLiteral("offer"))));
        } else if (path == QStringLiteral("publish")) {
            publishVersion(body.value(QStringLiteral("version")).toString(),
                           body.value(QStringLiteral("notes")).toString());
            out.insert(QStringLiteral("version"), body.value(QStringLiteral("version")));
        } else if (path == QStringLiteral("faults")) {
            static const QMap<QString, Fault> names = {
                {QStringLiteral("none"), Fault::None},        {QStringLiteral("refuse"), Fault::Refuse},
                {QStringLiteral("delay"), Fault::Delay},      {QStringLiteral("error"), Fault::ServerError},
                {QStringLiteral("drop_push"), Fault::DropPushAnswer}, {QStringLiteral("not_json"), Fault::NotJson},
                {QStringLiteral("empty_push"), Fault::EmptyPushAnswer}, {QStringLiteral("no_cursor"), Fault::NoCursor}};
            const QString name = body.value(QStringLiteral("fault")).toString(QStringLiteral("none"));
            if (!names.contains(name)) {
                status = 422;
                out.insert(QStringLiteral("message"), QStringLiteral("unknown fault"));
            } else if (names.value(name) == Fault::None) {
                clearFaults();
            } else {
                setFault(names.value(name), body.value(QStringLiteral("value")).toInt(),
                         body.value(QStringLiteral("count")).toInt(-1), body.value(QStringLiteral("after")).toInt(0));
            }
        } else if (path == QStringLiteral("state")) {
            out.insert(QStringLiteral("seq"), currentSeq());
            out.insert(QStringLiteral("port"), m_port);
            out.insert(QStringLiteral("version"), m_version);
        } else {
            status = 404;
        }
    } catch (const std::exception& e) {
        status = 422;
        out.insert(QStringLiteral("message"), QString::fromUtf8(e.what()));
    }
    res.status = status;
    res.set_content(QJsonDocument(out).toJson(QJsonDocument::Compact).toStdString(), "application/json");
}

void DevServer::setFault(Fault fault, int value, int count, int after)
{
    if (fault == Fault::Refuse) {
        // Closing the listener makes the port refuse connections.
        clearFaults();
        if (m_http) {
            m_http->stop();
            if (m_thread.joinable())
                m_thread.join();
            m_http.reset();
        }
        std::lock_guard lock(m_faultMutex);
        m_fault = Fault::Refuse;
        return;
    }
    std::lock_guard lock(m_faultMutex);
    m_fault = fault;
    m_faultValue = value;
    m_faultCount = count;
    m_faultAfter = std::max(0, after);
}

void DevServer::clearFaults()
{
    bool relisten = false;
    {
        std::lock_guard lock(m_faultMutex);
        relisten = m_fault == Fault::Refuse;
        m_fault = Fault::None;
        m_faultValue = 0;
        m_faultCount = -1;
        m_faultAfter = 0;
    }
    if (relisten && !m_http && m_port > 0)
        listen(m_port);
}

// ---------------------------------------------------------------- dispatch

DevServer::Reply DevServer::handle(const QString& method, const QString& path, const QVariantMap& query,
                                   const QString& token, const QByteArray& rawBody)
{
    std::lock_guard lock(m_mutex);
    QJsonObject body;
    if (method == QStringLiteral("POST") && !rawBody.trimmed().isEmpty()) {
        QJsonParseError err;
        const QJsonDocument doc = QJsonDocument::fromJson(rawBody, &err);
        if (err.error != QJsonParseError::NoError || !doc.isObject())
            return fail(400, QStringLiteral("الطلب غير مفهوم."));
        body = doc.object();
    }
    const bool get = method == QStringLiteral("GET");
    const bool post = method == QStringLiteral("POST");

    if (path == QStringLiteral("contact") && get)
        return answer(200, {{QStringLiteral("whatsapp"), m_options.whatsapp}});
    if (path == QStringLiteral("latest") && get)
        return latest();
    if (path == QStringLiteral("pair") && post)
        return pair(body);

    Auth auth;
    if (!authenticate(token, &auth))
        return fail(401, QStringLiteral("انتهى ربط هذا الجهاز."));

    if (path == QStringLiteral("verify") && post)
        return verify(auth, body);
    if (path == QStringLiteral("unpair") && post)
        return unpair(auth);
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

    static const QRegularExpression wh(QStringLiteral("^network/warehouses/(\\d+)/(catalog|match)$"));
    static const QRegularExpression od(QStringLiteral("^network/orders/(\\d+)/(cancel|receive)$"));
    if (const auto m = wh.match(path); m.hasMatch()) {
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
        return m_db->tx([&] { return receiveOrder(auth, id); });
    }
    return fail(404, {}, {{QStringLiteral("error"), QStringLiteral("not_found")}});
}

// ---------------------------------------------------------------- accounts

qint64 DevServer::addAccount(const QString& email, const QString& name, const QString& password)
{
    std::lock_guard lock(m_mutex);
    QByteArray salt(16, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(salt.data()), 4);
    const QByteArray hash = derive(password, salt);
    const QVariant existing = m_db->value(QStringLiteral("SELECT id FROM accounts WHERE email = ?"),
                                          {normEmail(email)});
    if (existing.isValid()) {
        m_db->exec(QStringLiteral("UPDATE accounts SET name = ?, salt = ?, hash = ? WHERE id = ?"),
                   {name, salt, hash, existing});
        return existing.toLongLong();
    }
    m_db->exec(QStringLiteral("INSERT INTO accounts(email, name, salt, hash) VALUES(?, ?, ?, ?)"),
               {normEmail(email), name, salt, hash});
    return m_db->lastId();
}

qint64 DevServer::accountId(const QString& email)
{
    std::lock_guard lock(m_mutex);
    return m_db->value(QStringLiteral("SELECT id FROM accounts WHERE email = ?"), {normEmail(email)}).toLongLong();
}

qint64 DevServer::workspaceId(const QString& slug)
{
    std::lock_guard lock(m_mutex);
    return m_db->value(QStringLiteral("SELECT id FROM workspaces WHERE slug = ?"), {slug}).toLongLong();
}

qint64 DevServer::addWorkspace(const QString& slug, const QString& name, const QString& currency,
                               const QJsonObject& account)
{
    std::lock_guard lock(m_mutex);
    const qint64 existing = workspaceId(slug);
    QJsonObject profile{{QStringLiteral("name"), name}, {QStringLiteral("currency"), currency}};
    if (existing) {
        QJsonObject old = parseObject(m_db->value(QStringLiteral("SELECT profile FROM workspaces WHERE id = ?"),
                                                  {existing}));
        for (auto it = profile.begin(); it != profile.end(); ++it)
            old.insert(it.key(), it.value());
        m_db->exec(QStringLiteral("UPDATE workspaces SET profile = ?, account = ? WHERE id = ?"),
                   {toText(old), toText(account), existing});
        return existing;
    }
    m_db->exec(QStringLiteral("INSERT INTO workspaces(slug, kind, profile, account) VALUES(?, 'pharmacy', ?, ?)"),
               {slug, toText(profile), toText(account)});
    return m_db->lastId();
}

void DevServer::addMember(qint64 workspace, qint64 account, const QString& role, const QStringList& permissions,
                          bool active)
{
    std::lock_guard lock(m_mutex);
    QStringList perms = permissions;
    if (perms.isEmpty())
        perms = (role == QStringLiteral("owner") || role == QStringLiteral("manager")) ? kAllPermissions
                                                                                     : kDefaultPermissions;
    m_db->exec(QStringLiteral("INSERT OR REPLACE INTO members VALUES(?, ?, ?, ?, ?)"),
               {workspace, account, role, toText(QJsonArray::fromStringList(perms)), active ? 1 : 0});
    // Member changes travel with the context of the next page; a new sequence
    // number makes a waiting pull notice them.
    nextSeq();
}

void DevServer::setMemberActive(qint64 workspace, qint64 account, bool active)
{
    std::lock_guard lock(m_mutex);
    m_db->exec(QStringLiteral("UPDATE members SET is_active = ? WHERE workspace_id = ? AND account_id = ?"),
               {active ? 1 : 0, workspace, account});
    nextSeq();
}

bool DevServer::checkPassword(qint64 account, const QString& password)
{
    const QVariantMap a = m_db->row(QStringLiteral("SELECT salt, hash FROM accounts WHERE id = ?"), {account});
    if (a.isEmpty())
        return false;
    return sameBytes(derive(password, a.value(QStringLiteral("salt")).toByteArray()),
                     a.value(QStringLiteral("hash")).toByteArray());
}

// Wrong passwords: ten within ten minutes for one e-mail answer 429 for a while.
bool DevServer::throttled(const QString& email)
{
    const qint64 now = QDateTime::currentSecsSinceEpoch();
    auto& list = m_failures[normEmail(email)];
    list.erase(std::remove_if(list.begin(), list.end(), [now](qint64 t) { return now - t > 600; }), list.end());
    return list.size() >= 10;
}

void DevServer::countFailure(const QString& email)
{
    m_failures[normEmail(email)].append(QDateTime::currentSecsSinceEpoch());
}

bool DevServer::authenticate(const QString& token, Auth* auth)
{
    if (token.isEmpty())
        return false;
    const QVariantMap d = m_db->row(
        QStringLiteral("SELECT id, workspace_id, account_id FROM devices WHERE token_hash = ? AND revoked_at IS NULL"),
        {tokenHash(token)});
    if (d.isEmpty())
        return false;
    auth->device = d.value(QStringLiteral("id")).toLongLong();
    auth->workspace = d.value(QStringLiteral("workspace_id")).toLongLong();
    auth->account = d.value(QStringLiteral("account_id")).toLongLong();
    return true;
}

QJsonObject DevServer::userJson(qint64 account)
{
    const QVariantMap a = m_db->row(QStringLiteral("SELECT id, email, name FROM accounts WHERE id = ?"), {account});
    return {{QStringLiteral("id"), a.value(QStringLiteral("id")).toLongLong()},
            {QStringLiteral("email"), a.value(QStringLiteral("email")).toString()},
            {QStringLiteral("name"), a.value(QStringLiteral("name")).toString()}};
}

QJsonObject DevServer::workspaceJson(qint64 ws)
{
    const QVariantMap w = m_db->row(QStringLiteral("SELECT * FROM workspaces WHERE id = ?"), {ws});
    QJsonObject o = parseObject(w.value(QStringLiteral("profile")));
    o.insert(QStringLiteral("id"), ws);
    o.insert(QStringLiteral("slug"), w.value(QStringLiteral("slug")).toString());
    o.insert(QStringLiteral("kind"), w.value(QStringLiteral("kind")).toString());
    return o;
}

QJsonObject DevServer::accountJson(qint64 ws)
{
    return parseObject(m_db->value(QStringLiteral("SELECT account FROM workspaces WHERE id = ?"), {ws}));
}

QJsonArray DevServer::membersJson(qint64 ws)
{
    QJsonArray out;
    const auto rows = m_db->rows(QStringLiteral(
        "SELECT a.id, a.name, a.email, m.role, m.permissions, m.is_active FROM members m "
        "JOIN accounts a ON a.id = m.account_id WHERE m.workspace_id = ? ORDER BY a.id"), {ws});
    for (const auto& r : rows)
        out.append(QJsonObject{{QStringLiteral("id"), r.value(QStringLiteral("id")).toLongLong()},
                               {QStringLiteral("name"), r.value(QStringLiteral("name")).toString()},
                               {QStringLiteral("email"), r.value(QStringLiteral("email")).toString()},
                               {QStringLiteral("role"), r.value(QStringLiteral("role")).toString()},
                               {QStringLiteral("permissions"), parseArray(r.value(QStringLiteral("permissions")))},
                               {QStringLiteral("is_active"), r.value(QStringLiteral("is_active")).toLongLong() != 0}});
    return out;
}

DevServer::Reply DevServer::pair(const QJsonObject& body)
{
    const QString email = normEmail(body.value(QStringLiteral("email")).toString());
    const QString password = body.value(QStringLiteral("password")).toString();
    const QString kind = body.value(QStringLiteral("kind")).toString(QStringLiteral("pharmacy"));
    if (throttled(email))
        return fail(429, {});
    const qint64 account = m_db->value(QStringLiteral("SELECT id FROM accounts WHERE email = ?"), {email}).toLongLong();
    if (!account || !checkPassword(account, password)) {
        countFailure(email);
        return fail(422, QStringLiteral("البريد أو كلمة المرور غير صحيحة."),
                    {{QStringLiteral("reason"), QStringLiteral("invalid")}});
    }
    const auto memberships = m_db->rows(QStringLiteral(
        "SELECT w.id, w.slug, w.profile FROM members m JOIN workspaces w ON w.id = m.workspace_id "
        "WHERE m.account_id = ? AND m.is_active = 1 AND w.kind = ? ORDER BY w.id"), {account, kind});
    if (memberships.isEmpty())
        return fail(422, QStringLiteral("هذا الحساب لا يتبع أي صيدلية."),
                    {{QStringLiteral("reason"), QStringLiteral("not_member")}});
    qint64 ws = 0;
    const QString choice = textOf(body.value(QStringLiteral("workspace")));
    if (!choice.isEmpty()) {
        for (const auto& m : memberships)
            if (m.value(QStringLiteral("slug")).toString() == choice
                || m.value(QStringLiteral("id")).toString() == choice)
                ws = m.value(QStringLiteral("id")).toLongLong();
        if (!ws)
            return fail(422, QStringLiteral("هذا الحساب لا يتبع هذه الصيدلية."),
                        {{QStringLiteral("reason"), QStringLiteral("not_member")}});
    } else if (memberships.size() > 1) {
        QJsonArray list;
        for (const auto& m : memberships)
            list.append(QJsonObject{{QStringLiteral("id"), m.value(QStringLiteral("id")).toLongLong()},
                                    {QStringLiteral("slug"), m.value(QStringLiteral("slug")).toString()},
                                    {QStringLiteral("name"),
                                     parseObject(m.value(QStringLiteral("profile"))).value(QStringLiteral("name"))}});
        return fail(409, QStringLiteral("اختر الصيدلية."), {{QStringLiteral("pharmacies"), list}});
    } else {
        ws = memberships.first().value(QStringLiteral("id")).toLongLong();
    }
    QByteArray raw(32, Qt::Uninitialized);
    QRandomGenerator::system()->fillRange(reinterpret_cast<quint32*>(raw.data()), 8);
    const QString token = QString::fromLatin1(raw.toBase64(QByteArray::Base64UrlEncoding | QByteArray::OmitTrailingEquals));
    m_db->exec(QStringLiteral("INSERT INTO devices(workspace_id, account_id, name, platform, app_version, token_hash, "
                              "created_at) VALUES(?, ?, ?, ?, ?, ?, ?)"),
               {ws, account, body.value(QStringLiteral("device_name")).toString(),
                body.value(QStringLiteral("platform")).toString(), body.value(QStringLiteral("app_version")).toString(),
                tokenHash(token), nowText()});
    const qint64 device = m_db->lastId();
    return answer(200, {{QStringLiteral("token"), token},
                        {QStringLiteral("device_id"), device},
                        {QStringLiteral("workspace"), workspaceJson(ws)},
                        {QStringLiteral("user"), userJson(account)}});
}

DevServer::Reply DevServer::verify(const Auth& auth, const QJsonObject& body)
{
    const QString email = normEmail(body.value(QStringLiteral("email")).toString());
    if (throttled(email))
        return fail(429, {});
    const qint64 account = m_db->value(QStringLiteral("SELECT id FROM accounts WHERE email = ?"), {email}).toLongLong();
    if (!account || !checkPassword(account, body.value(QStringLiteral("password")).toString())) {
        countFailure(email);
        return fail(422, QStringLiteral("البريد أو كلمة المرور غير صحيحة."),
                    {{QStringLiteral("reason"), QStringLiteral("invalid")}});
    }
    const QVariantMap m = m_db->row(
        QStringLiteral("SELECT role, permissions FROM members WHERE workspace_id = ? AND account_id = ? AND is_active = 1"),
        {auth.workspace, account});
    if (m.isEmpty())
        return fail(422, QStringLiteral("هذا الحساب لا يتبع هذه الصيدلية."),
                    {{QStringLiteral("reason"), QStringLiteral("not_member")}});
    return answer(200, {{QStringLiteral("user"), userJson(account)},
                        {QStringLiteral("role"), m.value(QStringLiteral("role")).toString()},
                        {QStringLiteral("permissions"), parseArray(m.value(QStringLiteral("permissions")))}});
}

DevServer::Reply DevServer::unpair(const Auth& auth)
{
    m_db->exec(QStringLiteral("UPDATE devices SET revoked_at = ? WHERE id = ?"), {nowText(), auth.device});
    return answer(200, {{QStringLiteral("ok"), true}});
}

// ---------------------------------------------------------------- rows

qint64 DevServer::nextSeq()
{
    m_db->exec(QStringLiteral("UPDATE meta SET value = value + 1 WHERE key = 'seq'"));
    return m_db->value(QStringLiteral("SELECT value FROM meta WHERE key = 'seq'")).toLongLong();
}

qint64 DevServer::currentSeq()
{
    std::lock_guard lock(m_mutex);
    return m_db->value(QStringLiteral("SELECT value FROM meta WHERE key = 'seq'")).toLongLong();
}

QJsonObject DevServer::getRow(qint64 ws, const QString& table, const QString& id)
{
    return parseObject(m_db->value(QStringLiteral("SELECT data FROM rows WHERE workspace_id = ? AND tbl = ? AND id = ?"),
                                   {ws, table, id}));
}

void DevServer::putRow(qint64 ws, const QString& table, const QJsonObject& row)
{
    m_db->exec(QStringLiteral("INSERT OR REPLACE INTO rows(workspace_id, tbl, id, seq, data) VALUES(?, ?, ?, ?, ?)"),
               {ws, table, textOf(row.value(QStringLiteral("id"))), nextSeq(), toText(row)});
}

void DevServer::putLines(qint64 ws, const QString& lineTable, const QString& parentId, const QJsonArray& lines)
{
    m_db->exec(QStringLiteral("DELETE FROM lines WHERE workspace_id = ? AND tbl = ? AND parent_id = ?"),
               {ws, lineTable, parentId});
    for (const auto& l : lines)
        m_db->exec(QStringLiteral("INSERT OR REPLACE INTO lines(workspace_id, tbl, id, parent_id, data) VALUES(?, ?, ?, ?, ?)"),
                   {ws, lineTable, textOf(l.toObject().value(QStringLiteral("id"))), parentId, toText(l.toObject())});
}

QJsonObject DevServer::storedRow(qint64 workspace, const QString& table, const QString& id)
{
    std::lock_guard lock(m_mutex);
    return getRow(workspace, table, id);
}

int DevServer::rowCount(qint64 workspace, const QString& table)
{
    std::lock_guard lock(m_mutex);
    if (table.endsWith(QStringLiteral("_lines")))
        return m_db->value(QStringLiteral("SELECT COUNT(*) FROM lines WHERE workspace_id = ? AND tbl = ?"),
                           {workspace, table}).toInt();
    return m_db->value(QStringLiteral("SELECT COUNT(*) FROM rows WHERE workspace_id = ? AND tbl = ?"),
                       {workspace, table}).toInt();
}

QJsonArray DevServer::storedLines(qint64 workspace, const QString& lineTable, const QString& parentId)
{
    std::lock_guard lock(m_mutex);
    QJsonArray out;
    for (const auto& r : m_db->rows(QStringLiteral("SELECT data FROM lines INDEXED BY lines_parent WHERE workspace_id = ? AND tbl = ? AND "
                                                   "parent_id = ? ORDER BY id"), {workspace, lineTable, parentId}))
        out.append(parseObject(r.value(QStringLiteral("data"))));
    return out;
}

QString DevServer::currencyOf(qint64 ws)
{
    return workspaceJson(ws).value(QStringLiteral("currency")).toString(QStringLiteral("SYP"));
}

void DevServer::setComputed(qint64 ws, const QString& table, const QString& id, const QString& column, double value)
{
    QJsonObject row = getRow(ws, table, id);
    if (row.isEmpty())
        return;
    const QJsonValue old = row.value(column);
    if (old.isDouble() && old.toDouble() == value)
        return;
    row.insert(column, value);
    putRow(ws, table, row);
}

// Stock figures are sums over the movement ledger, as on the devices.
void DevServer::recomputeBatch(qint64 ws, const QString& id)
{
    if (id.isEmpty())
        return;
    const double q = m_db->value(QStringLiteral(
        "SELECT COALESCE(SUM(json_extract(data, '$.qty_units')), 0) FROM rows WHERE workspace_id = ? "
        "AND tbl = 'ph_movements' AND json_extract(data, '$.batch_id') = ?"), {ws, id}).toDouble();
    setComputed(ws, QStringLiteral("ph_batches"), id, QStringLiteral("qty_units"), double(std::llround(q)));
}

void DevServer::recomputeItem(qint64 ws, const QString& id)
{
    if (id.isEmpty())
        return;
    const double q = m_db->value(QStringLiteral(
        "SELECT COALESCE(SUM(json_extract(data, '$.qty_units')), 0) FROM rows WHERE workspace_id = ? "
        "AND tbl = 'ph_movements' AND json_extract(data, '$.item_id') = ?"), {ws, id}).toDouble();
    setComputed(ws, QStringLiteral("ph_items"), id, QStringLiteral("stock_units"), double(std::llround(q)));
}

namespace {
double roundMoney(double x, int decimals)
{
    const double f = std::pow(10.0, decimals);
    const double v = std::abs(x) * f;
    double r = std::floor(v + 0.5 + 1e-9);
    return std::copysign(r / f, x) + 0.0;
}
} // namespace

// Balances follow the same formulas as the program: each sale's open amount
// counts at least 0, payments in full; a supplier's invoices net of discount
// and payment, minus payments.
void DevServer::recomputeCustomer(qint64 ws, const QString& id)
{
    if (id.isEmpty())
        return;
    const double debt = m_db->value(QStringLiteral(
        "SELECT COALESCE(SUM(MAX(0, json_extract(data, '$.total') - json_extract(data, '$.paid') "
        "- COALESCE(json_extract(data, '$.returned'), 0))), 0) FROM rows WHERE workspace_id = ? "
        "AND tbl = 'ph_sales' AND json_extract(data, '$.customer_id') = ?"), {ws, id}).toDouble();
    const double paid = m_db->value(QStringLiteral(
        "SELECT COALESCE(SUM(json_extract(data, '$.amount')), 0) FROM rows WHERE workspace_id = ? "
        "AND tbl = 'ph_payments' AND json_extract(data, '$.customer_id') = ?"), {ws, id}).toDouble();
    setComputed(ws, QStringLiteral("ph_customers"), id, QStringLiteral("balance"),
                roundMoney(debt - paid, Money::decimals(currencyOf(ws))));
}

void DevServer::recomputeSupplier(qint64 ws, const QString& id)
{
    if (id.isEmpty())
        return;
    const double owed = m_db->value(QStringLiteral(
        "SELECT COALESCE(SUM(json_extract(data, '$.total') - COALESCE(json_extract(data, '$.discount'), 0) "
        "- COALESCE(json_extract(data, '$.paid'), 0)), 0) FROM rows WHERE workspace_id = ? "
        "AND tbl = 'ph_purchases' AND json_extract(data, '$.supplier_id') = ?"), {ws, id}).toDouble();
    const double paid = m_db->value(QStringLiteral(
        "SELECT COALESCE(SUM(json_extract(data, '$.amount')), 0) FROM rows WHERE workspace_id = ? "
        "AND tbl = 'ph_payments' AND json_extract(data, '$.supplier_id') = ?"), {ws, id}).toDouble();
    setComputed(ws, QStringLiteral("ph_suppliers"), id, QStringLiteral("balance"),
                roundMoney(owed - paid, Money::decimals(currencyOf(ws))));
}

// ---------------------------------------------------------------- push

DevServer::Reply DevServer::push(const Auth& auth, const QJsonObject& body)
{
    const qint64 ws = auth.workspace;
    const QJsonObject tablesIn = body.value(QStringLiteral("tables")).toObject();
    const QJsonObject childrenIn = body.value(QStringLiteral("children")).toObject();
    QJsonArray problems;
    int stored = 0;

    // Who may write what: owners and managers everything, others their list.
    QMap<QString, QPair<QString, QStringList>> members;
    for (const auto& m : membersJson(ws)) {
        const QJsonObject o = m.toObject();
        QStringList perms;
        for (const auto& p : o.value(QStringLiteral("permissions")).toArray())
            perms.append(p.toString());
        if (o.value(QStringLiteral("is_active")).toBool())
            members.insert(textOf(o.value(QStringLiteral("id"))), {o.value(QStringLiteral("role")).toString(), perms});
    }
    auto allowed = [&](const QString& table, const QJsonObject& row) {
        QString need;
        if (table == QStringLiteral("ph_expenses"))
            need = QStringLiteral("expenses");
        else if (table == QStringLiteral("ph_purchases"))
            need = QStringLiteral("purchases");
        else if (table == QStringLiteral("ph_payments"))
            need = textOf(row.value(QStringLiteral("supplier_id"))).isEmpty() ? QStringLiteral("credit")
                                                                              : QStringLiteral("purchases");
        if (need.isEmpty())
            return true;
        const QString user = textOf(row.value(QStringLiteral("user_id")));
        if (user.isEmpty())
            return true;
        if (!members.contains(user))
            return false;
        const auto& [role, perms] = members.value(user);
        return role == QStringLiteral("owner") || role == QStringLiteral("manager") || perms.contains(need);
    };

    QSet<QString> batches, items, customers, suppliers;
    auto touch = [&](const QString& table, const QJsonObject& row) {
        auto add = [&row](QSet<QString>& set, const char* key) {
            const QString v = textOf(row.value(QLatin1String(key)));
            if (!v.isEmpty())
                set.insert(v);
        };
        if (table == QStringLiteral("ph_batches")) {
            add(batches, "id");
            add(items, "item_id");
        } else if (table == QStringLiteral("ph_items")) {
            add(items, "id");
        } else if (table == QStringLiteral("ph_movements")) {
            add(batches, "batch_id");
            add(items, "item_id");
        } else if (table == QStringLiteral("ph_customers")) {
            add(customers, "id");
        } else if (table == QStringLiteral("ph_suppliers")) {
            add(suppliers, "id");
        } else if (table == QStringLiteral("ph_sales")) {
            add(customers, "customer_id");
        } else if (table == QStringLiteral("ph_purchases")) {
            add(suppliers, "supplier_id");
        } else if (table == QStringLiteral("ph_payments")) {
            add(customers, "customer_id");
            add(suppliers, "supplier_id");
        }
    };

    // Rows of tables this workspace does not keep are not taken either.
    for (auto it = tablesIn.begin(); it != tablesIn.end(); ++it) {
        if (tableInfo(it.key()))
            continue;
        for (const auto& v : it.value().toArray())
            problems.append(QJsonObject{{QStringLiteral("table"), it.key()},
                                        {QStringLiteral("id"), textOf(v.toObject().value(QStringLiteral("id")))},
                                        {QStringLiteral("reason"), QStringLiteral("unknown_table")}});
    }

    for (const auto& info : tables()) {
        const QJsonArray rows = tablesIn.value(info.name).toArray();
        if (rows.isEmpty())
            continue;
        QMap<QString, QJsonArray> linesByParent;
        if (!info.lineTable.isEmpty())
            for (const auto& l : childrenIn.value(info.lineTable).toArray())
                linesByParent[textOf(l.toObject().value(info.fk))].append(l);

        for (const auto& v : rows) {
            QJsonObject row = v.toObject();
            const QString id = textOf(row.value(QStringLiteral("id")));
            if (id.isEmpty()) {
                problems.append(QJsonObject{{QStringLiteral("table"), info.name}, {QStringLiteral("id"), QJsonValue()},
                                            {QStringLiteral("reason"), QStringLiteral("no_id")}});
                continue;
            }
            if (!allowed(info.name, row)) {
                problems.append(QJsonObject{{QStringLiteral("table"), info.name}, {QStringLiteral("id"), id},
                                            {QStringLiteral("reason"), QStringLiteral("not_allowed")}});
                continue;
            }
            row.insert(QStringLiteral("id"), id);
            row.insert(QStringLiteral("workspace_id"), QString::number(ws));
            const QJsonObject old = getRow(ws, info.name, id);
            touch(info.name, old);
            // Server-owned columns keep the server's values; sums are recomputed below.
            for (const auto& c : info.owned) {
                if (!old.isEmpty()) {
                    if (old.contains(c))
                        row.insert(c, old.value(c));
                    else
                        row.remove(c);
                } else if (c != QStringLiteral("balance") && c != QStringLiteral("stock_units")
                           && c != QStringLiteral("qty_units")) {
                    row.remove(c);
                }
            }
            if (!old.isEmpty()
                && old.value(QStringLiteral("updated_at")).toString() > row.value(QStringLiteral("updated_at")).toString()) {
                // An older version than the stored one: keep ours, send it to
                // the devices again so that they converge on it, and tell the
                // sender that its row was not taken.
                putRow(ws, info.name, old);
                problems.append(QJsonObject{{QStringLiteral("table"), info.name}, {QStringLiteral("id"), id},
                                            {QStringLiteral("reason"), QStringLiteral("stale")}});
                continue;
            }
            bool changed = row != old;
            if (changed) {
                putRow(ws, info.name, row);
                ++stored;
            }
            touch(info.name, row);

            if (!info.lineTable.isEmpty() && (linesByParent.contains(id) || changed)) {
                QJsonArray lines;
                for (const auto& l : linesByParent.value(id)) {
                    QJsonObject line = l.toObject();
                    line.insert(info.fk, id);
                    line.insert(QStringLiteral("id"), textOf(line.value(QStringLiteral("id"))));
                    if (!line.value(QStringLiteral("id")).toString().isEmpty())
                        lines.append(line);
                }
                lines = sortedById(lines);
                QJsonArray current;
                for (const auto& r : m_db->rows(QStringLiteral("SELECT data FROM lines INDEXED BY lines_parent WHERE workspace_id = ? AND "
                                                               "tbl = ? AND parent_id = ? ORDER BY id"),
                                                {ws, info.lineTable, id}))
                    current.append(parseObject(r.value(QStringLiteral("data"))));
                if (sortedById(current) != lines) {
                    putLines(ws, info.lineTable, id, lines);
                    if (!changed)
                        putRow(ws, info.name, row); // the parent carries its new lines to the other devices
                }
            }
        }
    }

    for (const auto& d : body.value(QStringLiteral("deletions")).toArray()) {
        const QJsonObject o = d.toObject();
        const QString table = o.value(QStringLiteral("table_name")).toString();
        const QString id = textOf(o.value(QStringLiteral("row_id")));
        const TableInfo* info = tableInfo(table);
        if (!info || id.isEmpty())
            continue;
        const QJsonObject old = getRow(ws, table, id);
        if (old.isEmpty())
            continue;
        touch(table, old);
        m_db->exec(QStringLiteral("DELETE FROM rows WHERE workspace_id = ? AND tbl = ? AND id = ?"), {ws, table, id});
        if (!info->lineTable.isEmpty())
            m_db->exec(QStringLiteral("DELETE FROM lines WHERE workspace_id = ? AND tbl = ? AND parent_id = ?"),
                       {ws, info->lineTable, id});
        m_db->exec(QStringLiteral("INSERT INTO deletions VALUES(?, ?, ?, ?)"), {ws, table, id, nextSeq()});
    }

    const QJsonObject edits = body.value(QStringLiteral("workspace")).toObject();
    if (!edits.isEmpty()) {
        static const QStringList editable = {QStringLiteral("name"), QStringLiteral("phone"), QStringLiteral("city"),
                                             QStringLiteral("address"), QStringLiteral("latitude"),
                                             QStringLiteral("longitude"), QStringLiteral("settings")};
        QJsonObject profile = parseObject(m_db->value(QStringLiteral("SELECT profile FROM workspaces WHERE id = ?"), {ws}));
        for (auto it = edits.begin(); it != edits.end(); ++it)
            if (editable.contains(it.key()))
                profile.insert(it.key(), it.value());
        m_db->exec(QStringLiteral("UPDATE workspaces SET profile = ? WHERE id = ?"), {toText(profile), ws});
        nextSeq();
    }

    for (const auto& id : batches)
        recomputeBatch(ws, id);
    for (const auto& id : items)
        recomputeItem(ws, id);
    for (const auto& id : customers)
        recomputeCustomer(ws, id);
    for (const auto& id : suppliers)
        recomputeSupplier(ws, id);

    return answer(200, {{QStringLiteral("ok"), true},
                        {QStringLiteral("stored"), stored},
                        {QStringLiteral("renumbered"), QJsonArray()},
                        {QStringLiteral("problems"), problems}});
}

// ---------------------------------------------------------------- changes

DevServer::Reply DevServer::changes(const Auth& auth, const QVariantMap& query)
{
    const qint64 ws = auth.workspace;
    QJsonObject resume;
    if (query.contains(QStringLiteral("resume")))
        resume = QJsonDocument::fromJson(query.value(QStringLiteral("resume")).toString().toUtf8()).object();
    const bool first = resume.isEmpty();
    const qint64 current = m_db->value(QStringLiteral("SELECT value FROM meta WHERE key = 'seq'")).toLongLong();
    const qint64 since = std::max<qint64>(0, first ? query.value(QStringLiteral("since")).toLongLong()
                                                   : resume.value(QStringLiteral("since")).toInteger());
    // The cursor never moves back, even for a since from the future.
    const qint64 upto = first ? std::max(current, since) : resume.value(QStringLiteral("upto")).toInteger();
    int start = first ? 0 : std::max(0, tableIndex(resume.value(QStringLiteral("table")).toString()));
    const qint64 resumeAfter = first ? since : resume.value(QStringLiteral("seq")).toInteger();
    const int limit = std::max(1, m_pageSize.load());

    QJsonObject rowsOut, childrenOut;
    QJsonObject next;
    int count = 0;
    for (int t = start; t < tables().size() && next.isEmpty(); ++t) {
        const TableInfo& info = tables()[t];
        qint64 after = t == start ? resumeAfter : since;
        QJsonArray list = rowsOut.value(info.name).toArray();
        QJsonArray lines = info.lineTable.isEmpty() ? QJsonArray() : childrenOut.value(info.lineTable).toArray();
        bool more = true;
        while (more && next.isEmpty()) {
            const auto batch = m_db->rows(QStringLiteral(
                "SELECT id, seq, data FROM rows WHERE workspace_id = ? AND tbl = ? AND seq > ? AND seq <= ? "
                "ORDER BY seq LIMIT 200"), {ws, info.name, after, upto});
            more = batch.size() == 200;
            if (batch.isEmpty())
                break;
            for (const auto& r : batch) {
                QJsonArray own;
                if (!info.lineTable.isEmpty())
                    for (const auto& l : m_db->rows(QStringLiteral("SELECT data FROM lines INDEXED BY lines_parent WHERE workspace_id = ? AND "
                                                                   "tbl = ? AND parent_id = ? ORDER BY id"),
                                                    {ws, info.lineTable, r.value(QStringLiteral("id"))}))
                        own.append(parseObject(l.value(QStringLiteral("data"))));
                const int cost = 1 + int(own.size());
                // A parent travels with all its lines; the page ends before it
                // rather than splitting them.
                if (count > 0 && count + cost > limit) {
                    next = {{QStringLiteral("table"), info.name},
                            {QStringLiteral("seq"), after},
                            {QStringLiteral("since"), since},
                            {QStringLiteral("upto"), upto}};
                    break;
                }
                list.append(parseObject(r.value(QStringLiteral("data"))));
                for (const auto& l : own)
                    lines.append(l);
                count += cost;
                after = r.value(QStringLiteral("seq")).toLongLong();
            }
        }
        if (!list.isEmpty())
            rowsOut.insert(info.name, list);
        if (!lines.isEmpty())
            childrenOut.insert(info.lineTable, lines);
    }

    QJsonObject out{{QStringLiteral("cursor"), QString::number(upto)},
                    {QStringLiteral("rows"), rowsOut},
                    {QStringLiteral("children"), childrenOut}};
    if (!next.isEmpty())
        out.insert(QStringLiteral("next"), next);
    if (first) {
        out.insert(QStringLiteral("workspace"), workspaceJson(ws));
        out.insert(QStringLiteral("account"), accountJson(ws));
        out.insert(QStringLiteral("members"), membersJson(ws));
        QJsonArray rates;
        for (const auto& r : m_db->rows(QStringLiteral("SELECT currency, rate, at FROM rates ORDER BY currency")))
            rates.append(QJsonObject{{QStringLiteral("currency"), r.value(QStringLiteral("currency")).toString()},
                                     {QStringLiteral("rate"), r.value(QStringLiteral("rate")).toDouble()},
                                     {QStringLiteral("at"), r.value(QStringLiteral("at")).toString()}});
        out.insert(QStringLiteral("rates"), rates);
        QJsonArray drugs;
        for (const auto& r : m_db->rows(QStringLiteral("SELECT id, data FROM drugs WHERE seq > ? AND seq <= ? ORDER BY id"),
                                        {since, upto})) {
            QJsonObject d = parseObject(r.value(QStringLiteral("data")));
            d.insert(QStringLiteral("id"), r.value(QStringLiteral("id")).toLongLong());
            drugs.append(d);
        }
        out.insert(QStringLiteral("drugs"), drugs);
        QJsonArray deletions;
        for (const auto& r : m_db->rows(QStringLiteral("SELECT tbl, row_id FROM deletions WHERE workspace_id = ? AND "
                                                       "seq > ? AND seq <= ? ORDER BY seq"), {ws, since, upto}))
            deletions.append(QJsonObject{{QStringLiteral("table_name"), r.value(QStringLiteral("tbl")).toString()},
                                         {QStringLiteral("row_id"), r.value(QStringLiteral("row_id")).toString()}});
        out.insert(QStringLiteral("deletions"), deletions);
    }
    return answer(200, out);
}

// ---------------------------------------------------------------- notices

qint64 DevServer::addNotice(qint64 workspace, const QString& title, const QString& body, const QString& kind)
{
    std::lock_guard lock(m_mutex);
    m_db->exec(QStringLiteral("INSERT INTO notices(workspace_id, kind, title, body, at) VALUES(?, ?, ?, ?, ?)"),
               {workspace, kind, title, body, nowIso()});
    return m_db->lastId();
}

DevServer::Reply DevServer::notices(const Auth& auth)
{
    QJsonArray list;
    int unread = 0;
    for (const auto& r : m_db->rows(QStringLiteral("SELECT * FROM notices WHERE workspace_id = ? ORDER BY id DESC LIMIT 100"),
                                    {auth.workspace})) {
        const bool read = r.value(QStringLiteral("read")).toLongLong() != 0;
        unread += read ? 0 : 1;
        list.append(QJsonObject{{QStringLiteral("id"), r.value(QStringLiteral("id")).toLongLong()},
                                {QStringLiteral("kind"), r.value(QStringLiteral("kind")).toString()},
                                {QStringLiteral("title"), r.value(QStringLiteral("title")).toString()},
                                {QStringLiteral("body"), r.value(QStringLiteral("body")).toString()},
                                {QStringLiteral("read"), read},
                                {QStringLiteral("at"), r.value(QStringLiteral("at")).toString()}});
    }
    return answer(200, {{QStringLiteral("notices"), list}, {QStringLiteral("unread"), unread}});
}

DevServer::Reply DevServer::readNotices(const Auth& auth, const QJsonObject& body)
{
    const QString id = textOf(body.value(QStringLiteral("id")));
    if (id.isEmpty())
        m_db->exec(QStringLiteral("UPDATE notices SET read = 1 WHERE workspace_id = ?"), {auth.workspace});
    else
        m_db->exec(QStringLiteral("UPDATE notices SET read = 1 WHERE workspace_id = ? AND id = ?"),
                   {auth.workspace, id.toLongLong()});
    const int unread = m_db->value(QStringLiteral("SELECT COUNT(*) FROM notices WHERE workspace_id = ? AND read = 0"),
                                   {auth.workspace}).toInt();
    return answer(200, {{QStringLiteral("ok"), true}, {QStringLiteral("unread"), unread}});
}

// ---------------------------------------------------------------- latest

void DevServer::publishVersion(const QString& version, const QString& notes)
{
    std::lock_guard lock(m_mutex);
    m_version = version;
    m_notes = notes;
    // A stand-in installer: deterministic bytes, different for every version.
    QByteArray bytes = "MZ Velmora Pharmacy installer " + version.toUtf8() + "\n";
    QByteArray block = QCryptographicHash::hash(version.toUtf8(), QCryptographicHash::Sha256).repeated(64);
    while (bytes.size() < 200 * 1024)
        bytes += block;
    m_installer = bytes;
}

QByteArray DevServer::installer() const
{
    return m_installer;
}

DevServer::Reply DevServer::latest()
{
    const QString url = baseUrl() + QStringLiteral("/downloads/Velmora-Pharmacy-%1.exe").arg(m_version);
    const QJsonObject app{
        {QStringLiteral("url"), url},
        {QStringLiteral("sha256"),
         QString::fromLatin1(QCryptographicHash::hash(m_installer, QCryptographicHash::Sha256).toHex())},
        {QStringLiteral("size"), qint64(m_installer.size())}};
    return answer(200, {{QStringLiteral("version"), m_version},
                        {QStringLiteral("notes"), m_notes},
                        {QStringLiteral("apps"), QJsonObject{{QStringLiteral("pharmacy"), app}}}});
}

// ---------------------------------------------------------------- network

qint64 DevServer::addWarehouse(const QString& name, const QString& city, double lat, double lon, const QString& phone)
{
    std::lock_guard lock(m_mutex);
    m_db->exec(QStringLiteral("INSERT INTO warehouses(name, city, phone, lat, lon) VALUES(?, ?, ?, ?, ?)"),
               {name, city, phone, lat, lon});
    return m_db->lastId();
}

qint64 DevServer::addDrug(const QJsonObject& entry)
{
    std::lock_guard lock(m_mutex);
    QJsonObject data = entry;
    const qint64 id = data.take(QStringLiteral("id")).toInteger();
    if (id > 0) {
        m_db->exec(QStringLiteral("INSERT OR REPLACE INTO drugs(id, seq, data) VALUES(?, ?, ?)"), {id, nextSeq(), toText(data)});
        return id;
    }
    m_db->exec(QStringLiteral("INSERT INTO drugs(seq, data) VALUES(?, ?)"), {nextSeq(), toText(data)});
    return m_db->lastId();
}

void DevServer::setRates(const QJsonArray& rates)
{
    std::lock_guard lock(m_mutex);
    m_db->exec(QStringLiteral("DELETE FROM rates"));
    for (const auto& r : rates) {
        const QJsonObject o = r.toObject();
        m_db->exec(QStringLiteral("INSERT OR REPLACE INTO rates VALUES(?, ?, ?)"),
                   {o.value(QStringLiteral("currency")).toString(), o.value(QStringLiteral("rate")).toDouble(),
                    o.value(QStringLiteral("at")).toString(nowIso())});
    }
    nextSeq();
}

qint64 DevServer::addWarehouseProduct(qint64 warehouse, qint64 drugId, double price, double publicPrice, int offerBuy,
                                      int offerGet, int minOrder, bool available, const QString& expiresOn)
{
    std::lock_guard lock(m_mutex);
    const QJsonObject drug = parseObject(m_db->value(QStringLiteral("SELECT data FROM drugs WHERE id = ?"), {drugId}));
    QJsonObject data{
        {QStringLiteral("name"), drug.value(QStringLiteral("trade_name"))},
        {QStringLiteral("strength"), drug.value(QStringLiteral("strength"))},
        {QStringLiteral("generic_name"), drug.value(QStringLiteral("generic_name"))},
        {QStringLiteral("manufacturer"), drug.value(QStringLiteral("manufacturer"))},
        {QStringLiteral("form"), drug.value(QStringLiteral("form"))},
        {QStringLiteral("barcode"), drug.value(QStringLiteral("barcode"))},
        {QStringLiteral("pack_units"), drug.value(QStringLiteral("pack_units"))},
        {QStringLiteral("strip_units"), drug.value(QStringLiteral("strip_units"))},
        {QStringLiteral("available"), available},
        {QStringLiteral("offer_buy"), offerBuy},
        {QStringLiteral("offer_get"), offerGet},
        {QStringLiteral("expires_on"), expiresOn.isEmpty() ? QJsonValue() : QJsonValue(expiresOn)},
        {QStringLiteral("price"), price},
        {QStringLiteral("public_price"), publicPrice},
        {QStringLiteral("min_order"), std::max(1, minOrder)}};
    m_db->exec(QStringLiteral("INSERT INTO products(warehouse_id, drug_id, data) VALUES(?, ?, ?)"),
               {warehouse, drugId, toText(data)});
    return m_db->lastId();
}

QJsonObject DevServer::productJson(const QVariantMap& row)
{
    QJsonObject o = parseObject(row.value(QStringLiteral("data")));
    o.insert(QStringLiteral("id"), row.value(QStringLiteral("id")).toLongLong());
    o.insert(QStringLiteral("drug_id"), row.value(QStringLiteral("drug_id")).toLongLong());
    o.insert(QStringLiteral("warehouse_id"), row.value(QStringLiteral("warehouse_id")).toLongLong());
    return o;
}

DevServer::Reply DevServer::warehouses(const Auth& auth)
{
    const QJsonObject w = workspaceJson(auth.workspace);
    const bool located = w.contains(QStringLiteral("latitude")) && w.contains(QStringLiteral("longitude"));
    QList<QPair<double, QJsonObject>> list;
    for (const auto& r : m_db->rows(QStringLiteral(
             "SELECT w.*, (SELECT COUNT(*) FROM products p WHERE p.warehouse_id = w.id) products, "
             "(SELECT COUNT(*) FROM products p WHERE p.warehouse_id = w.id AND json_extract(p.data, '$.offer_buy') >= 1 "
             "AND json_extract(p.data, '$.offer_get') >= 1) offers FROM warehouses w ORDER BY w.id"))) {
        QJsonObject o{{QStringLiteral("id"), r.value(QStringLiteral("id")).toLongLong()},
                      {QStringLiteral("name"), r.value(QStringLiteral("name")).toString()},
                      {QStringLiteral("city"), r.value(QStringLiteral("city")).toString()},
                      {QStringLiteral("phone"), r.value(QStringLiteral("phone")).toString()},
                      {QStringLiteral("products"), r.value(QStringLiteral("products")).toLongLong()},
                      {QStringLiteral("offers"), r.value(QStringLiteral("offers")).toLongLong()}};
        double distance = 1e9;
        if (located) {
            distance = km(numberOf(w.value(QStringLiteral("latitude"))), numberOf(w.value(QStringLiteral("longitude"))),
                          r.value(QStringLiteral("lat")).toDouble(), r.value(QStringLiteral("lon")).toDouble());
            o.insert(QStringLiteral("km"), std::round(distance * 10) / 10);
        }
        list.append({distance, o});
    }
    std::stable_sort(list.begin(), list.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    QJsonArray out;
    for (const auto& p : list)
        out.append(p.second);
    return answer(200, {{QStringLiteral("warehouses"), out}});
}

DevServer::Reply DevServer::catalog(const Auth&, qint64 warehouse, const QVariantMap& query)
{
    if (!m_db->value(QStringLiteral("SELECT id FROM warehouses WHERE id = ?"), {warehouse}).isValid())
        return fail(404, QStringLiteral("المستودع غير موجود."));
    const QString q = query.value(QStringLiteral("q")).toString().trimmed().toLower();
    const bool offers = query.value(QStringLiteral("offers")).toString() == QStringLiteral("1");
    QString sql = QStringLiteral("SELECT * FROM products WHERE warehouse_id = ?");
    QVariantList args{warehouse};
    if (offers)
        sql += QStringLiteral(" AND json_extract(data, '$.offer_buy') >= 1 AND json_extract(data, '$.offer_get') >= 1");
    if (!q.isEmpty()) {
        sql += QStringLiteral(" AND (lower(json_extract(data, '$.name')) LIKE ? ESCAPE '\\' OR "
                              "lower(json_extract(data, '$.generic_name')) LIKE ? ESCAPE '\\' OR "
                              "json_extract(data, '$.barcode') = ?)");
        QString like = q;
        like.replace(QStringLiteral("\\"), QStringLiteral("\\\\")).replace(QStringLiteral("%"), QStringLiteral("\\%"))
            .replace(QStringLiteral("_"), QStringLiteral("\\_"));
        args << QStringLiteral("%") + like + QStringLiteral("%") << QStringLiteral("%") + like + QStringLiteral("%") << q;
    }
    sql += QStringLiteral(" ORDER BY json_extract(data, '$.name'), id LIMIT 200");
    QJsonArray items;
    for (const auto& r : m_db->rows(sql, args))
        items.append(productJson(r));
    return answer(200, {{QStringLiteral("items"), items}});
}

DevServer::Reply DevServer::match(const Auth&, qint64 warehouse, const QJsonObject& body)
{
    if (!m_db->value(QStringLiteral("SELECT id FROM warehouses WHERE id = ?"), {warehouse}).isValid())
        return fail(404, QStringLiteral("المستودع غير موجود."));
    const auto products = m_db->rows(QStringLiteral("SELECT * FROM products WHERE warehouse_id = ?"), {warehouse});
    QJsonObject matches;
    for (const auto& v : body.value(QStringLiteral("items")).toArray()) {
        const QJsonObject it = v.toObject();
        const QString key = textOf(it.value(QStringLiteral("key")));
        const QString drug = textOf(it.value(QStringLiteral("drug_id")));
        const QString barcode = textOf(it.value(QStringLiteral("barcode"))).trimmed();
        const QString name = textOf(it.value(QStringLiteral("name"))).trimmed().toLower();
        const QString strength = textOf(it.value(QStringLiteral("strength"))).trimmed().toLower();
        const QVariantMap* found = nullptr;
        // By catalogue drug first, then barcode, then name (and strength when given).
        for (int pass = 0; pass < 3 && !found; ++pass)
            for (const auto& p : products) {
                const QJsonObject d = parseObject(p.value(QStringLiteral("data")));
                bool hit = false;
                if (pass == 0)
                    hit = !drug.isEmpty() && p.value(QStringLiteral("drug_id")).toString() == drug;
                else if (pass == 1)
                    hit = !barcode.isEmpty() && textOf(d.value(QStringLiteral("barcode"))) == barcode;
                else
                    hit = !name.isEmpty() && d.value(QStringLiteral("name")).toString().trimmed().toLower() == name
                       && (strength.isEmpty()
                           || d.value(QStringLiteral("strength")).toString().trimmed().toLower() == strength);
                if (hit) {
                    found = &p;
                    break;
                }
            }
        if (found && !key.isEmpty())
            matches.insert(key, productJson(*found));
    }
    return answer(200, {{QStringLiteral("matches"), matches}});
}

QJsonObject DevServer::orderJson(const QVariantMap& r)
{
    const QVariantMap w = m_db->row(QStringLiteral("SELECT * FROM warehouses WHERE id = ?"),
                                    {r.value(QStringLiteral("warehouse_id"))});
    const QString status = r.value(QStringLiteral("status")).toString();
    return {{QStringLiteral("id"), r.value(QStringLiteral("id")).toLongLong()},
            {QStringLiteral("number"), r.value(QStringLiteral("number")).toLongLong()},
            {QStringLiteral("warehouse_id"), r.value(QStringLiteral("warehouse_id")).toLongLong()},
            {QStringLiteral("warehouse"), QJsonObject{{QStringLiteral("id"), w.value(QStringLiteral("id")).toLongLong()},
                                                      {QStringLiteral("name"), w.value(QStringLiteral("name")).toString()},
                                                      {QStringLiteral("city"), w.value(QStringLiteral("city")).toString()},
                                                      {QStringLiteral("phone"), w.value(QStringLiteral("phone")).toString()}}},
            {QStringLiteral("created_at"), r.value(QStringLiteral("created_at")).toString()},
            {QStringLiteral("lines"), parseArray(r.value(QStringLiteral("lines")))},
            {QStringLiteral("total"), r.value(QStringLiteral("total")).toDouble()},
            {QStringLiteral("status"), status},
            {QStringLiteral("status_label"), statusLabels().value(status, status)},
            {QStringLiteral("note"), r.value(QStringLiteral("note")).toString()},
            {QStringLiteral("reply"), r.value(QStringLiteral("reply")).toString()},
            {QStringLiteral("driver_name"), r.value(QStringLiteral("driver_name")).toString()},
            {QStringLiteral("driver_phone"), r.value(QStringLiteral("driver_phone")).toString()},
            {QStringLiteral("events"), parseArray(r.value(QStringLiteral("events")))},
            {QStringLiteral("purchase_id"), r.value(QStringLiteral("purchase_id")).toString()}};
}

DevServer::Reply DevServer::createOrder(const Auth& auth, const QJsonObject& body)
{
    const qint64 warehouse = body.value(QStringLiteral("warehouse_id")).toVariant().toLongLong();
    if (!m_db->value(QStringLiteral("SELECT id FROM warehouses WHERE id = ?"), {warehouse}).isValid())
        return fail(404, QStringLiteral("المستودع غير موجود."));
    const QJsonObject packs = body.value(QStringLiteral("packs")).toObject();
    if (packs.isEmpty())
        return fail(422, QStringLiteral("الطلبية فارغة."));
    const int decimals = Money::decimals(currencyOf(auth.workspace));
    QJsonArray lines;
    double total = 0;
    for (auto it = packs.begin(); it != packs.end(); ++it) {
        const qint64 n = std::llround(numberOf(it.value()));
        if (n < 1)
            continue;
        const QVariantMap p = m_db->row(QStringLiteral("SELECT * FROM products WHERE id = ? AND warehouse_id = ?"),
                                        {it.key().toLongLong(), warehouse});
        if (p.isEmpty())
            return fail(422, QStringLiteral("صنف غير موجود في كتالوج المستودع."));
        const QJsonObject d = parseObject(p.value(QStringLiteral("data")));
        const QString name = d.value(QStringLiteral("name")).toString();
        const qint64 minOrder = std::llround(numberOf(d.value(QStringLiteral("min_order"))));
        if (n < minOrder)
            return fail(422, QStringLiteral("أقل طلب من %1 هو %2 علبة.").arg(name).arg(minOrder));
        const qint64 buy = std::llround(numberOf(d.value(QStringLiteral("offer_buy"))));
        const qint64 get = std::llround(numberOf(d.value(QStringLiteral("offer_get"))));
        const qint64 bonus = buy >= 1 && get >= 1 ? (n / buy) * get : 0;
        const double price = numberOf(d.value(QStringLiteral("price")));
        const double lineTotal = roundMoney(price * double(n), decimals);
        total += lineTotal;
        lines.append(QJsonObject{{QStringLiteral("product_id"), p.value(QStringLiteral("id")).toLongLong()},
                                 {QStringLiteral("drug_id"), p.value(QStringLiteral("drug_id")).toLongLong()},
                                 {QStringLiteral("name"), name},
                                 {QStringLiteral("strength"), d.value(QStringLiteral("strength"))},
                                 {QStringLiteral("packs"), n},
                                 {QStringLiteral("bonus_packs"), bonus},
                                 {QStringLiteral("requested_packs"), n},
                                 {QStringLiteral("price"), price},
                                 {QStringLiteral("total"), lineTotal}});
    }
    if (lines.isEmpty())
        return fail(422, QStringLiteral("الطلبية فارغة."));
    m_db->exec(QStringLiteral("UPDATE workspaces SET order_seq = order_seq + 1 WHERE id = ?"), {auth.workspace});
    const qint64 number = m_db->value(QStringLiteral("SELECT order_seq FROM workspaces WHERE id = ?"), {auth.workspace}).toLongLong();
    const QJsonArray events{QJsonObject{{QStringLiteral("type"), QStringLiteral("sent")}, {QStringLiteral("at"), nowIso()}}};
    m_db->exec(QStringLiteral("INSERT INTO orders(workspace_id, warehouse_id, number, status, note, reply, driver_name, "
                              "driver_phone, lines, total, events, created_at) VALUES(?, ?, ?, 'sent', ?, '', '', '', ?, ?, ?, ?)"),
               {auth.workspace, warehouse, number, body.value(QStringLiteral("note")).toString().trimmed(), toText(lines),
                roundMoney(total, decimals), toText(events), nowIso()});
    const QVariantMap row = m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ?"), {m_db->lastId()});
    return answer(200, {{QStringLiteral("order"), orderJson(row)}});
}

DevServer::Reply DevServer::orders(const Auth& auth)
{
    QJsonArray out;
    for (const auto& r : m_db->rows(QStringLiteral("SELECT * FROM orders WHERE workspace_id = ? ORDER BY id DESC"),
                                    {auth.workspace}))
        out.append(orderJson(r));
    return answer(200, {{QStringLiteral("orders"), out}});
}

DevServer::Reply DevServer::cancelOrder(const Auth& auth, qint64 id)
{
    const QVariantMap r = m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ? AND workspace_id = ?"),
                                    {id, auth.workspace});
    if (r.isEmpty())
        return fail(404, QStringLiteral("الطلبية غير موجودة."));
    if (r.value(QStringLiteral("status")).toString() != QStringLiteral("sent"))
        return fail(422, QStringLiteral("لا يمكن إلغاء الطلبية بعد أن أكدها المستودع."));
    QJsonArray events = parseArray(r.value(QStringLiteral("events")));
    events.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("cancelled")}, {QStringLiteral("at"), nowIso()}});
    m_db->exec(QStringLiteral("UPDATE orders SET status = 'cancelled', events = ? WHERE id = ?"), {toText(events), id});
    return answer(200, {{QStringLiteral("order"), orderJson(m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ?"), {id}))}});
}

QJsonObject DevServer::advanceOrder(qint64 orderId, const QString& status, const QString& reply)
{
    std::lock_guard lock(m_mutex);
    const QVariantMap r = m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ?"), {orderId});
    if (r.isEmpty())
        throw std::runtime_error("no such order");
    QJsonArray events = parseArray(r.value(QStringLiteral("events")));
    const QString current = r.value(QStringLiteral("status")).toString();
    QString to = status;
    if (to.isEmpty()) {
        bool seen = false;
        for (const auto& e : events)
            seen = seen || e.toObject().value(QStringLiteral("type")).toString() == QStringLiteral("seen");
        if (current == QStringLiteral("sent"))
            to = seen ? QStringLiteral("confirmed") : QStringLiteral("seen");
        else if (current == QStringLiteral("confirmed"))
            to = QStringLiteral("preparing");
        else if (current == QStringLiteral("preparing"))
            to = QStringLiteral("delivered");
        else
            throw std::runtime_error("the order cannot advance from " + current.toStdString());
    }
    if (!statusLabels().contains(to) || to == QStringLiteral("received"))
        throw std::runtime_error("unknown status " + to.toStdString());
    events.append(QJsonObject{{QStringLiteral("type"), to}, {QStringLiteral("at"), nowIso()}});
    const QString newStatus = to == QStringLiteral("seen") ? current : to;
    QString driver = r.value(QStringLiteral("driver_name")).toString();
    QString phone = r.value(QStringLiteral("driver_phone")).toString();
    if (to == QStringLiteral("delivered") && driver.isEmpty()) {
        driver = QStringLiteral("أبو خالد");
        phone = QStringLiteral("0944123456");
    }
    QString replyText = reply.isEmpty() ? r.value(QStringLiteral("reply")).toString() : reply;
    if (to == QStringLiteral("confirmed") && replyText.isEmpty())
        replyText = QStringLiteral("تم تأكيد طلبيتكم، تصلكم خلال يوم عمل.");
    m_db->exec(QStringLiteral("UPDATE orders SET status = ?, events = ?, driver_name = ?, driver_phone = ?, reply = ? WHERE id = ?"),
               {newStatus, toText(events), driver, phone, replyText, orderId});
    const qint64 ws = r.value(QStringLiteral("workspace_id")).toLongLong();
    if (to != QStringLiteral("seen"))
        addNotice(ws, QStringLiteral("الطلبية %1: %2").arg(r.value(QStringLiteral("number")).toLongLong())
                          .arg(statusLabels().value(to)),
                  replyText, QStringLiteral("order"));
    return orderJson(m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ?"), {orderId}));
}

// A delivered order becomes a purchase invoice of the pharmacy from the
// warehouse, with its lines, batches and stock movements, as the program's own
// purchase receiving writes them; the next pull brings all of it.
DevServer::Reply DevServer::receiveOrder(const Auth& auth, qint64 id)
{
    const qint64 ws = auth.workspace;
    const QVariantMap order = m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ? AND workspace_id = ?"), {id, ws});
    if (order.isEmpty())
        return fail(404, QStringLiteral("الطلبية غير موجودة."));
    if (order.value(QStringLiteral("status")).toString() != QStringLiteral("delivered"))
        return fail(422, QStringLiteral("لا يمكن استلام طلبية لم تصل بعد."));
    const QVariantMap wh = m_db->row(QStringLiteral("SELECT * FROM warehouses WHERE id = ?"),
                                     {order.value(QStringLiteral("warehouse_id"))});
    const QString now = nowText();
    const QString wsText = QString::number(ws);
    const QString link = QStringLiteral("warehouse:") + wh.value(QStringLiteral("id")).toString();
    const int decimals = Money::decimals(currencyOf(ws));

    QString supplierId = m_db->value(QStringLiteral(
        "SELECT id FROM rows WHERE workspace_id = ? AND tbl = 'ph_suppliers' AND json_extract(data, '$.linked_workspace_id') = ? "
        "AND json_extract(data, '$.deleted_at') IS NULL LIMIT 1"), {ws, link}).toString();
    if (supplierId.isEmpty()) {
        supplierId = Ulid::next();
        putRow(ws, QStringLiteral("ph_suppliers"),
               {{QStringLiteral("id"), supplierId}, {QStringLiteral("workspace_id"), wsText},
                {QStringLiteral("name"), wh.value(QStringLiteral("name")).toString()},
                {QStringLiteral("phone"), wh.value(QStringLiteral("phone")).toString()},
                {QStringLiteral("city"), wh.value(QStringLiteral("city")).toString()},
                {QStringLiteral("kind"), QStringLiteral("warehouse")}, {QStringLiteral("linked_workspace_id"), link},
                {QStringLiteral("balance"), 0}, {QStringLiteral("created_at"), now}, {QStringLiteral("updated_at"), now}});
    }

    const QString purchaseId = Ulid::next();
    QJsonArray purchaseLines;
    double total = 0;
    QSet<QString> items, batches;
    for (const auto& v : parseArray(order.value(QStringLiteral("lines")))) {
        const QJsonObject line = v.toObject();
        const qint64 drugId = line.value(QStringLiteral("drug_id")).toInteger();
        const QVariantMap product = m_db->row(QStringLiteral("SELECT * FROM products WHERE id = ?"),
                                              {line.value(QStringLiteral("product_id")).toInteger()});
        const QJsonObject pd = parseObject(product.value(QStringLiteral("data")));
        const QJsonObject drug = parseObject(m_db->value(QStringLiteral("SELECT data FROM drugs WHERE id = ?"), {drugId}));
        const QString barcode = textOf(pd.value(QStringLiteral("barcode")));
        QString itemId = m_db->value(QStringLiteral(
            "SELECT id FROM rows WHERE workspace_id = ? AND tbl = 'ph_items' AND json_extract(data, '$.deleted_at') IS NULL "
            "AND (CAST(json_extract(data, '$.drug_id') AS TEXT) = ? OR (? <> '' AND json_extract(data, '$.barcode') = ?)) "
            "ORDER BY CASE WHEN CAST(json_extract(data, '$.drug_id') AS TEXT) = ? THEN 0 ELSE 1 END LIMIT 1"),
            {ws, QString::number(drugId), barcode, barcode, QString::number(drugId)}).toString();
        const double price = numberOf(line.value(QStringLiteral("price")));
        QJsonObject item;
        if (itemId.isEmpty()) {
            itemId = Ulid::next();
            item = {{QStringLiteral("id"), itemId}, {QStringLiteral("workspace_id"), wsText},
                    {QStringLiteral("drug_id"), QString::number(drugId)},
                    {QStringLiteral("name"), line.value(QStringLiteral("name"))},
                    {QStringLiteral("generic_name"), drug.value(QStringLiteral("generic_name"))},
                    {QStringLiteral("strength"), drug.value(QStringLiteral("strength"))},
                    {QStringLiteral("form"), drug.value(QStringLiteral("form"))},
                    {QStringLiteral("manufacturer"), drug.value(QStringLiteral("manufacturer"))},
                    {QStringLiteral("barcode"), drug.value(QStringLiteral("barcode"))},
                    {QStringLiteral("pack_units"), drug.value(QStringLiteral("pack_units")).toInt(1)},
                    {QStringLiteral("strip_units"), drug.value(QStringLiteral("strip_units"))},
                    {QStringLiteral("sell_price"), numberOf(pd.value(QStringLiteral("public_price")))},
                    {QStringLiteral("cost_price"), price},
                    {QStringLiteral("min_stock"), 0},
                    {QStringLiteral("rx_only"), drug.value(QStringLiteral("rx_only")).toBool() ? 1 : 0},
                    {QStringLiteral("is_active"), 1},
                    {QStringLiteral("stock_units"), 0},
                    {QStringLiteral("created_at"), now}, {QStringLiteral("updated_at"), now}};
        } else {
            item = getRow(ws, QStringLiteral("ph_items"), itemId);
            item.insert(QStringLiteral("cost_price"), price);
            item.insert(QStringLiteral("updated_at"), now);
        }
        putRow(ws, QStringLiteral("ph_items"), item);
        items.insert(itemId);

        const qint64 packUnits = std::max<qint64>(1, std::llround(numberOf(item.value(QStringLiteral("pack_units")))));
        const qint64 packs = line.value(QStringLiteral("packs")).toInteger();
        const qint64 bonus = line.value(QStringLiteral("bonus_packs")).toInteger();
        const qint64 units = packUnits * (packs + bonus);
        const double unitCost = units >= 1 ? double(packs) * price / double(units) : 0;
        const QString batchNo = QStringLiteral("ORD-%1").arg(order.value(QStringLiteral("number")).toLongLong());
        const QJsonValue expires = pd.value(QStringLiteral("expires_on"));
        const QString batchId = Ulid::next();
        QJsonObject batch{{QStringLiteral("id"), batchId}, {QStringLiteral("workspace_id"), wsText},
                          {QStringLiteral("item_id"), itemId}, {QStringLiteral("batch_no"), batchNo},
                          {QStringLiteral("unit_cost"), unitCost}, {QStringLiteral("qty_units"), 0},
                          {QStringLiteral("created_at"), now}, {QStringLiteral("updated_at"), now}};
        if (expires.isString() && !expires.toString().isEmpty())
            batch.insert(QStringLiteral("expires_on"), expires);
        putRow(ws, QStringLiteral("ph_batches"), batch);
        batches.insert(batchId);

        const double lineTotal = roundMoney(double(packs) * price, decimals);
        total += lineTotal;
        QJsonObject pl{{QStringLiteral("id"), Ulid::next()}, {QStringLiteral("purchase_id"), purchaseId},
                       {QStringLiteral("item_id"), itemId}, {QStringLiteral("batch_id"), batchId},
                       {QStringLiteral("batch_no"), batchNo}, {QStringLiteral("packs"), packs},
                       {QStringLiteral("bonus_packs"), bonus}, {QStringLiteral("pack_cost"), price},
                       {QStringLiteral("total"), lineTotal}};
        if (batch.contains(QStringLiteral("expires_on")))
            pl.insert(QStringLiteral("expires_on"), expires);
        purchaseLines.append(pl);

        putRow(ws, QStringLiteral("ph_movements"),
               {{QStringLiteral("id"), Ulid::next()}, {QStringLiteral("workspace_id"), wsText},
                {QStringLiteral("item_id"), itemId}, {QStringLiteral("batch_id"), batchId},
                {QStringLiteral("type"), QStringLiteral("purchase")}, {QStringLiteral("qty_units"), units},
                {QStringLiteral("unit_cost"), unitCost},
                {QStringLiteral("source_type"), QStringLiteral("App\\Models\\Pharmacy\\Purchase")},
                {QStringLiteral("source_id"), purchaseId}, {QStringLiteral("created_at"), now},
                {QStringLiteral("updated_at"), now}});
    }
    QJsonObject purchase{{QStringLiteral("id"), purchaseId}, {QStringLiteral("workspace_id"), wsText},
                         {QStringLiteral("supplier_id"), supplierId},
                         {QStringLiteral("reference"),
                          QStringLiteral("طلبية %1").arg(order.value(QStringLiteral("number")).toLongLong())},
                         {QStringLiteral("purchased_on"), todayText()},
                         {QStringLiteral("total"), roundMoney(total, decimals)},
                         {QStringLiteral("discount"), 0}, {QStringLiteral("paid"), 0},
                         {QStringLiteral("currency"), currencyOf(ws)},
                         {QStringLiteral("created_at"), now}, {QStringLiteral("updated_at"), now}};
    const QString note = order.value(QStringLiteral("note")).toString();
    if (!note.isEmpty())
        purchase.insert(QStringLiteral("notes"), note);
    putLines(ws, QStringLiteral("ph_purchase_lines"), purchaseId, purchaseLines);
    putRow(ws, QStringLiteral("ph_purchases"), purchase);
    for (const auto& b : batches)
        recomputeBatch(ws, b);
    for (const auto& i : items)
        recomputeItem(ws, i);
    recomputeSupplier(ws, supplierId);

    QJsonArray events = parseArray(order.value(QStringLiteral("events")));
    events.append(QJsonObject{{QStringLiteral("type"), QStringLiteral("received")}, {QStringLiteral("at"), nowIso()}});
    m_db->exec(QStringLiteral("UPDATE orders SET status = 'received', events = ?, purchase_id = ? WHERE id = ?"),
               {toText(events), purchaseId, id});
    return answer(200, {{QStringLiteral("ok"), true},
                        {QStringLiteral("purchase_id"), purchaseId},
                        {QStringLiteral("order"), orderJson(m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ?"), {id}))}});
}

} // namespace desk
