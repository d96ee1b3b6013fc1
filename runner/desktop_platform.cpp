#include "runner/desktop_platform.h"

#include "runner/keychain_store.h"

#include <QApplication>
#include <QBuffer>
#include <QInputDialog>
#include <QMessageBox>
#include <QPainter>
#include <QPointer>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QProcess>
#include <QSaveFile>
#include <QStandardPaths>
#include <QSystemTrayIcon>
#include <memory>

#if VELMORA_HAVE_QTPDF
#  include <QPdfDocument>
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

QWidget* dialogParent()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow())
            return w;
    return nullptr;
}

QList<desk::PrinterInfo> installedPrinters()
{
    QList<desk::PrinterInfo> out;
    for (const QPrinterInfo& p : QPrinterInfo::availablePrinters()) {
        const QString name = p.description().isEmpty() ? p.printerName() : p.description();
        out.append({p.printerName(), name});
    }
    return out;
}

std::optional<desk::PrinterInfo> choosePrinter()
{
    const QList<desk::PrinterInfo> printers = installedPrinters();
    QWidget* parent = dialogParent();
    if (printers.isEmpty()) {
        QMessageBox::information(parent, QStringLiteral("اختيار الطابعة"),
                                 QStringLiteral("لا توجد طابعة مثبتة على هذا الجهاز."));
        return std::nullopt;
    }
    QStringList names;
    int current = 0;
    const QString preferred = QPrinterInfo::defaultPrinterName();
    for (int i = 0; i < printers.size(); ++i) {
        names.append(printers[i].name);
        if (printers[i].url == preferred)
            current = i;
    }
    bool ok = false;
    const QString picked = QInputDialog::getItem(parent, QStringLiteral("اختيار الطابعة"),
                                                 QStringLiteral("الطابعة:"), names, current, false, &ok);
    if (!ok)
        return std::nullopt;
    const qsizetype index = names.indexOf(picked);
    if (index < 0)
        return std::nullopt;
    return printers[index];
}

// A job for a printer of the system's print spooler (CUPS): the PDF goes to lp
// as it is, with no program or shell between us and the spooler.
std::optional<bool> spoolWithLp(const QByteArray& pdf, const QString& printer, const QString& jobName, int copies)
{
#if defined(Q_OS_UNIX)
    const QString lp = QStandardPaths::findExecutable(QStringLiteral("lp"));
    if (lp.isEmpty())
        return std::nullopt;
    QStringList args { QStringLiteral("-d"), printer, QStringLiteral("-n"), QString::number(qMax(1, copies)) };
    if (!jobName.isEmpty())
        args << QStringLiteral("-t") << jobName;
    QProcess process;
    process.setProcessChannelMode(QProcess::MergedChannels);
    process.start(lp, args);
    if (!process.waitForStarted(5000))
        return false;
    process.write(pdf);
    process.closeWriteChannel();
    // lp only hands the file to the spooler, which answers at once.
    if (!process.waitForFinished(30000)) {
        process.kill();
        process.waitForFinished(1000);
        return false;
    }
    return process.exitStatus() == QProcess::NormalExit && process.exitCode() == 0;
#else
    Q_UNUSED(pdf);
    Q_UNUSED(printer);
    Q_UNUSED(jobName);
    Q_UNUSED(copies);
    return std::nullopt;
#endif
}

// Drawing the PDF's pages onto a QPrinter, where Qt's PDF module is part of the build.
bool paintPdf(const QByteArray& pdf, QPrinter& printer)
{
#if VELMORA_HAVE_QTPDF
    QBuffer buffer;
    buffer.setData(pdf);
    if (!buffer.open(QIODevice::ReadOnly))
        return false;
    QPdfDocument doc;
    doc.load(&buffer);
    if (doc.status() != QPdfDocument::Status::Ready || doc.pageCount() == 0)
        return false;
    QPainter painter;
    if (!painter.begin(&printer))
        return false;
    const int dpi = printer.resolution();
    for (int page = 0; page < doc.pageCount(); ++page) {
        if (page > 0 && !printer.newPage())
            return false;
        const QSizeF points = doc.pagePointSize(page);
        const QSize pixels = (points * dpi / 72.0).toSize();
        const QImage image = doc.render(page, pixels);
        if (image.isNull())
            return false;
        const QRect area = painter.viewport();
        const QSize fitted = image.size().scaled(area.size(), Qt::KeepAspectRatio);
        painter.drawImage(QRect(area.topLeft(), fitted), image);
    }
    return painter.end();
#else
    Q_UNUSED(pdf);
    Q_UNUSED(printer);
    return false;
#endif
}

bool sendToPrinter(const QByteArray& pdf, const QString& printerName, const QString& jobName, int copies)
{
    if (pdf.isEmpty() || printerName.isEmpty())
        return false;
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    if (info.isNull())
        return false; // a printer that is no longer installed takes no job
    if (const std::optional<bool> spooled = spoolWithLp(pdf, info.printerName(), jobName, copies))
        return *spooled;
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(jobName);
    printer.setCopyCount(qMax(1, copies));
    printer.setFullPage(true);
    return paintPdf(pdf, printer);
}

bool printWithDialog(const QByteArray& pdf, const QString& jobName)
{
    if (pdf.isEmpty())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(jobName);
    QPrintDialog dialog(&printer, dialogParent());
    dialog.setWindowTitle(QStringLiteral("طباعة"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // "Print to file" keeps the document as it is.
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        QSaveFile file(printer.outputFileName());
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(pdf);
        return file.commit();
    }
    return sendToPrinter(pdf, printer.printerName(), jobName, printer.copyCount());
}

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
    p.choosePrinter = [] { return choosePrinter(); };
    p.printPdf = [](const QByteArray& pdf, const QString& printerUrl, const QString& jobName) {
        return sendToPrinter(pdf, printerUrl, jobName, 1);
    };
    p.printDialog = [](const QByteArray& pdf, const QString& jobName) { return printWithDialog(pdf, jobName); };

    const auto keychain = std::make_shared<KeychainStore>(
        QStringLiteral("Velmora Pharmacy"), KeychainStore::Fallback { p.readSecret, p.writeSecret, p.deleteSecret });
    p.readSecret = [keychain](const QString& key) { return keychain->read(key); };
    p.writeSecret = [keychain](const QString& key, const QString& value) { return keychain->write(key, value); };
    p.deleteSecret = [keychain](const QString& key) { return keychain->remove(key); };
    return p;
}

} // namespace velmora
