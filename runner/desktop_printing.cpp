#include "runner/desktop_printing.h"

#include <QApplication>
#include <QDialog>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QListWidget>
#include <QPageLayout>
#include <QPageSize>
#include <QPagedPaintDevice>
#include <QPainter>
#include <QPrintDialog>
#include <QPrinter>
#include <QPrinterInfo>
#include <QPushButton>
#include <QSaveFile>
#include <QVBoxLayout>

namespace velmora {

namespace {

QPageLayout pageOf(const QSizeF& points)
{
    return QPageLayout(QPageSize(points, QPageSize::Point, QString(), QPageSize::ExactMatch), QPageLayout::Portrait,
                       QMarginsF(0, 0, 0, 0), QPageLayout::Point);
}

QPushButton* dialogButton(const QString& text, const char* kind, QWidget* parent)
{
    auto* b = new QPushButton(text, parent);
    // The program's style sheet draws buttons by their kind, as its own kit does.
    b->setProperty("kind", QByteArray(kind));
    b->setCursor(Qt::PointingHandCursor);
    b->setAutoDefault(true); // Enter presses the focused button
    return b;
}

} // namespace

// The chooser's list: Enter chooses the current printer.
class PrinterList : public QListWidget
{
public:
    using QListWidget::QListWidget;
    std::function<void()> onChoose;

protected:
    void keyPressEvent(QKeyEvent* e) override
    {
        if ((e->key() == Qt::Key_Return || e->key() == Qt::Key_Enter) && currentItem() && onChoose) {
            onChoose();
            return;
        }
        QListWidget::keyPressEvent(e);
    }
};

namespace {

QWidget* fallbackParent()
{
    if (QWidget* active = QApplication::activeWindow())
        return active;
    for (QWidget* w : QApplication::topLevelWidgets())
        if (w->isVisible() && w->isWindow())
            return w;
    return nullptr;
}

} // namespace

QList<desk::PrinterInfo> installedPrinters()
{
    QList<desk::PrinterInfo> out;
    for (const QPrinterInfo& p : QPrinterInfo::availablePrinters()) {
        const QString name = p.description().isEmpty() ? p.printerName() : p.description();
        out.append({ p.printerName(), name });
    }
    return out;
}

PrinterChooser::PrinterChooser(QWidget* parent, const QList<desk::PrinterInfo>& printers, const QString& preferred)
    : QDialog(parent ? parent : fallbackParent())
    , m_printers(printers)
{
    setObjectName(QStringLiteral("printerChooser"));
    setWindowTitle(QStringLiteral("اختيار الطابعة"));
    setLayoutDirection(Qt::RightToLeft);
    setMinimumWidth(440);

    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(24, 22, 24, 20);
    column->setSpacing(10);

    auto* title = new QLabel(QStringLiteral("اختيار الطابعة"), this);
    QFont titleFont = title->font();
    titleFont.setPixelSize(18);
    titleFont.setWeight(QFont::DemiBold);
    title->setFont(titleFont);
    column->addWidget(title);

    auto* hint = new QLabel(printers.isEmpty() ? QStringLiteral("لا توجد طابعة مثبتة على هذا الجهاز.")
                                               : QStringLiteral("تُرسل الإيصالات إلى هذه الطابعة مباشرة."),
                            this);
    hint->setObjectName(QStringLiteral("printerChooserHint"));
    hint->setWordWrap(true);
    QFont hintFont = hint->font();
    hintFont.setPixelSize(14);
    hint->setFont(hintFont);
    hint->setStyleSheet(QStringLiteral("color: #6B6A66;"));
    column->addWidget(hint);

    m_list = new PrinterList(this);
    m_list->setObjectName(QStringLiteral("printerList"));
    m_list->setStyleSheet(QStringLiteral(
        "QListWidget { border: 1px solid #DCDCD9; border-radius: 8px; padding: 4px; background: #ffffff; outline: 0; }"
        "QListWidget::item { padding: 9px 10px; border-radius: 6px; color: #191919; }"
        "QListWidget::item:hover { background: #F7F7F5; }"
        "QListWidget::item:selected { background: #EAEAE7; color: #191919; }"));
    QFont itemFont = m_list->font();
    itemFont.setPixelSize(14);
    m_list->setFont(itemFont);
    for (const desk::PrinterInfo& p : printers) {
        const bool isDefault = p.url == preferred;
        auto* item = new QListWidgetItem(isDefault ? p.name + QStringLiteral("  (الافتراضية)") : p.name, m_list);
        if (isDefault)
            m_list->setCurrentItem(item);
    }
    if (!m_list->currentItem() && m_list->count() > 0)
        m_list->setCurrentRow(0);
    m_list->setVisible(!printers.isEmpty());
    m_list->setMinimumHeight(printers.isEmpty() ? 0 : std::min<int>(int(printers.size()), 6) * 40 + 10);
    column->addWidget(m_list, 1);

    column->addSpacing(8);
    auto* buttons = new QHBoxLayout;
    buttons->setSpacing(8);
    buttons->addStretch(1);
    auto* cancel = dialogButton(printers.isEmpty() ? QStringLiteral("إغلاق") : QStringLiteral("إلغاء"), "secondary", this);
    cancel->setObjectName(QStringLiteral("cancelButton"));
    buttons->addWidget(cancel);
    if (!printers.isEmpty()) {
        auto* choose = dialogButton(QStringLiteral("اختيار"), "primary", this);
        choose->setObjectName(QStringLiteral("chooseButton"));
        buttons->addWidget(choose);
        connect(choose, &QPushButton::clicked, this, &PrinterChooser::take);
    }
    column->addLayout(buttons);

    m_list->onChoose = [this] { take(); };
    connect(m_list, &QListWidget::itemDoubleClicked, this, &PrinterChooser::take);
    connect(cancel, &QPushButton::clicked, this, &QDialog::reject);
    if (!printers.isEmpty()) {
        m_list->setFocus();
    } else {
        cancel->setDefault(true);
        cancel->setFocus();
    }
}

void PrinterChooser::take()
{
    const int row = m_list->currentRow();
    if (row < 0 || row >= m_printers.size())
        return;
    m_chosen = m_printers[row];
    accept();
}

std::optional<desk::PrinterInfo> choosePrinter(QWidget* parent, const QList<desk::PrinterInfo>& printers,
                                               const QString& preferred)
{
    PrinterChooser dialog(parent, printers, preferred);
    dialog.exec();
    return dialog.chosen();
}

bool paintJob(const desk::PrintJob& job, QPagedPaintDevice& device, bool keepPaper)
{
    if (!job.paint || job.page.isEmpty())
        return false;
    if (!keepPaper && !device.setPageLayout(pageOf(job.page)))
        return false;
    QPainter painter;
    if (!painter.begin(&device))
        return false;
    // Device pixels per point; on the device's own paper the page keeps its size, or
    // shrinks to fit, at the top, centred.
    const qreal perPoint = device.logicalDpiX() / 72.0;
    qreal scale = 1;
    qreal left = 0;
    if (keepPaper) {
        const QSizeF paper = device.pageLayout().fullRectPoints().size();
        scale = std::min({ 1.0, paper.width() / job.page.width(), paper.height() / job.page.height() });
        left = (paper.width() - job.page.width() * scale) / 2;
    }
    painter.scale(perPoint, perPoint);
    painter.translate(left, 0);
    painter.scale(scale, scale);
    job.paint(painter);
    return painter.end();
}

bool printOn(const desk::PrintJob& job, QPrinter& printer, bool keepPaper)
{
    if (printer.outputFormat() == QPrinter::PdfFormat && !printer.outputFileName().isEmpty()) {
        // Printing to a file keeps the document's own PDF, its text readable.
        if (job.pdf.isEmpty())
            return false;
        QSaveFile file(printer.outputFileName());
        if (!file.open(QIODevice::WriteOnly))
            return false;
        file.write(job.pdf);
        return file.commit();
    }
    printer.setFullPage(true);
    return paintJob(job, printer, keepPaper);
}

bool printToPrinter(const desk::PrintJob& job, const QString& printerName)
{
    if (!job.paint || printerName.isEmpty())
        return false;
    const QPrinterInfo info = QPrinterInfo::printerInfo(printerName);
    // A printer that is no longer installed, or that the system reports out of order, takes no job.
    if (info.isNull() || info.state() == QPrinter::Error || info.state() == QPrinter::Aborted)
        return false;
    QPrinter printer(info, QPrinter::HighResolution);
    printer.setDocName(job.name);
    return printOn(job, printer);
}

bool printWithDialog(QWidget* parent, const desk::PrintJob& job)
{
    if (!job.paint || job.page.isEmpty())
        return false;
    QPrinter printer(QPrinter::HighResolution);
    printer.setDocName(job.name);
    printer.setPageLayout(pageOf(job.page));
    QPrintDialog dialog(&printer, parent ? parent : fallbackParent());
    dialog.setWindowTitle(QStringLiteral("طباعة"));
    if (dialog.exec() != QDialog::Accepted)
        return false;
    // The paper is the one the dialog shows, the document's own unless changed there.
    return printOn(job, printer, true);
}

} // namespace velmora
