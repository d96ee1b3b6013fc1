#pragma once

#include "desk/core/platform/platform.h"

#include <QByteArray>
#include <QList>
#include <QMap>
#include <QString>
#include <QStringList>
#include <QTemporaryDir>
#include <functional>
#include <optional>

namespace desk::testing {

// Platform services that record every call, with folders inside a temporary
// directory. Switches make a service fail or vanish.
class FakePlatform : public PlatformServices
{
public:
    struct Notification
    {
        QString title;
        QString body;
        QString tag;
    };
    struct PrintJob
    {
        QByteArray pdf;
        QString printerUrl; // empty: through the print dialog
        QString jobName;
        QSizeF page;        // points
    };
    struct Started
    {
        QString program;
        QStringList args;
    };

    FakePlatform();
    FakePlatform(const FakePlatform&) = delete;
    FakePlatform& operator=(const FakePlatform&) = delete;

    QString root() const { return m_dir.path(); }

    // Clicks the notification with the given tag (as the desktop would).
    void click(const QString& tag = {});

    // Behaviour switches.
    bool notificationsWork = true;
    bool printerAccepts = true;
    bool dialogPrints = true;
    bool secretsWork = true;
    bool startWorks = true;
    bool urlOpens = true;
    QString host = QStringLiteral("PHARMACY-PC");
    QList<PrinterInfo> installedPrinters;
    std::optional<PrinterInfo> printerToChoose;

    // What was asked.
    QStringList initNames;
    QList<Notification> notifications;
    QStringList openedUrls;
    int chooserOpened = 0;
    QList<PrintJob> directJobs;
    QList<PrintJob> dialogJobs;
    QMap<QString, QString> secrets;
    QList<Started> started;
    int quitCalls = 0;
    std::function<void(const QString&)> clickHandler;

private:
    QTemporaryDir m_dir;
};

} // namespace desk::testing
