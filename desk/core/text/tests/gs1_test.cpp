#include "desk/core/text/gs1.h"
#include "desk/core/util/clock.h"

#include <gtest/gtest.h>

#include <ostream>

using desk::Gs1Code;
using desk::parseGs1;

// Readable QString values in failure messages.
inline void PrintTo(const QString& s, std::ostream* os) { *os << '"' << s.toStdString() << '"'; }

namespace desk {
void PrintTo(const Gs1Code& c, std::ostream* os)
{
    *os << "{gtin " << c.gtin.toStdString() << ", expiry " << c.expiry.toStdString() << ", batch "
        << c.batch.toStdString() << ", serial " << c.serial.toStdString() << "}";
}
} // namespace desk

namespace {

const QString GS = QString(QChar(desk::kGroupSeparator));
const QString MARK = QString(QChar(desk::kGroupSeparatorMark));
const QDate kToday(2026, 3, 10);

// The usual pack: GTIN 06285074000123 (EAN-13 6285074000123), expiry May 2027, batch, serial.
const Gs1Code kPack { QStringLiteral("06285074000123"), QStringLiteral("2027-05-31"), QStringLiteral("A123B"),
                      QStringLiteral("SER42") };

Gs1Code pack(const char* expiry, const char* batch = "", const char* serial = "")
{
    return { QStringLiteral("06285074000123"), QString::fromLatin1(expiry), QString::fromLatin1(batch),
             QString::fromLatin1(serial) };
}

struct Case
{
    const char* name;
    QString text;
    std::optional<Gs1Code> expected;
};

TEST(Gs1, ReadsTheShapesScannersSend)
{
    const QString gtin = QStringLiteral("0106285074000123");
    const QString expiry = QStringLiteral("17270531");
    const QString batch = QStringLiteral("10A123B");
    const QString serial = QStringLiteral("21SER42");
    const Case cases[] = {
        // Every order of the fields: fixed ones need no separator, variable ones end at one.
        { "gtin expiry batch serial", gtin + expiry + batch + GS + serial, kPack },
        { "gtin expiry serial batch", gtin + expiry + serial + GS + batch, kPack },
        { "batch first", batch + GS + gtin + expiry + serial, kPack },
        { "serial first, batch last", serial + GS + expiry + gtin + batch, kPack },
        { "expiry, batch, gtin, serial", expiry + batch + GS + gtin + serial, kPack },
        { "batch, serial, expiry, gtin", batch + GS + serial + GS + expiry + gtin, kPack },
        // Symbology identifiers, in either case (Caps Lock), and separators where none is needed.
        { "data matrix identifier", QStringLiteral("]d2") + gtin + expiry + batch + GS + serial, kPack },
        { "GS1-128 identifier", QStringLiteral("]C1") + gtin + expiry + batch + GS + serial, kPack },
        { "QR identifier", QStringLiteral("]Q3") + gtin + expiry + batch + GS + serial, kPack },
        { "identifier under caps lock", QStringLiteral("]D2") + gtin + expiry + batch + GS + serial, kPack },
        { "separator after the identifier", QStringLiteral("]d2") + GS + gtin + expiry + batch + GS + serial, kPack },
        { "separators after fixed fields", gtin + GS + expiry + GS + batch + GS + serial, kPack },
        { "separator at the very end", gtin + expiry + batch + GS + serial + GS, kPack },
        { "the search box's mark", gtin + expiry + batch + MARK + serial + MARK, kPack },
        { "blanks and a line end around", QStringLiteral("  ") + gtin + expiry + batch + GS + serial + QStringLiteral("\r\n"),
          kPack },
        { "GTIN alone", gtin, pack("") },
        { "Arabic-Indic digits", QStringLiteral("٠١٠٦٢٨٥٠٧٤٠٠٠١٢٣١٧٢٧٠٥٣١"), pack("2027-05-31") },
        { "lower-case batch kept as it is", gtin + QStringLiteral("10a1-b/2.c"), pack("", "a1-b/2.c") },
        // Day 00 is the month's last day, leap years included; impossible days are no code.
        { "day 00 of June", gtin + QStringLiteral("17270600"), pack("2027-06-30") },
        { "day 00 of February, leap year", gtin + QStringLiteral("17280200"), pack("2028-02-29") },
        { "day 00 of February", gtin + QStringLiteral("17270200"), pack("2027-02-28") },
        { "29 February, leap year", gtin + QStringLiteral("17280229"), pack("2028-02-29") },
        { "29 February, not a leap year", gtin + QStringLiteral("17270229"), std::nullopt },
        { "31 April", gtin + QStringLiteral("17270431"), std::nullopt },
        { "month 13", gtin + QStringLiteral("17271301"), std::nullopt },
        { "month 00", gtin + QStringLiteral("17270001"), std::nullopt },
        // Two-digit years within 49 years back and 50 ahead of 2026.
        { "50 years ahead", gtin + QStringLiteral("17760101"), pack("2076-01-01") },
        { "51 years ahead is 49 back", gtin + QStringLiteral("17770101"), pack("1977-01-01") },
        { "year 00", gtin + QStringLiteral("17000115"), pack("2000-01-15") },
        // Not a code of a pack.
        { "wrong check digit", QStringLiteral("0106285074000124") + expiry, std::nullopt },
        { "GTIN cut short", QStringLiteral("01062850740001"), std::nullopt },
        { "expiry cut short", gtin + QStringLiteral("172705"), std::nullopt },
        { "AI without its data at the end", gtin + expiry + QStringLiteral("10"), std::nullopt },
        { "empty batch", gtin + QStringLiteral("10") + GS + serial, std::nullopt },
        { "no GTIN", expiry + batch, std::nullopt },
        { "a plain EAN-13", QStringLiteral("6285074000123"), std::nullopt },
        { "an EAN-13 beginning with 0", QStringLiteral("0012345678905"), std::nullopt },
        { "a drug name", QStringLiteral("Panadol Extra"), std::nullopt },
        { "an Arabic name", QStringLiteral("بنادول"), std::nullopt },
        { "empty", QString(), std::nullopt },
        { "separators only", GS + MARK, std::nullopt },
        { "identifier only", QStringLiteral("]d2"), std::nullopt },
        { "a lone bracket", QStringLiteral("]"), std::nullopt },
        { "non-GS1 data matrix", QStringLiteral("]d1") + gtin + expiry, std::nullopt },
        { "batch with a blank", gtin + QStringLiteral("10A1 2"), std::nullopt },
        { "batch with a character outside GS1's set", gtin + QStringLiteral("10A1#2"), std::nullopt },
        { "batch with Arabic letters", gtin + QStringLiteral("10شلا12"), std::nullopt },
        { "unassigned AI", gtin + QStringLiteral("05123"), std::nullopt },
        { "the same AI twice, disagreeing", gtin + expiry + QStringLiteral("17270630"), std::nullopt },
        { "the same AI twice, agreeing", gtin + expiry + gtin, pack("2027-05-31") },
        // A variable field is at most its greatest length: 20 characters of batch, then the next AI.
        { "batch at its greatest length", gtin + QStringLiteral("10ABCDEFGHIJKLMNOPQRST") + expiry,
          pack("2027-05-31", "ABCDEFGHIJKLMNOPQRST") },
        { "batch past its greatest length", gtin + QStringLiteral("10ABCDEFGHIJKLMNOPQRSTU") + GS + expiry,
          std::nullopt },
        // Fields the program does not use are skipped by their lengths.
        { "predefined lengths skipped",
          QStringLiteral("00123456789012345675") + gtin + QStringLiteral("11250101") + QStringLiteral("3103000125")
              + QStringLiteral("4101234567890128") + expiry + QStringLiteral("20") + QStringLiteral("07") + batch,
          pack("2027-05-31", "A123B") },
        { "variable ones end at a separator",
          gtin + QStringLiteral("240ADD-1") + GS + QStringLiteral("30") + QStringLiteral("12") + GS
              + QStringLiteral("422760") + GS + QStringLiteral("7141234567") + GS + QStringLiteral("91internal") + GS
              + expiry + serial,
          pack("2027-05-31", "", "SER42") },
        { "a newer AI of an assigned group", gtin + QStringLiteral("716ABC123") + GS + batch, pack("", "A123B") },
        { "a fixed field holding a letter", gtin + QStringLiteral("1127A101") + batch, std::nullopt },
        // The human-readable form.
        { "parenthesised", QStringLiteral("(01)06285074000123(17)270531(10)A123B(21)SER42"), kPack },
        { "parenthesised, any order", QStringLiteral("(21)SER42(10)A123B(01)06285074000123(17)270531"), kPack },
        { "parenthesised with blanks", QStringLiteral(" (01) 06285074000123 (17) 270531 (10) A123B (21) SER42 "), kPack },
        { "parenthesised with separators", QStringLiteral("(01)06285074000123(10)A123B") + GS + QStringLiteral("(17)270531"),
          pack("2027-05-31", "A123B") },
        { "parenthesised, short expiry", QStringLiteral("(01)06285074000123(17)2705"), std::nullopt },
        { "parenthesised, wrong check digit", QStringLiteral("(01)06285074000120(17)270531"), std::nullopt },
        { "parenthesised, AI of the wrong length", QStringLiteral("(01)06285074000123(170)270531"), std::nullopt },
        { "parenthesised, text before the first AI", QStringLiteral("x(01)06285074000123"), std::nullopt },
        { "parenthesised, unclosed", QStringLiteral("(01)06285074000123(17"), std::nullopt },
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(parseGs1(c.text, kToday), c.expected);
    }
}

TEST(Gs1, CenturyWindowMovesWithTheYear)
{
    struct Window
    {
        QDate today;
        const char* yymmdd;
        const char* expected;
    };
    const Window cases[] = {
        { QDate(2070, 6, 1), "200101", "2120-01-01" }, // 50 years ahead
        { QDate(2070, 6, 1), "210101", "2021-01-01" }, // 49 years back
        { QDate(2099, 12, 31), "010101", "2101-01-01" },
        { QDate(2000, 1, 1), "500101", "2050-01-01" },
        { QDate(2000, 1, 1), "510101", "1951-01-01" },
        { QDate(2026, 3, 10), "260310", "2026-03-10" },
    };
    for (const Window& w : cases) {
        SCOPED_TRACE(w.yymmdd);
        const auto code = parseGs1(QStringLiteral("0106285074000123") + QStringLiteral("17") + QLatin1String(w.yymmdd), w.today);
        ASSERT_TRUE(code.has_value());
        EXPECT_EQ(code->expiry, QLatin1String(w.expected));
    }
}

TEST(Gs1, TheClockGivesTheYear)
{
    desk::PinnedClock clock(QDateTime(QDate(2080, 5, 1), QTime(12, 0), Qt::LocalTime));
    // Around 2080, "29" is 2129 (49 years ahead), not 2029 (51 back).
    const auto code = parseGs1(QStringLiteral("010628507400012317290101"));
    ASSERT_TRUE(code.has_value());
    EXPECT_EQ(code->expiry, QStringLiteral("2129-01-01"));
}

TEST(Gs1, CheckDigits)
{
    for (const char* good : { "06285074000123", "6285074000123", "012345678905", "12345670", "16285074000120" })
        EXPECT_TRUE(desk::gtinValid(QLatin1String(good))) << good;
    for (const char* bad : { "06285074000124", "6285074000120", "1234567", "123456789012345", "0628507400012x", "" })
        EXPECT_FALSE(desk::gtinValid(QLatin1String(bad))) << bad;
}

TEST(Gs1, BarcodesInsideAGtin)
{
    EXPECT_EQ(desk::gtinBarcodes(QStringLiteral("06285074000123")),
              QStringList({ "6285074000123", "06285074000123" }));
    EXPECT_EQ(desk::gtinBarcodes(QStringLiteral("00012345678905")),
              QStringList({ "0012345678905", "012345678905", "00012345678905" }));
    EXPECT_EQ(desk::gtinBarcodes(QStringLiteral("00000012345670")),
              QStringList({ "12345670", "0000012345670", "000012345670", "00000012345670" }));
    EXPECT_EQ(desk::gtinBarcodes(QStringLiteral("16285074000120")), QStringList({ "16285074000120" }));
    EXPECT_TRUE(desk::gtinBarcodes(QStringLiteral("6285074000123")).isEmpty());
}

} // namespace
