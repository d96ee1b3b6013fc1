// The desktop printing path: the printer chooser, a receipt printed to Qt's PDF-file
// printer, and a document's page painted onto a paged device at its resolution.
#include "runner/desktop_printing.h"

#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/print/desk_print.h"
#include "desk/core/print/tests/pdf_reading.h"
#include "desk/core/util/clock.h"
#include "pharmacy/core/pharmacy.h"
#include "pharmacy/ui/receipt/receipt.h"

#include <QApplication>
#include <QBuffer>
#include <QDialog>
#include <QFile>
#include <QLabel>
#include <QListWidget>
#include <QPainter>
#include <QPageLayout>
#include <QPdfWriter>
#include <QPrinter>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <functional>
#include <gtest/gtest.h>

using namespace desk::testing;

namespace {

const QList<desk::PrinterInfo> kPrinters = {
    { QStringLiteral("HP_LaserJet"), QStringLiteral("HP LaserJet 1020") },
    { QStringLiteral("XP-80C"), QStringLiteral("طابعة الإيصالات") },
    { QStringLiteral("PDF"), QStringLiteral("PDF") },
};

// Runs `step` on the chooser once it is open.
void whenOpen(std::function<void(QDialog&)> step)
{
    QTimer::singleShot(0, [step] {
        QTRY_VERIFY(QApplication::activeModalWidget() != nullptr);
        auto* dialog = qobject_cast<QDialog*>(QApplication::activeModalWidget());
        ASSERT_NE(dialog, nullptr);
        step(*dialog);
    });
}

// A stored sale of two lines and its receipt as built for the roll.
struct Receipt
{
    desk::PinnedClock clock { QDateTime(QDate(2026, 3, 10), QTime(12, 0)) };
    SignedInDesk d;
    pharmacy::Pharmacy ph { d.desk() };
    desk::PrintJob job;
    QByteArray pdf;
    QString number;

    Receipt()
    {
        const QString id = ph.saveItem({ { "name", QStringLiteral("بانادول") }, { "strength", QStringLiteral("500 ملغ") },
                                         { "pack_units", 20 }, { "strip_units", 10 }, { "sell_price", 3000 } });
        const desk::Row item = d.db().find("ph_items", id).value();
        ph.addStock(item, {}, {}, 100, 1000);
        const QString sale = ph.sell({ { item, QStringLiteral("strip"), 2, 1500 }, { item, QStringLiteral("pack"), 1, 3000 } },
                                     {}, QStringLiteral("cash"), std::nullopt, 0);
        number = desk::s(d.db().find("ph_sales", sale).value().value("number"));
        job = desk::DeskPrint(d.desk()).job(pharmacy::saleDoc(ph, sale));
        pdf = job.pdf;
    }
};

QImage rendered(const QByteArray& pdf, int dpi) { return renderedPage(pdf, dpi); }

struct Ink
{
    QRect box;
    qint64 dark = 0;
};

Ink inkOf(const QImage& image)
{
    Ink ink;
    for (int y = 0; y < image.height(); ++y)
        for (int x = 0; x < image.width(); ++x)
            if (qGray(image.pixel(x, y)) < 128) {
                ++ink.dark;
                ink.box |= QRect(x, y, 1, 1);
            }
    return ink;
}

} // namespace

TEST(PrinterChooser, ShowsThePreferredPrinterAndEnterChoosesTheCurrentOne)
{
    whenOpen([](QDialog& dialog) {
        auto* list = dialog.findChild<QListWidget*>(QStringLiteral("printerList"));
        ASSERT_NE(list, nullptr);
        EXPECT_EQ(list->count(), 3);
        EXPECT_EQ(list->currentRow(), 1);
        EXPECT_EQ(list->currentItem()->text(), QStringLiteral("طابعة الإيصالات  (الافتراضية)"));
        EXPECT_EQ(dialog.focusWidget(), list);
        QTest::keyClick(list, Qt::Key_Down);
        QTest::keyClick(list, Qt::Key_Return);
    });
    const std::optional<desk::PrinterInfo> chosen = velmora::choosePrinter(nullptr, kPrinters, QStringLiteral("XP-80C"));
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->url, QStringLiteral("PDF"));
}

TEST(PrinterChooser, EscCancelsAndWithoutPrintersItSaysSo)
{
    whenOpen([](QDialog& dialog) { QTest::keyClick(&dialog, Qt::Key_Escape); });
    EXPECT_EQ(velmora::choosePrinter(nullptr, kPrinters, {}), std::nullopt);

    whenOpen([](QDialog& dialog) {
        auto* hint = dialog.findChild<QLabel*>(QStringLiteral("printerChooserHint"));
        ASSERT_NE(hint, nullptr);
        EXPECT_EQ(hint->text(), QStringLiteral("لا توجد طابعة مثبتة على هذا الجهاز."));
        QTest::keyClick(&dialog, Qt::Key_Return);
    });
    EXPECT_EQ(velmora::choosePrinter(nullptr, {}, {}), std::nullopt);
}

TEST(DesktopPrinting, AReceiptPrintedToThePdfFilePrinterKeepsItsText)
{
    Receipt receipt;
    QTemporaryDir dir;
    const QString out = dir.filePath(QStringLiteral("receipt.pdf"));
    QPrinter printer(QPrinter::HighResolution);
    printer.setOutputFormat(QPrinter::PdfFormat);
    printer.setOutputFileName(out);
    ASSERT_TRUE(velmora::printOn(receipt.job, printer));

    QFile file(out);
    ASSERT_TRUE(file.open(QIODevice::ReadOnly));
    const QByteArray printed = file.readAll();
    const QString text = pdfToText(printed);
    EXPECT_EQ(text, pdfToText(receipt.pdf));
    for (const QString& part : { QStringLiteral("صيدلية الشفاء"), QStringLiteral("فاتورة ") + receipt.number, QStringLiteral("شريطان × 1,500"),
                                 QStringLiteral("علبة واحدة × 3,000"), QStringLiteral("6,000 ل.س"), QStringLiteral("Velmora") })
        EXPECT_TRUE(squeezed(text).contains(squeezed(part))) << part.toStdString() << "\n" << text.toStdString();
}

TEST(DesktopPrinting, ThePageIsPaintedOntoADeviceAtItsSizeAndPlace)
{
    Receipt receipt;
    QByteArray drawn;
    {
        QBuffer buffer(&drawn);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(203); // a thermal printer's resolution
        ASSERT_TRUE(velmora::paintJob(receipt.job, writer));
    }
    EXPECT_EQ(qtPdfPageCount(drawn), 1);
    EXPECT_NEAR(qtPdfPageSize(drawn).width(), qtPdfPageSize(receipt.pdf).width(), 1);
    EXPECT_NEAR(qtPdfPageSize(drawn).height(), qtPdfPageSize(receipt.pdf).height(), 1);

    // The same marks in the same places: the page is neither moved, cut nor scaled.
    const Ink original = inkOf(rendered(receipt.pdf, 100));
    const Ink copy = inkOf(rendered(drawn, 100));
    ASSERT_GT(original.dark, 1000);
    EXPECT_NEAR(copy.box.left(), original.box.left(), 2);
    EXPECT_NEAR(copy.box.right(), original.box.right(), 2);
    EXPECT_NEAR(copy.box.top(), original.box.top(), 2);
    EXPECT_NEAR(copy.box.bottom(), original.box.bottom(), 2);
    EXPECT_NEAR(double(copy.dark) / original.dark, 1.0, 0.3);
}

TEST(DesktopPrinting, OnPaperChosenInTheDialogTheReceiptKeepsItsSizeAtTheTopCentre)
{
    Receipt receipt;
    QByteArray drawn;
    {
        QBuffer buffer(&drawn);
        buffer.open(QIODevice::WriteOnly);
        QPdfWriter writer(&buffer);
        writer.setResolution(300);
        writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF()));
        ASSERT_TRUE(velmora::paintJob(receipt.job, writer, true));
    }
    EXPECT_NEAR(qtPdfPageSize(drawn).width(), 595, 1);
    EXPECT_NEAR(qtPdfPageSize(drawn).height(), 842, 1);

    // At 72 dpi one pixel is one point: the receipt's marks, moved to the middle of the sheet.
    const Ink original = inkOf(rendered(receipt.pdf, 72));
    const Ink copy = inkOf(rendered(drawn, 72));
    const double shift = (595.28 - qtPdfPageSize(receipt.pdf).width()) / 2;
    EXPECT_NEAR(copy.box.left(), original.box.left() + shift, 2);
    EXPECT_NEAR(copy.box.width(), original.box.width(), 2);
    EXPECT_NEAR(copy.box.top(), original.box.top(), 2);
    EXPECT_NEAR(copy.box.height(), original.box.height(), 2);
}

TEST(DesktopPrinting, NothingReachesAPrinterThatIsNotInstalled)
{
    Receipt receipt;
    EXPECT_FALSE(velmora::printToPrinter(receipt.job, QStringLiteral("no-such-printer")));
    EXPECT_FALSE(velmora::printToPrinter(desk::PrintJob {}, QStringLiteral("PDF")));
}
