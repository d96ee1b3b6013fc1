#include "runner/desktop_platform.h"

#include "runner/desktop_printing.h"
#include "runner/keychain_store.h"

#include <QApplication>
#include <QDir>
#include <QPointer>
#include <QPrinterInfo>
#include <QSysInfo>
#include <QSystemTrayIcon>
#include <memory>

#ifdef Q_OS_WIN
#  include <windows.h>
#endif

namespace velmora {

namespace {

// Desktop notifications as balloon messages of a tray icon. A click on a message
// reports the tag of the last one shown: the tray keeps one message at a time.
class TrayNotifier : public QObject
{
public:
    explicit TrayNotifier(QObject* parent) : QObject(parent) { }

    bool init(const QString& appName)
    {
        // A repeated call keeps the first icon, so neither a second icon nor a second click
        // connection appears.
        if (m_tray)
            return true;
        if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
            return false;
        m_tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
        m_tray->setToolTip(appName);
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
            // The handler is looked up at click time, so it may be set before or after init() and
            // replaced later.
            if (m_handler)
                m_handler(m_lastTag);
        });
        m_tray->show();
        return true;
    }

    void notify(const QString& title, const QString& body, const QString& tag)
    {
        if (!m_tray)
            return;
        m_lastTag = tag;
        m_tray->showMessage(title, body, QSystemTrayIcon::Information, 10000);
    }

    void setHandler(std::function<void(const QString&)> handler) { m_handler = std::move(handler); }

private:
    QSystemTrayIcon* m_tray = nullptr;
    QString m_lastTag;
    std::function<void(const QString&)> m_handler;
};

} // namespace

#ifdef Q_OS_WIN
// The computer's name as Windows gives it (the DNS host name, as the network knows it).
QString windowsHostName()
{
    wchar_t name[256];
    DWORD size = DWORD(std::size(name));
    if (GetComputerNameExW(ComputerNameDnsHostname, name, &size) && size > 0)
        return QString::fromWCharArray(name, int(size));
    return QSysInfo::machineHostName();
}

// The user's documents folder: the profile's "Documents" (where the backups are looked
// for), else what the shell says.
QString windowsDocuments(const std::function<QString()>& shell)
{
    const QString profile = qEnvironmentVariable("USERPROFILE");
    if (!profile.isEmpty())
        return QDir::toNativeSeparators(QDir(profile).filePath(QStringLiteral("Documents")));
    return shell ? shell() : QString();
}
#endif

desk::PlatformServices desktopPlatform(const QString& appDataFolder)
{
    desk::PlatformServices p = desk::basicPlatform(appDataFolder);
#ifdef Q_OS_WIN
    // Folders (the per-user local application data, temp), URLs and "tel:" links
    // (ShellExecute) and detached processes (CreateProcess) are Qt's Windows calls already.
    p.hostName = [] { return windowsHostName(); };
    p.documentsFolder = [shell = p.documentsFolder] { return windowsDocuments(shell); };
#endif

    QPointer<TrayNotifier> tray = new TrayNotifier(qApp);
    p.initNotifications = [tray](const QString& appName) { return tray && tray->init(appName); };
    p.notify = [tray](const QString& title, const QString& body, const QString& tag) {
        if (tray)
            tray->notify(title, body, tag);
    };
    p.setNotificationClickHandler = [tray](std::function<void(const QString&)> handler) {
        if (tray)
            tray->setHandler(std::move(handler));
    };

    p.printers = [] { return installedPrinters(); };
    p.choosePrinter = [] { return choosePrinter(nullptr, installedPrinters(), QPrinterInfo::defaultPrinterName()); };
    p.printJob = [](const desk::PrintJob& job, const QString& printerUrl) { return printToPrinter(job, printerUrl); };
    p.printDialog = [](const desk::PrintJob& job) { return printWithDialog(nullptr, job); };

    const auto keychain = std::make_shared<KeychainStore>(
        QStringLiteral("Velmora Pharmacy"), KeychainStore::Fallback { p.readSecret, p.writeSecret, p.deleteSecret });
    p.readSecret = [keychain](const QString& key) { return keychain->read(key); };
    p.writeSecret = [keychain](const QString& key, const QString& value) { return keychain->write(key, value); };
    p.deleteSecret = [keychain](const QString& key) { return keychain->remove(key); };
    return p;
}

} // namespace velmora
