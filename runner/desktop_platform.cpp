#include "runner/desktop_platform.h"

#include "runner/desktop_printing.h"
#include "runner/keychain_store.h"

#include <QApplication>
#include <QPointer>
#include <QPrinterInfo>
#include <QSystemTrayIcon>
#include <memory>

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
        if (m_tray)
            return true;
        if (!QSystemTrayIcon::isSystemTrayAvailable() || !QSystemTrayIcon::supportsMessages())
            return false;
        m_tray = new QSystemTrayIcon(QApplication::windowIcon(), this);
        m_tray->setToolTip(appName);
        connect(m_tray, &QSystemTrayIcon::messageClicked, this, [this] {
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

desk::PlatformServices desktopPlatform(const QString& appDataFolder)
{
    desk::PlatformServices p = desk::basicPlatform(appDataFolder);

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
