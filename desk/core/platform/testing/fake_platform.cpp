#include "desk/core/platform/testing/fake_platform.h"

#include <QDir>

namespace desk::testing {

FakePlatform::FakePlatform()
{
    const QString base = m_dir.path();
    for (const char* sub : { "appdata", "documents", "temp" })
        QDir(base).mkpath(QString::fromLatin1(sub));

    initNotifications = [this](const QString& name) {
        initNames << name;
        return notificationsWork;
    };
    notify = [this](const QString& title, const QString& body, const QString& tag) {
        notifications.append({ title, body, tag });
    };
    setNotificationClickHandler = [this](std::function<void(const QString&)> handler) {
        clickHandler = std::move(handler);
    };
    openUrl = [this](const QString& url) {
        openedUrls << url;
        return urlOpens;
    };
    printers = [this] { return installedPrinters; };
    choosePrinter = [this] {
        ++chooserOpened;
        return printerToChoose;
    };
    printJob = [this](const desk::PrintJob& job, const QString& printerUrl) {
        directJobs.append({ job.pdf, printerUrl, job.name, job.page });
        return printerAccepts;
    };
    printDialog = [this](const desk::PrintJob& job) {
        dialogJobs.append({ job.pdf, QString(), job.name, job.page });
        return dialogPrints;
    };
    readSecret = [this](const QString& key) -> std::optional<QString> {
        if (!secretsWork || !secrets.contains(key))
            return std::nullopt;
        return secrets.value(key);
    };
    writeSecret = [this](const QString& key, const QString& value) {
        if (!secretsWork)
            return false;
        secrets.insert(key, value);
        return true;
    };
    deleteSecret = [this](const QString& key) {
        if (!secretsWork)
            return false;
        secrets.remove(key);
        return true;
    };
    hostName = [this] { return host; };
    appDataFolder = [base] { return base + QStringLiteral("/appdata"); };
    documentsFolder = [base] { return base + QStringLiteral("/documents"); };
    tempFolder = [base] { return base + QStringLiteral("/temp"); };
    startDetached = [this](const QString& program, const QStringList& args) {
        started.append({ program, args });
        return startWorks;
    };
    quit = [this] { ++quitCalls; };
}

void FakePlatform::click(const QString& tag)
{
    if (clickHandler)
        clickHandler(tag);
}

} // namespace desk::testing
