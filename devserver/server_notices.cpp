// Notices, the sales contact and the latest version with its installer.
#include "devserver/dev_server.h"

#include "devserver/dev_db.h"
#include "devserver/server_helpers.h"

#include <QCryptographicHash>

namespace desk {

using namespace dev;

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

void DevServer::publishVersion(const QString& version, const QString& notes, const QByteArray& installer)
{
    std::lock_guard lock(m_mutex);
    m_version = version;
    m_notes = notes;
    if (!installer.isEmpty()) {
        m_installer = installer;
        return;
    }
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

} // namespace desk
