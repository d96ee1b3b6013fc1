// Backup copies of the database and the program's own update.
#include "desk/core/session/desk_update.h"

#include "desk/core/session/desk.h"
#include "desk/core/session/desk_sync.h"
#include "desk/core/session/sync_run.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/db/reader.h"
#include "desk/core/platform/platform.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/user_error.h"

#include <QCoro/QCoroNetworkReply>
#include <QCryptographicHash>
#include <QDir>
#include <QFile>
#include <QJsonDocument>
#include <QNetworkAccessManager>
#include <QNetworkReply>
#include <QNetworkRequest>
#include <QPointer>
#include <QRegularExpression>

namespace desk {

namespace {

constexpr int kBackupsKept = 7;

QList<int> versionParts(const QString& v)
{
    static const QRegularExpression separators(QStringLiteral("[.+-]"));
    const QStringList parts = v.split(separators);
    QList<int> out;
    for (qsizetype k = 0; k < 3; ++k) {
        bool ok = false;
        const int n = k < parts.size() ? parts[k].toInt(&ok) : 0;
        out << (ok ? n : 0);
    }
    return out;
}

QString failureText(const std::exception& e)
{
    if (const auto* user = dynamic_cast<const UserError*>(&e))
        return user->message();
    if (const auto* api = dynamic_cast<const ApiError*>(&e))
        return api->message();
    return QString::fromUtf8(e.what());
}

} // namespace

DeskUpdate::DeskUpdate(Desk& desk)
    : m_desk(desk)
{
}

QNetworkAccessManager* DeskUpdate::plainHttp()
{
    if (!m_http)
        m_http = new QNetworkAccessManager(this);
    return m_http;
}

QString DeskUpdate::backupFolder() const
{
    if (!m_desk.m_platform || !m_desk.m_platform->documentsFolder)
        return {};
    const QString documents = m_desk.m_platform->documentsFolder();
    if (documents.isEmpty())
        return {};
    return QDir(documents).filePath(QStringLiteral("Velmora Backups/") + product().shortName);
}

namespace {

// Writes a copy of `source` at `path` in `folder` (see DeskUpdate::_backupCopy); false when none
// was made. File work and the given connection only: it runs on the program's thread with
// the program's store, or on a worker with the worker's connection.
bool writeCopy(LocalDb& source, const QString& folder, const QString& path, bool replace)
{
    // The copy is written under a name of its own and moved into place only
    // once complete: a copy cut short (the program killed during it) is never
    // taken for the day's backup. Such a leftover is removed and the copy made
    // again; so is a file of the day's name with a journal beside it, which
    // an earlier build left when it was cut short.
    const QString part = path + QStringLiteral(".part");
    for (const QString& leftover : { part, part + QStringLiteral("-journal"), part + QStringLiteral("-wal"),
                                     part + QStringLiteral("-shm") })
        QFile::remove(leftover);
    const bool unfinished = QFile::exists(path + QStringLiteral("-journal")) || QFile::exists(path + QStringLiteral("-wal"));
    if (QFile::exists(path) && !replace && !unfinished)
        return false;
    try {
        source.vacuumInto(part);
    } catch (...) {
        // Stopped (the store closed or wiped meanwhile) or failed: nothing half made stays.
        QFile::remove(part);
        throw;
    }
    if (QFile::exists(path) && !QFile::remove(path)) {
        QFile::remove(part);
        return false;
    }
    QFile::remove(path + QStringLiteral("-journal"));
    QFile::remove(path + QStringLiteral("-wal"));
    if (!QFile::rename(part, path)) {
        QFile::remove(part);
        return false;
    }

    QStringList copies;
    const QDir dir(folder);
    for (const QFileInfo& f : dir.entryInfoList(QDir::Files | QDir::Hidden)) {
        if (f.absoluteFilePath().endsWith(QLatin1String(".db")))
            copies << f.absoluteFilePath();
    }
    std::sort(copies.begin(), copies.end(), std::greater<QString>());
    for (qsizetype k = kBackupsKept; k < copies.size(); ++k)
        QFile::remove(copies[k]);
    return true;
}

} // namespace

QString DeskUpdate::_backupPath(const QString& suffix) const
{
    const QString folder = backupFolder();
    if (folder.isEmpty() || !QDir().mkpath(folder))
        return {};
    const QString name = QStringLiteral("velmora-%1-%2%3.db")
                             .arg(product().kind, Clock::now().toLocalTime().toString(QStringLiteral("yyyy-MM-dd")), suffix);
    return QDir(folder).filePath(name);
}

bool DeskUpdate::_backupCopy(const QString& suffix, bool replace)
{
    try {
        const QString path = _backupPath(suffix);
        if (path.isEmpty() || !writeCopy(*m_desk.m_db, backupFolder(), path, replace))
            return false;
        m_desk.m_db->put(QStringLiteral("last_backup"), localIso(Clock::now()));
        return true;
    } catch (...) {
        return false;
    }
}

QCoro::Task<bool> DeskUpdate::backup()
{
    // One day's copy at a time: a second call while one runs makes none.
    if (m_dailyCopy)
        co_return false;
    const QString path = _backupPath({});
    if (path.isEmpty())
        co_return false;
    m_dailyCopy = true;
    const QPointer<DeskUpdate> self(this);
    bool made = false;
    try {
        // A copy of the whole file takes seconds on a large pharmacy: it is made on the
        // store's worker for copies, over its own read-only connection, while the window
        // goes on. Closing the store or wiping it stops it (what it had written is removed).
        // The function and the task named: GCC 12 destroys a temporary in a co_await
        // expression twice (here the function's captured texts, freed on the worker).
        auto copy = [folder = backupFolder(), path](LocalDb& source) { return writeCopy(source, folder, path, false); };
        QCoro::Task<bool> copying = m_desk.m_db->copier().readAlone(std::move(copy));
        made = co_await copying;
    } catch (...) {
        made = false;
    }
    // The session may have gone meanwhile (the program closed): nothing of it is touched.
    if (!self)
        co_return false;
    m_dailyCopy = false;
    if (!made)
        co_return false;
    try {
        m_desk.m_db->put(QStringLiteral("last_backup"), localIso(Clock::now()));
    } catch (...) {
        co_return false;
    }
    co_return true;
}

bool DeskUpdate::backupBeforeUpdate() { return _backupCopy(QStringLiteral("-before-update"), true); }

bool DeskUpdate::_newer(const QString& version)
{
    const QList<int> mine = versionParts(product().version);
    const QList<int> theirs = versionParts(version);
    for (int k = 0; k < 3; ++k) {
        if (theirs[k] != mine[k])
            return theirs[k] > mine[k];
    }
    return false;
}

QCoro::Task<void> DeskUpdate::checkUpdate()
{
    const BusyMark busy(m_desk);
    if (!m_desk.m_api)
        co_return;
    const QPointer<DeskUpdate> self(this);
    QNetworkReply* reply = plainHttp()->get(QNetworkRequest(QUrl(m_desk.m_api->server() + QStringLiteral("/api/desktop/latest"))));
    co_await qCoro(reply).waitForFinished();
    if (!self)
        co_return; // the session closed meanwhile (and its requests with it)
    reply->deleteLater();
    const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
    if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299)
        co_return;
    const QJsonObject body = QJsonDocument::fromJson(reply->readAll()).object();
    const QJsonObject app = body.value(QStringLiteral("apps")).toObject().value(product().kind).toObject();
    const QJsonValue appValue = body.value(QStringLiteral("apps")).toObject().value(product().kind);
    if (!appValue.isObject() || !_newer(s(body.value(QStringLiteral("version")).toVariant())))
        co_return;
    m_desk.m_updateOffer = QVariantMap { { QStringLiteral("version"), body.value(QStringLiteral("version")).toVariant() },
                                  { QStringLiteral("notes"), body.value(QStringLiteral("notes")).toVariant() },
                                  { QStringLiteral("url"), app.value(QStringLiteral("url")).toVariant() },
                                  { QStringLiteral("sha256"), app.value(QStringLiteral("sha256")).toVariant() },
                                  { QStringLiteral("size"), app.value(QStringLiteral("size")).toVariant() } };
    emit m_desk.changed();
}

QCoro::Task<void> DeskUpdate::installUpdate()
{
    const BusyMark busy(m_desk);
    if (!m_desk.m_updateOffer)
        co_return;
    const QPointer<DeskUpdate> self(this);
    const QVariantMap offer = *m_desk.m_updateOffer;
    m_desk.m_updateProgress = 0.0;
    emit m_desk.changed();

    QString failure;
    try {
        co_await m_desk.m_syncPart->syncNow();
        if (!self)
            co_return; // the session closed meanwhile

        // The offered version names a file: only the characters of a version reach the path.
        QString version = s(offer.value(QStringLiteral("version")));
        version.remove(QRegularExpression(QStringLiteral("[^0-9A-Za-z.+-]")));
        version.replace(QStringLiteral(".."), QStringLiteral("."));
        const QString temp = m_desk.m_platform && m_desk.m_platform->tempFolder ? m_desk.m_platform->tempFolder() : QDir::tempPath();
        const QString path = QDir(temp).filePath(QStringLiteral("Velmora-%1-%2.exe").arg(product().shortName, version));

        QFile out(path);
        if (!out.open(QIODevice::WriteOnly | QIODevice::Truncate))
            throw UserError(QStringLiteral("تعذّر حفظ ملف التحديث."));
        QNetworkReply* reply = plainHttp()->get(QNetworkRequest(QUrl(s(offer.value(QStringLiteral("url"))))));
        QObject::connect(reply, &QNetworkReply::readyRead, this, [reply, &out] { out.write(reply->readAll()); });
        QObject::connect(reply, &QNetworkReply::downloadProgress, this, [this](qint64 received, qint64 total) {
            if (total > 0) {
                m_desk.m_updateProgress = double(received) / double(total);
                emit m_desk.changed();
            }
        });
        co_await qCoro(reply).waitForFinished();
        if (!self)
            co_return; // the session closed meanwhile (and its requests with it)
        reply->disconnect(this);
        out.write(reply->readAll());
        out.close();
        reply->deleteLater();
        const int status = reply->attribute(QNetworkRequest::HttpStatusCodeAttribute).toInt();
        if (reply->error() != QNetworkReply::NoError || status < 200 || status > 299) {
            QFile::remove(path);
            throw UserError(Api::unreachableMessage());
        }

        QFile check(path);
        QCryptographicHash digest(QCryptographicHash::Sha256);
        if (!check.open(QIODevice::ReadOnly) || !digest.addData(&check))
            throw UserError(QStringLiteral("ملف التحديث غير سليم، حاول مرة أخرى."));
        check.close();
        const QString expected = s(offer.value(QStringLiteral("sha256"))).trimmed().toLower();
        if (expected.isEmpty() || expected != QString::fromLatin1(digest.result().toHex())) {
            QFile::remove(path); // an unverified program is never left behind to be run
            throw UserError(QStringLiteral("ملف التحديث غير سليم، حاول مرة أخرى."));
        }

        backupBeforeUpdate();
        if (!m_desk.m_platform || !m_desk.m_platform->startDetached
            || !m_desk.m_platform->startDetached(path, { QStringLiteral("/SILENT"), QStringLiteral("/NOCANCEL"),
                                                  QStringLiteral("/SUPPRESSMSGBOXES") }))
            throw UserError(QStringLiteral("تعذّر تشغيل ملف التحديث."));
        if (m_desk.m_platform->quit)
            m_desk.m_platform->quit();
        co_return;
    } catch (const std::exception& e) {
        failure = failureText(e);
    }
    m_desk.m_updateProgress.reset();
    m_desk.m_syncError = QStringLiteral("تعذّر التحديث: ") + failure;
    emit m_desk.changed();
}

} // namespace desk
