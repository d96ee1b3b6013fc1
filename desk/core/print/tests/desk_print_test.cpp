// The printing service: its settings, the document read back by poppler and by Qt's
// PDF module (texts, their order, type sizes, page sizes), and where a print goes.
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/signed_in_desk.h"
#include "desk/core/print/code128.h"
#include "desk/core/print/desk_print.h"
#include "desk/core/print/pdf_text.h"
#include "desk/assets/assets.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/user_error.h"
#include "desk/core/util/util.h"
#include "desk/core/print/tests/pdf_reading.h"

#include <QBuffer>
#include <QFontDatabase>
#include <QGlyphRun>
#include <QPainter>
#include <QPdfWriter>
#include <QTextLayout>
#include <gtest/gtest.h>

using namespace desk;
using namespace desk::testing;

namespace {

const QDateTime kNow(QDate(2026, 3, 14), QTime(9, 41, 30));

class PrintTest : public ::testing::Test
{
protected:
    PrintTest() : clock(kNow)
    {
        setPlace(QStringLiteral("دمشق"), QStringLiteral("شارع بغداد، بناء 12"), QStringLiteral("0933 123 456"));
        d->setAccount({ { "receipt_note", QStringLiteral("شكراً لزيارتكم، نتمنى لكم الشفاء العاجل.") } });
    }

    void setPlace(const QString& city, const QString& address, const QString& phone)
    {
        QVariantMap ws = d->workspace();
        ws.insert("city", city);
        ws.insert("address", address);
        ws.insert("phone", phone);
        d->setWorkspace(ws);
    }

    QByteArray build(const PrintDoc& doc, const QVariantMap& settings = DeskPrint::defaults())
    {
        DeskPrint print(d.desk());
        print.save(settings);
        return print.build(doc);
    }

    static PrintDoc sale()
    {
        PrintDoc doc;
        doc.title = QStringLiteral("فاتورة");
        doc.number = QStringLiteral("12");
        doc.date = QDateTime(QDate(2026, 3, 10), QTime(18, 5));
        doc.subtitle = QStringLiteral("الزبون: سامي الحلبي");
        doc.lines = { { QStringLiteral("بانادول 500 ملغ"), QStringLiteral("2 شريط × 1,500"), QStringLiteral("3,000") },
                      { QStringLiteral("أموكسيسيللين 250 ملغ شراب"), QStringLiteral("1 علبة × 12,500"), QStringLiteral("12,500") } };
        doc.totals = { { QStringLiteral("الحسم"), QStringLiteral("500 ل.س") },
                       { QStringLiteral("المدفوع (نقداً)"), QStringLiteral("15,000 ل.س") },
                       { QStringLiteral("الإجمالي"), QStringLiteral("15,000 ل.س") } };
        doc.note = QStringLiteral("يؤخذ بعد الطعام");
        return doc;
    }

    // The line of `lines` holding every one of `parts`, or -1.
    static int lineWith(const QStringList& lines, const QStringList& parts, int from = 0)
    {
        for (int i = from; i < lines.size(); ++i)
            if (std::all_of(parts.begin(), parts.end(),
                            [&](const QString& p) { return squeezed(lines[i]).contains(squeezed(p)); }))
                return i;
        return -1;
    }

    static double heightOf(const QList<PdfWord>& words, const QString& text, int nth = 0)
    {
        for (const PdfWord& w : words)
            if (w.text == text && nth-- == 0)
                return w.height;
        return -1;
    }

    PinnedClock clock;
    SignedInDesk d;
};

bool hasPresentationForms(const QString& text)
{
    return std::any_of(text.begin(), text.end(), [](QChar c) {
        return (c.unicode() >= 0xFB50 && c.unicode() <= 0xFDFF) || (c.unicode() >= 0xFE70 && c.unicode() <= 0xFEFF);
    });
}

} // namespace

TEST_F(PrintTest, SettingsAreTheDefaultsUntilSavedAndWhenTheEntryIsDamaged)
{
    DeskPrint print(d.desk());
    EXPECT_EQ(print.settings(), (QVariantMap { { "paper", "roll80" }, { "auto", false } }));

    const QVariantMap mine { { "paper", "a5" }, { "auto", true }, { "footer", QStringLiteral("أهلاً") } };
    print.save(mine);
    EXPECT_EQ(DeskPrint(d.desk()).settings(), mine);

    for (const char* damaged : { "{\"paper\": \"a4\"", "[1, 2]", "not json" }) {
        SCOPED_TRACE(damaged);
        d.db().put("print", QString::fromLatin1(damaged));
        EXPECT_EQ(print.settings(), DeskPrint::defaults());
    }
}

TEST(DeskPrintPaper, EachPaperAndTheFallbackForUnknownValues)
{
    struct Case
    {
        QVariantMap settings;
        qreal width;
        std::optional<qreal> height;
        qreal margin;
        qreal base;
        qreal cell;
    };
    const Case cases[] = {
        { { { "paper", "roll80" } }, 226.77, std::nullopt, 11.34, 8.5, 58 },
        { { { "paper", "a4" } }, 595.28, 841.89, 56.69, 10.5, 90 },
        { { { "paper", "a5" } }, 419.53, 595.28, 56.69, 10.5, 90 },
        { { { "paper", "letter" } }, 226.77, std::nullopt, 11.34, 10.5, 90 },
        { { { "auto", true } }, 226.77, std::nullopt, 11.34, 10.5, 90 },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.settings.value("paper").toString().toStdString());
        const DeskPrint::Paper p = DeskPrint::paperOf(c.settings);
        EXPECT_DOUBLE_EQ(p.width, c.width);
        EXPECT_EQ(p.height, c.height);
        EXPECT_DOUBLE_EQ(p.margin, c.margin);
        EXPECT_DOUBLE_EQ(p.base, c.base);
        EXPECT_DOUBLE_EQ(p.amountWidth, c.cell);
    }
}

TEST_F(PrintTest, TheReceiptReadsBackInItsOrderWithArabicWordsInLogicalOrder)
{
    const QByteArray pdf = build(sale());
    const QStringList lines = pdfLines(pdf);
    SCOPED_TRACE(lines.join(u'\n').toStdString());

    // Each part where the layout puts it, in order from the top.
    const QList<QStringList> order = {
        { QStringLiteral("صيدلية الشفاء") },
        { QStringLiteral("دمشق - شارع بغداد، بناء 12") },
        { QStringLiteral("0933 123 456") },
        { QStringLiteral("فاتورة 12"), QStringLiteral("2026/03/10 18:05") },
        { QStringLiteral("الزبون: سامي الحلبي") },
        { QStringLiteral("بانادول 500 ملغ"), QStringLiteral("3,000") },
        { QStringLiteral("2 شريط × 1,500") },
        { QStringLiteral("أموكسيسيللين 250 ملغ شراب"), QStringLiteral("12,500") },
        { QStringLiteral("1 علبة × 12,500") },
        { QStringLiteral("الحسم"), QStringLiteral("500 ل.س") },
        { QStringLiteral("المدفوع (نقداً)"), QStringLiteral("15,000 ل.س") },
        { QStringLiteral("الإجمالي"), QStringLiteral("15,000 ل.س") },
        { QStringLiteral("يؤخذ بعد الطعام") },
        { QStringLiteral("شكراً لزيارتكم، نتمنى لكم الشفاء العاجل.") },
        { QStringLiteral("Velmora") },
    };
    int at = -1;
    for (const QStringList& parts : order) {
        const int found = lineWith(lines, parts, at + 1);
        ASSERT_GT(found, at) << parts.join(u" | ").toStdString();
        at = found;
    }
    EXPECT_EQ(at, lines.size() - 1) << "Velmora is the last line";
    // Arabic words come back whole, with their blanks.
    EXPECT_EQ(lines[0], QStringLiteral("صيدلية الشفاء"));
    EXPECT_TRUE(lines.contains(QStringLiteral("يؤخذ بعد الطعام")));
    EXPECT_FALSE(hasPresentationForms(pdfToText(pdf)));
    EXPECT_FALSE(pdfToText(pdf).contains(QStringLiteral(" - \n")));
}

TEST_F(PrintTest, QtsPdfModuleReadsOnePageOfTheRollWithTheTexts)
{
#ifdef Q_OS_WIN
    GTEST_SKIP() << "Qt's PDF module comes with QtWebEngine, which is not built for Windows";
#endif
    const QByteArray pdf = build(sale());
    EXPECT_EQ(qtPdfPageCount(pdf), 1);
    EXPECT_NEAR(qtPdfPageSize(pdf).width(), 226.77, 0.5);

    const QString text = qtPdfText(pdf);
    EXPECT_FALSE(hasPresentationForms(text));
    const QStringList lines = text.split(QRegularExpression(QStringLiteral("[\r\n]+")), Qt::SkipEmptyParts);
    ASSERT_FALSE(lines.isEmpty());
    EXPECT_EQ(lines.first().trimmed(), QStringLiteral("صيدلية الشفاء"));
    EXPECT_EQ(lines.last().trimmed(), QStringLiteral("Velmora"));
    for (const QString& word : { QStringLiteral("الزبون:"), QStringLiteral("شريط"), QStringLiteral("أموكسيسيللين"),
                                 QStringLiteral("الإجمالي"), QStringLiteral("12,500"), QStringLiteral("0933") })
        EXPECT_TRUE(text.contains(word)) << word.toStdString();
}

TEST_F(PrintTest, HeaderLinesLeaveOutWhatTheWorkspaceLacks)
{
    PrintDoc doc = sale();
    setPlace(QStringLiteral("حلب"), QString(), QString());
    QStringList lines = pdfLines(build(doc));
    ASSERT_GT(lines.size(), 2);
    EXPECT_EQ(lines[1], QStringLiteral("حلب"));
    EXPECT_EQ(lineWith(lines, { QStringLiteral("0933") }), -1);

    setPlace(QString(), QStringLiteral("ساحة السبع بحرات"), QStringLiteral("011 222 3333"));
    lines = pdfLines(build(doc));
    EXPECT_EQ(lines[1], QStringLiteral("ساحة السبع بحرات"));
    EXPECT_EQ(lines[2], QStringLiteral("011 222 3333"));
}

TEST_F(PrintTest, TitleAloneWithoutNumberAndTheCurrentTimeWithoutDate)
{
    PrintDoc doc;
    doc.title = QStringLiteral("تجربة طباعة");
    doc.lines = { { QStringLiteral("صنف للتجربة"), QStringLiteral("1 × 1,000"), QStringLiteral("1,000") } };
    doc.totals = { { QStringLiteral("الإجمالي"), QStringLiteral("1,000") } };
    const QStringList lines = pdfLines(build(doc));
    const int row = lineWith(lines, { QStringLiteral("تجربة طباعة") });
    ASSERT_GE(row, 0) << lines.join(u'\n').toStdString();
    EXPECT_TRUE(lines[row].contains(QStringLiteral("2026/03/14 09:41"))) << lines[row].toStdString();
    EXPECT_EQ(lineWith(lines, { QStringLiteral("الزبون") }), -1);
}

TEST_F(PrintTest, OnlyTheLastTotalsRowIsEnlarged)
{
    const QList<PdfWord> words = pdfWords(build(sale()));
    const double discount = heightOf(words, QStringLiteral("500"), 1); // the first "500" is in a name
    const double paid = heightOf(words, QStringLiteral("15,000"), 0);
    const double grand = heightOf(words, QStringLiteral("15,000"), 1);
    ASSERT_GT(discount, 0);
    EXPECT_NEAR(paid / discount, 1.0, 0.02);
    EXPECT_NEAR(grand / paid, (8.5 + 3) / 8.5, 0.03);

    // A single totals row is the grand total.
    PrintDoc one = sale();
    one.totals = { { QStringLiteral("الإجمالي"), QStringLiteral("3,000 ل.س") } };
    const QList<PdfWord> single = pdfWords(build(one));
    EXPECT_NEAR(heightOf(single, QStringLiteral("3,000"), 1) / heightOf(single, QStringLiteral("3,000"), 0),
                (8.5 + 3) / 8.5, 0.03);
}

TEST_F(PrintTest, TheRollIsEightyMillimetresWideAndAsLongAsItsLines)
{
    PrintDoc two = sale();
    PrintDoc twelve = sale();
    for (int i = 0; i < 10; ++i)
        twelve.lines.append({ QStringLiteral("صنف %1").arg(i + 1), QStringLiteral("1 علبة × 1,000"), QStringLiteral("1,000") });
    const QSizeF a = qtPdfPageSize(build(two));
    const QSizeF b = qtPdfPageSize(build(twelve));
    EXPECT_NEAR(a.width(), 226.77, 0.5);
    EXPECT_NEAR(b.width(), 226.77, 0.5);
    EXPECT_GT(b.height(), a.height() + 10 * 20);
}

TEST_F(PrintTest, SheetsKeepTheirSizeAndAnUnknownPaperGetsTheRollWithTheLargerType)
{
    const PrintDoc doc = sale();
    struct Case
    {
        const char* paper;
        QSizeF size;
    };
    for (const Case& c : { Case { "a4", { 595.28, 841.89 } }, Case { "a5", { 419.53, 595.28 } } }) {
        SCOPED_TRACE(c.paper);
        const QByteArray pdf = build(doc, { { "paper", c.paper } });
        EXPECT_NEAR(qtPdfPageSize(pdf).width(), c.size.width(), 0.5);
        EXPECT_NEAR(qtPdfPageSize(pdf).height(), c.size.height(), 0.5);
        EXPECT_NEAR(heightOf(pdfWords(pdf), QStringLiteral("3,000")) / heightOf(pdfWords(build(doc)), QStringLiteral("3,000")),
                    10.5 / 8.5, 0.03);
    }
    const QByteArray odd = build(doc, { { "paper", "letter" } });
    EXPECT_NEAR(qtPdfPageSize(odd).width(), 226.77, 0.5);
    EXPECT_NEAR(heightOf(pdfWords(odd), QStringLiteral("3,000")) / heightOf(pdfWords(build(doc)), QStringLiteral("3,000")),
                10.5 / 8.5, 0.03);
    EXPECT_GT(qtPdfPageSize(odd).height(), qtPdfPageSize(build(doc)).height());
}

TEST_F(PrintTest, ALongSaleOnASheetStaysOnePageWithEveryLine)
{
    PrintDoc doc = sale();
    for (int i = 0; i < 40; ++i)
        doc.lines.append({ QStringLiteral("صنف رقم %1").arg(i + 1), QStringLiteral("1 علبة × 1,000"), QStringLiteral("1,000") });
    const QByteArray pdf = build(doc, { { "paper", "a5" } });
    EXPECT_EQ(qtPdfPageCount(pdf), 1);
    EXPECT_NEAR(qtPdfPageSize(pdf).height(), 595.28, 0.5);
    const QStringList lines = pdfLines(pdf);
    for (int i = 0; i < 40; ++i)
        EXPECT_GE(lineWith(lines, { QStringLiteral("صنف رقم %1").arg(i + 1) }), 0) << i + 1;
    EXPECT_EQ(lines.last(), QStringLiteral("Velmora"));
}

TEST_F(PrintTest, TheFooterIsTheSettingElseTheAccountsNoteAndVelmoraStaysLast)
{
    const PrintDoc doc = sale();
    QStringList lines = pdfLines(build(doc, { { "paper", "roll80" }, { "footer", QStringLiteral("دواؤك أمانة") } }));
    EXPECT_EQ(lines.value(lines.size() - 2), QStringLiteral("دواؤك أمانة"));
    EXPECT_EQ(lineWith(lines, { QStringLiteral("شكراً لزيارتكم") }), -1);

    lines = pdfLines(build(doc, { { "paper", "roll80" }, { "footer", "" } }));
    EXPECT_EQ(squeezed(lines.value(lines.size() - 2)), squeezed(QStringLiteral("شكراً لزيارتكم، نتمنى لكم الشفاء العاجل.")));

    d->setAccount({});
    lines = pdfLines(build(doc, { { "paper", "roll80" }, { "footer", "" } }));
    EXPECT_EQ(lines.value(lines.size() - 2), QStringLiteral("يؤخذ بعد الطعام"));
    EXPECT_EQ(lines.last(), QStringLiteral("Velmora"));
}

TEST_F(PrintTest, LigaturesMarksAndDigitsBesideArabicReadBack)
{
    // The font joins some letter pairs into one glyph, draws digits next to Arabic with
    // glyphs of their own and places marks over letters: each must read back as typed.
    PrintDoc doc;
    doc.title = QStringLiteral("فاتورة");
    doc.number = QStringLiteral("4071");
    doc.subtitle = QStringLiteral("الزبون: شريف الزعبي");
    doc.lines = { { QStringLiteral("شرائط لزيارتكم ئ بئر"), QStringLiteral("3 شريط × 250"), QStringLiteral("750") } };
    doc.totals = { { QStringLiteral("المدفوع (نقداً)"), QStringLiteral("750 ل.س") },
                   { QStringLiteral("الإجمالي"), QStringLiteral("750 ل.س") } };
    const QByteArray pdf = build(doc);
    const QString text = squeezed(pdfToText(pdf));
    EXPECT_TRUE(pdfToText(pdf).contains(QStringLiteral("شرائط لزيارتكم ئ بئر")));
    for (const QString& part : { QStringLiteral("فاتورة 4071"), QStringLiteral("الزبون: شريف الزعبي"),
                                 QStringLiteral("شرائط لزيارتكم ئ بئر"), QStringLiteral("3 شريط × 250"),
                                 QStringLiteral("المدفوع (نقداً)"), QStringLiteral("750 ل.س") })
        EXPECT_TRUE(text.contains(squeezed(part))) << part.toStdString() << "\n" << pdfToText(pdf).toStdString();
    EXPECT_TRUE(qtPdfText(pdf).contains(QStringLiteral("4071")));
}

// ---- Where a print goes ---------------------------------------------------------

// ---- A number as a barcode ----

TEST(Code128, ValuesStartCheckAndCodeSets)
{
    // The check character: the start's value plus each value times its place, modulo 103.
    const auto checked = [](QList<int> values) {
        int sum = values.first();
        for (qsizetype k = 1; k < values.size(); ++k)
            sum += int(k) * values[k];
        return values << sum % 103;
    };
    const struct
    {
        QString text;
        QList<int> values; // without the check
    } cases[] = {
        // A sale's number: digits in pairs in code set C (105).
        { QStringLiteral("400001"), { 105, 40, 0, 1 } },
        { QStringLiteral("12"), { 105, 12 } },
        // An odd run: pairs, then the last digit in code set B (100, then "5" = 21).
        { QStringLiteral("12345"), { 105, 12, 34, 100, 21 } },
        // Short runs stay in code set B (104): "1" is 17.
        { QStringLiteral("1"), { 104, 17 } },
        { QStringLiteral("PJJ123C"), { 104, 48, 42, 42, 17, 18, 19, 35 } },
        // A run of four at the end goes to code set C (99).
        { QStringLiteral("AB1234"), { 104, 33, 34, 99, 12, 34 } },
        // Inside the text a run of six does, its odd digit first in B.
        { QStringLiteral("A1234567B"), { 104, 33, 17, 99, 23, 45, 67, 100, 34 } },
        { QStringLiteral("A1234B"), { 104, 33, 17, 18, 19, 20, 34 } },
    };
    for (const auto& c : cases)
        EXPECT_EQ(code128Values(c.text), checked(c.values)) << c.text.toStdString();
    EXPECT_TRUE(code128Values(QString()).isEmpty());
    EXPECT_TRUE(code128Values(QStringLiteral("فاتورة 12")).isEmpty());
    EXPECT_TRUE(code128Values(QStringLiteral("12\t3")).isEmpty());
}

TEST(Code128, EverySymbolIsElevenModulesWithBarsOfEvenWidth)
{
    // Each symbol character: six elements, 11 modules, its bars even and its spaces odd; the stop
    // seven elements, 13 modules.
    for (const QString& text : { QStringLiteral("400001"), QStringLiteral("A1234567B"), QStringLiteral(" !~}|{`_^]\\[@?>=<;:/.-,+*)('&%$#\"") }) {
        SCOPED_TRACE(text.toStdString());
        const QList<int> values = code128Values(text);
        const QList<int> modules = code128Modules(text);
        ASSERT_EQ(modules.size(), values.size() * 6 + 7);
        for (qsizetype k = 0; k < values.size(); ++k) {
            const QList<int> symbol = modules.mid(k * 6, 6);
            EXPECT_EQ(symbol[0] + symbol[1] + symbol[2] + symbol[3] + symbol[4] + symbol[5], 11);
            EXPECT_EQ((symbol[0] + symbol[2] + symbol[4]) % 2, 0);
        }
        EXPECT_EQ(modules.mid(values.size() * 6), (QList<int> { 2, 3, 3, 1, 1, 1, 2 }));
    }
}

TEST_F(PrintTest, ABarcodeAtTheFootReadsBackFromTheDrawnPage)
{
    PrintDoc doc = sale();
    for (const QString& paper : { QStringLiteral("roll80"), QStringLiteral("a5"), QStringLiteral("a4") })
        for (const QString& code : { QStringLiteral("400001"), QStringLiteral("100123457"), QStringLiteral("7") }) {
            SCOPED_TRACE((paper + QLatin1Char(' ') + code).toStdString());
            doc.barcode = code;
            const QByteArray pdf = build(doc, { { "paper", paper } });
            // At a receipt printer's resolution and an office printer's.
            for (const int dpi : { 203, 300 }) {
                const QImage page = pdfImage(pdf, dpi);
                ASSERT_FALSE(page.isNull());
                EXPECT_EQ(readCode128(page), QStringList { code }) << dpi;
#ifndef Q_OS_WIN // zbarimg is a Linux program, which Wine runs without a pipe to it
                EXPECT_EQ(zbarCode128(page), QStringList { code }) << dpi;
#endif
            }
            // The number under the bars, and nothing of the body lost.
            const QStringList lines = pdfLines(pdf);
            EXPECT_EQ(lines.value(lines.size() - 3), code);
            EXPECT_GE(lineWith(lines, { QStringLiteral("يؤخذ بعد الطعام") }), 0);
        }
    // No barcode asked for: none drawn.
    doc.barcode.clear();
    EXPECT_TRUE(readCode128(pdfImage(build(doc))).isEmpty());
}

TEST_F(PrintTest, WithoutAStoredPrinterThePrintDialogOpens)
{
    DeskPrint print(d.desk());
    print.print(sale());
    ASSERT_EQ(d.platform().dialogJobs.size(), 1);
    EXPECT_TRUE(d.platform().directJobs.isEmpty());
    EXPECT_EQ(d.platform().dialogJobs[0].jobName, QStringLiteral("فاتورة"));
    EXPECT_TRUE(d.platform().dialogJobs[0].pdf.startsWith("%PDF"));
}

TEST_F(PrintTest, AStoredPrinterTakesTheJobAndOneThatRefusesFallsBackToTheDialog)
{
    DeskPrint print(d.desk());
    print.save({ { "paper", "roll80" },
                 { "printer", QVariantMap { { "url", "XP-80C" }, { "name", QStringLiteral("طابعة الإيصالات") } } } });
    print.print(sale());
    ASSERT_EQ(d.platform().directJobs.size(), 1);
    EXPECT_EQ(d.platform().directJobs[0].printerUrl, QStringLiteral("XP-80C"));
    EXPECT_EQ(d.platform().directJobs[0].jobName, QStringLiteral("فاتورة"));
    EXPECT_TRUE(d.platform().dialogJobs.isEmpty());

    d.platform().printerAccepts = false;
    print.print(sale());
    EXPECT_EQ(d.platform().directJobs.size(), 2);
    ASSERT_EQ(d.platform().dialogJobs.size(), 1);
    EXPECT_EQ(d.platform().dialogJobs[0].pdf, d.platform().directJobs[1].pdf);
}

TEST_F(PrintTest, APrinterEntryWithoutAnAddressCountsAsNone)
{
    DeskPrint print(d.desk());
    for (const QVariant& printer : { QVariant(QStringLiteral("XP-80C")), QVariant(QVariantMap { { "name", "XP" } }),
                                     QVariant(QVariantMap { { "url", "" }, { "name", "XP" } }) }) {
        print.save({ { "paper", "roll80" }, { "printer", printer } });
        print.print(sale());
    }
    EXPECT_TRUE(d.platform().directJobs.isEmpty());
    EXPECT_EQ(d.platform().dialogJobs.size(), 3);
}

TEST_F(PrintTest, PickingAPrinterStoresItBesideTheOtherSettings)
{
    DeskPrint print(d.desk());
    print.save({ { "paper", "a5" }, { "auto", true } });

    d.platform().printerToChoose = std::nullopt;
    EXPECT_EQ(print.pickPrinter(), std::nullopt);
    EXPECT_EQ(print.settings(), (QVariantMap { { "paper", "a5" }, { "auto", true } }));

    d.platform().printerToChoose = PrinterInfo { QStringLiteral("HP_LaserJet"), QStringLiteral("HP LaserJet 1020") };
    EXPECT_EQ(print.pickPrinter(), QStringLiteral("HP LaserJet 1020"));
    EXPECT_EQ(d.platform().chooserOpened, 2);
    const QVariantMap stored = DeskPrint(d.desk()).settings();
    EXPECT_EQ(stored.value("paper"), "a5");
    EXPECT_EQ(stored.value("auto"), true);
    EXPECT_EQ(stored.value("printer").toMap(),
              (QVariantMap { { "url", "HP_LaserJet" }, { "name", QStringLiteral("HP LaserJet 1020") } }));
}

TEST_F(PrintTest, WithoutPrintingServicesPrintingSaysSo)
{
    d.platform().printDialog = nullptr;
    d.platform().choosePrinter = nullptr;
    DeskPrint print(d.desk());
    try {
        print.print(sale());
        FAIL() << "printed without a printing service";
    } catch (const UserError& e) {
        EXPECT_EQ(e.message(), QStringLiteral("الطباعة غير متاحة على هذا الجهاز."));
    }
    EXPECT_THROW(print.pickPrinter(), UserError);
}

TEST(PdfTextMap, BytesThatAreNotAWriterPdfStayAsTheyAre)
{
    const PdfText text;
    for (const QByteArray& bytes : { QByteArray("not a pdf"), QByteArray("%PDF-1.4\nstartxref\n99999\n%%EOF\n"), QByteArray() })
        EXPECT_EQ(text.mapText(bytes), bytes);
}

TEST(PdfTextMap, TheIsolateAroundASignedNumberNeitherShowsNorReadsBack)
{
    // A signed figure sits in a left-to-right isolate (signedNumber). Its marks are drawn as
    // blanks of no width, never as the font's missing-glyph box, and they are no text to
    // read: were a blank glyph to take the mark as its text, every blank drawn with it in
    // the document would read back as the mark ("الفرق\u2066المعدود"). The first line meets
    // the mark before any blank of the face.
    QString family;
    for (const QString& path : deskFontFiles())
        if (const int id = QFontDatabase::addApplicationFont(path); id >= 0 && family.isEmpty())
            family = QFontDatabase::applicationFontFamilies(id).value(0);
    ASSERT_FALSE(family.isEmpty());
    QFont font(family);
    font.setPointSizeF(12);
    font.setKerning(false);

    const QString difference = signedNumber(QStringLiteral("-10")) + QStringLiteral(" ل.س");
    const QStringList lines { signedNumber(QStringLiteral("+500")), difference, QStringLiteral("الفرق المعدود") };
    QBuffer buffer;
    buffer.open(QIODevice::WriteOnly);
    PdfText text;
    {
        QPdfWriter writer(&buffer);
        QPainter painter(&writer);
        qreal y = 0;
        for (const QString& shown : lines) {
            QTextLayout layout(shown, font, &writer);
            QTextOption option(Qt::AlignRight | Qt::AlignAbsolute);
            option.setTextDirection(shown.contains(QStringLiteral("ل")) ? Qt::RightToLeft : Qt::LeftToRight);
            layout.setTextOption(option);
            layout.beginLayout();
            QTextLine line = layout.createLine();
            line.setLineWidth(4000);
            layout.endLayout();
            for (const QGlyphRun& run : line.glyphRuns())
                EXPECT_FALSE(run.glyphIndexes().contains(0)) << shown.toStdString();
            text.draw(painter, layout, QPointF(0, y));
            y += line.height() * 2;
        }
        // The marks take no room: the figure is as wide as without them.
        QTextLayout plain(withoutDirectionMarks(difference), font, &writer);
        QTextLayout marked(difference, font, &writer);
        for (QTextLayout* l : { &plain, &marked }) {
            l->beginLayout();
            l->createLine().setLineWidth(4000);
            l->endLayout();
        }
        EXPECT_DOUBLE_EQ(marked.lineAt(0).naturalTextWidth(), plain.lineAt(0).naturalTextWidth());
    }
    const QStringList read = pdfLines(text.mapText(buffer.data()));
    ASSERT_EQ(read.size(), 3) << read.join(QLatin1Char('\n')).toStdString();
    for (const QString& l : read)
        for (const QChar c : l)
            EXPECT_TRUE(c.unicode() < 0x2066 || c.unicode() > 0x2069) << l.toStdString();
    EXPECT_EQ(read[0], QStringLiteral("+500"));
    // The minus before the digits, in the order the line is read.
    EXPECT_EQ(squeezed(read[1]), QStringLiteral("-10ل.س"));
    EXPECT_EQ(read[2], QStringLiteral("الفرق المعدود"));
}
