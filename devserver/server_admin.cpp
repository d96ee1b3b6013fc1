// Administration and faults: the loopback admin interface, order state changes made
// in a warehouse's place, and the faults injected into the desktop interface.
#include "devserver/dev_server.h"

#include "devserver/dev_db.h"
#include "devserver/server_helpers.h"

#include <QFile>
#include <QJsonDocument>
#include <QRegularExpression>
#include <httplib.h>

namespace desk {

using namespace dev;

// ---------------------------------------------------------------- admin interface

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
                               body.value(QStringLiteral("reply")).toString(),
                               body.value(QStringLiteral("driver_name")).toString(),
                               body.value(QStringLiteral("driver_phone")).toString());
        } else if (path == QStringLiteral("orders") && req.method == "GET") {
            const QString slug = QString::fromStdString(req.get_param_value("workspace"));
            const qint64 ws = slug.isEmpty() ? 0 : workspaceId(slug);
            if (!slug.isEmpty() && !ws)
                throw std::runtime_error("no such workspace");
            out.insert(QStringLiteral("orders"), ordersOf(ws));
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
            // "installer": a file on this machine served as the version's installer.
            QByteArray installer;
            const QString file = body.value(QStringLiteral("installer")).toString();
            if (!file.isEmpty()) {
                QFile f(file);
                if (!f.open(QIODevice::ReadOnly))
                    throw std::runtime_error("installer file not readable");
                installer = f.readAll();
            }
            publishVersion(body.value(QStringLiteral("version")).toString(),
                           body.value(QStringLiteral("notes")).toString(), installer);
            out.insert(QStringLiteral("version"), body.value(QStringLiteral("version")));
        } else if (path == QStringLiteral("rows") && req.method == "GET") {
            // How many rows of a table a workspace has on the server.
            const qint64 ws = workspaceId(QString::fromStdString(req.get_param_value("workspace")));
            const QString table = QString::fromStdString(req.get_param_value("table"));
            static const QRegularExpression plain(QStringLiteral("^[a-z_]+$"));
            if (!ws || !plain.match(table).hasMatch())
                throw std::runtime_error("no such workspace or table");
            out.insert(QStringLiteral("count"), rowCount(ws, table));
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

// ---------------------------------------------------------------- faults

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

// ---------------------------------------------------------------- order states

namespace {

// The warehouse's steps of an order, in their order; "rejected" may end any of the
// first three, the pharmacy alone cancels ("cancel") and receives ("receive").
const QStringList& progress()
{
    static const QStringList steps = {QStringLiteral("sent"), QStringLiteral("confirmed"), QStringLiteral("preparing"),
                                      QStringLiteral("delivered")};
    return steps;
}

} // namespace

QJsonObject DevServer::advanceOrder(qint64 orderId, const QString& status, const QString& reply,
                                    const QString& driverName, const QString& driverPhone)
{
    std::lock_guard lock(m_mutex);
    const QVariantMap r = m_db->row(QStringLiteral("SELECT * FROM orders WHERE id = ?"), {orderId});
    if (r.isEmpty())
        throw std::runtime_error("no such order");
    QJsonArray events = parseArray(r.value(QStringLiteral("events")));
    const QString current = r.value(QStringLiteral("status")).toString();
    bool seen = false;
    for (const auto& e : events)
        seen = seen || e.toObject().value(QStringLiteral("type")).toString() == QStringLiteral("seen");
    QString to = status;
    if (to.isEmpty()) {
        if (current == QStringLiteral("sent"))
            to = seen ? QStringLiteral("confirmed") : QStringLiteral("seen");
        else if (current == QStringLiteral("confirmed"))
            to = QStringLiteral("preparing");
        else if (current == QStringLiteral("preparing"))
            to = QStringLiteral("delivered");
        else
            throw std::runtime_error("the order cannot advance from " + current.toStdString());
    }
    if (!statusLabels().contains(to) || to == QStringLiteral("received") || to == QStringLiteral("cancelled"))
        throw std::runtime_error("unknown status " + to.toStdString()
                                 + " (the pharmacy itself cancels and receives its orders)");
    // Only forward: a delivered, received, rejected or cancelled order stays as it is,
    // so that no order can be received twice.
    const qint64 from = progress().indexOf(current);
    const qint64 target = progress().indexOf(to);
    const bool allowed = from >= 0 && from < progress().size() - 1
        && (to == QStringLiteral("rejected") || (to == QStringLiteral("seen") && current == QStringLiteral("sent") && !seen)
            || target > from);
    if (!allowed)
        throw std::runtime_error("the order cannot move from " + current.toStdString() + " to " + to.toStdString());

    // Steps passed over are recorded at the same moment, so the pharmacy sees the whole way.
    const QString now = nowIso();
    QStringList steps;
    if (!seen && to != QStringLiteral("seen"))
        steps << QStringLiteral("seen");
    for (qint64 k = from + 1; k < target; ++k)
        steps << progress()[k];
    steps << to;
    for (const QString& step : steps)
        events.append(QJsonObject{{QStringLiteral("type"), step}, {QStringLiteral("at"), now}});

    const QString newStatus = to == QStringLiteral("seen") ? current : to;
    QString driver = driverName.isEmpty() ? r.value(QStringLiteral("driver_name")).toString() : driverName;
    QString phone = driverPhone.isEmpty() ? r.value(QStringLiteral("driver_phone")).toString() : driverPhone;
    if (to == QStringLiteral("delivered") && driver.isEmpty())
        driver = QStringLiteral("أبو خالد");
    if (to == QStringLiteral("delivered") && phone.isEmpty())
        phone = QStringLiteral("0944123456");
    QString replyText = reply.isEmpty() ? r.value(QStringLiteral("reply")).toString() : reply;
    if (steps.contains(QStringLiteral("confirmed")) && replyText.isEmpty())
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

QJsonArray DevServer::ordersOf(qint64 workspace)
{
    std::lock_guard lock(m_mutex);
    QJsonArray out;
    for (const auto& r : m_db->rows(QStringLiteral("SELECT o.*, w.slug FROM orders o JOIN workspaces w ON w.id = o.workspace_id "
                                                   "WHERE ? = 0 OR o.workspace_id = ? ORDER BY o.id DESC"),
                                    {workspace, workspace})) {
        QJsonObject o = orderJson(r);
        o.insert(QStringLiteral("workspace"), r.value(QStringLiteral("slug")).toString());
        out.append(o);
    }
    return out;
}

} // namespace desk
