// The loose readers of stored and received values on arbitrary input: n, i, b, s,
// parseUtc, parseDate, latinDigits and the formatting that shows what they read; and the
// reader of scanned pack codes, parseGs1.
#include "desk/core/text/gs1.h"
#include "desk/core/util/money.h"
#include "desk/core/util/util.h"
#include "fuzz/fuzz_support.h"

#include <QDateTime>
#include <QVariant>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstring>

using velmora::fuzz::require;

namespace {

// The first eight bytes as a number of every kind a row may hold.
void numbers(const uint8_t* data, size_t size)
{
    if (size < 8)
        return;
    double d = 0;
    qint64 whole = 0;
    std::memcpy(&d, data, 8);
    std::memcpy(&whole, data, 8);
    for (const QVariant& v : { QVariant(d), QVariant(whole), QVariant(float(d)), QVariant(qulonglong(whole)) }) {
        const double read = desk::n(v);
        require(std::isfinite(read) || !std::isfinite(v.toDouble()), "n: finite for a finite number");
        desk::i(v);
        desk::b(v);
        const QString text = desk::s(v);
        require(!text.isEmpty(), "s: a number has a text");
        desk::qtyFmt(desk::i(v));
        desk::groupedNumber(read, int(whole & 7));
        desk::Money::fmt(v);
        desk::Money::round(read);
        desk::roundTo(read, int(whole & 7));
    }
}

// A scanned code: what parseGs1 finds holds its own rules, reads the same with the search
// box's mark for the separator, and reads again the same once written out in either form.
void packCode(const QString& text)
{
    const QDate today(2026, 3, 10);
    const auto code = desk::parseGs1(text, today);
    QString marked = text;
    marked.replace(QChar(desk::kGroupSeparator), QChar(desk::kGroupSeparatorMark));
    require(desk::parseGs1(marked, today) == code, "parseGs1: the mark reads as the separator", text);
    if (!code)
        return;
    require(code->gtin.size() == 14 && desk::gtinValid(code->gtin), "parseGs1: a checked GTIN-14", code->gtin);
    const QStringList barcodes = desk::gtinBarcodes(code->gtin);
    require(!barcodes.isEmpty() && barcodes.last() == code->gtin, "gtinBarcodes: ends with the GTIN", code->gtin);
    for (const QString& b : barcodes)
        require(desk::gtinValid(b) && code->gtin.endsWith(b), "gtinBarcodes: checked codes inside the GTIN", b);
    const QDate expiry = QDate::fromString(code->expiry, QStringLiteral("yyyy-MM-dd"));
    require(code->expiry.isEmpty() || (expiry.isValid() && expiry.year() >= 1977 && expiry.year() <= 2076),
            "parseGs1: an expiry within the century window", code->expiry);
    for (const QString& field : { code->batch, code->serial }) {
        require(field.size() <= 20, "parseGs1: batch and serial at most 20 characters", field);
        for (const QChar c : field)
            require(c.unicode() > 0x20 && c.unicode() < 0x7F, "parseGs1: batch and serial in GS1's characters", field);
    }
    const QString gs { QChar(desk::kGroupSeparator) };
    QString raw = QStringLiteral("01") + code->gtin;
    QString shown = QStringLiteral("(01)") + code->gtin;
    if (!code->expiry.isEmpty()) {
        raw += QStringLiteral("17") + expiry.toString(QStringLiteral("yyMMdd"));
        shown += QStringLiteral("(17)") + expiry.toString(QStringLiteral("yyMMdd"));
    }
    if (!code->batch.isEmpty()) {
        raw += QStringLiteral("10") + code->batch + gs;
        shown += QStringLiteral("(10)") + code->batch;
    }
    if (!code->serial.isEmpty()) {
        raw += QStringLiteral("21") + code->serial;
        shown += QStringLiteral("(21)") + code->serial;
    }
    require(desk::parseGs1(raw, today) == code, "parseGs1: its fields written raw read the same", raw);
    // A batch holding "(" and two to four digits and ")" cannot be written in parentheses.
    if (!shown.mid(4).contains(QLatin1Char('(')))
        require(desk::parseGs1(shown, today) == code, "parseGs1: its fields in parentheses read the same", shown);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    numbers(data, size);
    const QString text = QString::fromUtf8(reinterpret_cast<const char*>(data), qsizetype(size));
    const QVariant value(text);

    const double read = desk::n(value);
    require(std::isfinite(read), "n: text gives a finite number", text);
    const qint64 whole = desk::i(value);
    require(std::fabs(double(whole) - std::round(read)) <= 1 || std::fabs(read) > 9.2e18, "i: n rounded", text);
    const bool yes = desk::b(value);
    require(!yes || text == QLatin1String("1") || text == QLatin1String("true"), "b: only 1 and true", text);
    desk::qtyFmt(whole);
    desk::Money::fmt(value);

    const QString latin = desk::latinDigits(text);
    require(latin.size() == text.size(), "latinDigits: one character for one", text);
    for (const QChar c : latin)
        require(!(c.unicode() >= 0x0660 && c.unicode() <= 0x0669) && !(c.unicode() >= 0x06F0 && c.unicode() <= 0x06F9),
                "latinDigits: no Arabic-Indic digit left", latin);

    const QDateTime at = desk::parseUtc(value);
    if (at.isValid()) {
        // What the program writes back reads as the same instant.
        const QString written = desk::toUtcText(at);
        const QDateTime again = desk::parseUtc(written);
        require(again.isValid(), "parseUtc: its own form reads again", written);
        require(std::llabs(again.toSecsSinceEpoch() - at.toSecsSinceEpoch()) <= 1 || at.date().year() < 1 || at.date().year() > 9999,
                "parseUtc: the same instant after writing", text + QStringLiteral(" -> ") + written);
        desk::dateFmt(at, true);
        desk::timeFmt(at);
        desk::longDate(at);
        desk::dayRangeUtc(at);
    }
    const QDateTime day = desk::parseDate(value);
    if (day.isValid()) {
        require(day.date().toString(QStringLiteral("yyyy-MM-dd")) == text.left(10), "parseDate: the day of the text", text);
        desk::longDate(day);
        desk::dayRangeUtc(day);
    }
    desk::dateFmt(QDateTime());
    packCode(text);
    return 0;
}
