#include "desk/core/platform/platform.h"

#include <QCoreApplication>
#include <QDesktopServices>
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSysInfo>
#include <QUrl>

namespace desk {

namespace {

// Secrets in a file of their own beside the database, readable by the user only,
// for hosts without a system keychain.
class SecretFile
{
public:
    explicit SecretFile(QString path) : m_path(std::move(path)) { }

    QJsonObject load() const
    {
        QFile f(m_path);
        if (!f.open(QIODevice::ReadOnly))
            return {};
        return QJsonDocument::fromJson(f.readAll()).object();
    }

    bool save(const QJsonObject& all) const
    {
        QDir().mkpath(QFileInfo(m_path).absolutePath());
        QSaveFile f(m_path);
        if (!f.open(QIODevice::WriteOnly))
            return false;
        f.setPermissions(QFileDevice::ReadOwner | QFileDevice::WriteOwner);
        f.write(QJsonDocument(all).toJson(QJsonDocument::Compact));
        if (!f.commit())
            return false;
        return QFile::setPermissions(m_path, QFileDevice::ReadOwner | QFileDevice::WriteOwner);
    }

private:
    QString m_path;
};

QString standardFolder(QStandardPaths::StandardLocation where)
{
    const QString path = QStandardPaths::writableLocation(where);
    return path.isEmpty() ? QDir::tempPath() : path;
}

} // namespace

PlatformServices basicPlatform(const QString& appDataFolder)
{
    PlatformServices p;
    const QString appData = appDataFolder.isEmpty() ? standardFolder(QStandardPaths::AppLocalDataLocation)
                                                    : appDataFolder;
    p.appDataFolder = [appData] { return appData; };
    p.documentsFolder = [] { return standardFolder(QStandardPaths::DocumentsLocation); };
    p.tempFolder = [] { return QDir::tempPath(); };
    p.hostName = [] { return QSysInfo::machineHostName(); };
    p.openUrl = [](const QString& url) { return QDesktopServices::openUrl(QUrl(url)); };
    p.startDetached = [](const QString& program, const QStringList& args) {
        return QProcess::startDetached(program, args);
    };
    p.quit = [] { QCoreApplication::quit(); };

    p.readSecret = [appData](const QString& key) { return readFileSecret(appData, key); };
    p.writeSecret = [appData](const QString& key, const QString& value) {
        return writeFileSecret(appData, key, value);
    };
    p.deleteSecret = [appData](const QString& key) { return deleteFileSecret(appData, key); };
    return p;
}

namespace {

SecretFile secretsOf(const QString& folder) { return SecretFile(QDir(folder).filePath(QStringLiteral("secrets.json"))); }

} // namespace

std::optional<QString> readFileSecret(const QString& folder, const QString& key)
{
    const QJsonValue v = secretsOf(folder).load().value(key);
    if (!v.isString())
        return std::nullopt;
    return v.toString();
}

bool writeFileSecret(const QString& folder, const QString& key, const QString& value)
{
    const SecretFile file = secretsOf(folder);
    QJsonObject all = file.load();
    all.insert(key, value);
    return file.save(all);
}

bool deleteFileSecret(const QString& folder, const QString& key)
{
    const SecretFile file = secretsOf(folder);
    QJsonObject all = file.load();
    if (!all.contains(key))
        return true;
    all.remove(key);
    return file.save(all);
}

} // namespace desk
