#pragma once

#include <QByteArray>
#include <QList>
#include <QSizeF>
#include <QString>
#include <QStringList>
#include <functional>
#include <optional>

class QPainter;

namespace desk {

// A printer as the printing service knows it: its system identifier and display name.
struct PrinterInfo
{
    QString url;
    QString name;
};

// A document ready for a printer: one page laid out once, with one painting of it
// that both its PDF and every printer receive.
struct PrintJob
{
    QString name;   // the job's name (the document's title)
    QSizeF page;    // the page, in points
    // Paints the page onto a painter whose unit is one point, the origin at the page's
    // top-left corner (a printer, a PDF writer, an image).
    std::function<void(QPainter& painter)> paint;
    // The same painting written as PDF, its text readable: what a PDF-file printer keeps.
    QByteArray pdf;
};

// Everything the core asks of the operating system, filled by the host at start
// and by fakes in tests. Nothing in desk/core calls the system any other way
// (the database file aside). An empty member means "not available here".
struct PlatformServices
{
    // Desktop notifications. initNotifications registers the application under
    // its name and answers whether notifications work; notify shows one; the
    // click handler is global and gets the tag of the clicked notification.
    std::function<bool(const QString& appName)> initNotifications;
    std::function<void(const QString& title, const QString& body, const QString& tag)> notify;
    std::function<void(std::function<void(const QString& tag)> handler)> setNotificationClickHandler;

    // Opens a web address or a "tel:" link with the system's handler.
    std::function<bool(const QString& url)> openUrl;

    // Printing: the installed printers, the chooser (none when cancelled),
    // a direct job to a printer by identifier (true when accepted) and the
    // system print dialog for a job (true when printed).
    std::function<QList<PrinterInfo>()> printers;
    std::function<std::optional<PrinterInfo>()> choosePrinter;
    std::function<bool(const PrintJob& job, const QString& printerUrl)> printJob;
    std::function<bool(const PrintJob& job)> printDialog;

    // Secrets at rest (the device token), kept out of the database file.
    std::function<std::optional<QString>(const QString& key)> readSecret;
    std::function<bool(const QString& key, const QString& value)> writeSecret;
    std::function<bool(const QString& key)> deleteSecret;

    std::function<QString()> hostName;

    // Folders: per-user application data (the database), documents (backups), temp (downloads).
    std::function<QString()> appDataFolder;
    std::function<QString()> documentsFolder;
    std::function<QString()> tempFolder;

    std::function<bool(const QString& program, const QStringList& args)> startDetached;
    std::function<void()> quit;
};

// The services QtCore and QtGui offer on their own: URL opener, host name,
// standard folders, detached processes, quit and a credential store kept in a
// user-only file of the application-data folder. The host replaces what it
// can do better (notifications, printing, the system keychain).
PlatformServices basicPlatform(const QString& appDataFolder = {});

// The user-only secrets file ("secrets.json") of a folder: the credential store
// of hosts without a system keychain.
std::optional<QString> readFileSecret(const QString& folder, const QString& key);
bool writeFileSecret(const QString& folder, const QString& key, const QString& value);
bool deleteFileSecret(const QString& folder, const QString& key);

} // namespace desk
