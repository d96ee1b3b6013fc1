#include "desk/core/util/clock.h"
#include "desk/core/util/util.h"

#include <QTimeZone>
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <cstdlib>
#include <ctime>

using namespace desk;

TEST(Util, NumberCoercion)
{
    struct Case
    {
        QVariant in;
        double want;
    };
    const Case cases[] = {
        { QVariant(), 0 },
        { QVariant(QString()), 0 },
        { QVariant(QStringLiteral("  12.5  ")), 12.5 },
        { QVariant(QStringLiteral("abc")), 0 },
        { QVariant(7), 7 },
        { QVariant(2.25), 2.25 },
        { QVariant(QStringLiteral("-3")), -3 },
        { QVariant(QStringLiteral("1e3")), 1000 },
    };
    for (const auto& c : cases)
        EXPECT_DOUBLE_EQ(n(c.in), c.want) << c.in.toString().toStdString();
}

TEST(Util, IntegerRoundsHalvesAwayFromZero)
{
    EXPECT_EQ(i(QStringLiteral("2.5")), 3);
    EXPECT_EQ(i(QStringLiteral("-2.5")), -3);
    EXPECT_EQ(i(2.4), 2);
    EXPECT_EQ(i(QVariant()), 0);
    EXPECT_EQ(i(QStringLiteral("x")), 0);
    // Beyond the integers: the nearest one, never the undefined cast.
    EXPECT_EQ(i(1e300), std::numeric_limits<qint64>::max());
    EXPECT_EQ(i(QStringLiteral("-1e19")), std::numeric_limits<qint64>::min());
    EXPECT_EQ(i(9.2e18), qint64(9.2e18));
    EXPECT_EQ(i(std::nan("")), 0);
    EXPECT_EQ(i(-std::numeric_limits<double>::infinity()), std::numeric_limits<qint64>::min());
}

TEST(Util, BooleanTable)
{
    struct Case
    {
        QVariant in;
        bool want;
    };
    const Case cases[] = {
        { QVariant(true), true },
        { QVariant(1), true },
        { QVariant(1.0), true },
        { QVariant(QStringLiteral("1")), true },
        { QVariant(QStringLiteral("true")), true },
        { QVariant(false), false },
        { QVariant(), false },
        { QVariant(0), false },
        { QVariant(2), false },
        { QVariant(QStringLiteral("0")), false },
        { QVariant(QStringLiteral("false")), false },
        { QVariant(QStringLiteral("TRUE")), false },
        { QVariant(QStringLiteral("yes")), false },
    };
    for (const auto& c : cases)
        EXPECT_EQ(b(c.in), c.want) << c.in.toString().toStdString();
}

TEST(Util, TextCoercion)
{
    EXPECT_EQ(s(QVariant()), QString());
    EXPECT_EQ(s(QVariant(12.0)), QStringLiteral("12"));
    EXPECT_EQ(s(QVariant(12.5)), QStringLiteral("12.5"));
    EXPECT_EQ(s(QVariant(QStringLiteral("x"))), QStringLiteral("x"));
}

class LocalZone : public ::testing::Test
{
protected:
    void SetUp() override
    {
        const char* old = std::getenv("TZ");
        m_old = old ? QByteArray(old) : QByteArray();
        m_had = old != nullptr;
#ifdef _WIN32
        qputenv("TZ", "AST-3"); // the C runtime's spelling of UTC+3, without summer time
#else
        qputenv("TZ", "Asia/Damascus"); // UTC+3 all year
#endif
        tzset();
    }
    void TearDown() override
    {
        if (m_had)
            qputenv("TZ", m_old);
        else
            qunsetenv("TZ");
        tzset();
        Clock::unpin();
    }
    QByteArray m_old;
    bool m_had = false;
};

TEST_F(LocalZone, ParseUtcBothForms)
{
    const QDateTime a = parseUtc(QStringLiteral("2026-03-01 21:30:00"));
    ASSERT_TRUE(a.isValid());
    EXPECT_EQ(a.timeSpec(), Qt::LocalTime);
    EXPECT_EQ(a.toUTC(), QDateTime(QDate(2026, 3, 1), QTime(21, 30), Qt::UTC));
    EXPECT_EQ(a.date(), QDate(2026, 3, 2)); // local day already the next one

    const QDateTime b = parseUtc(QStringLiteral("2026-03-01T21:30:00+02:00"));
    ASSERT_TRUE(b.isValid());
    EXPECT_EQ(b.toUTC(), QDateTime(QDate(2026, 3, 1), QTime(19, 30), Qt::UTC));

    const QDateTime c = parseUtc(QStringLiteral("2026-03-01T21:30:00.250Z"));
    EXPECT_EQ(c.toUTC().time().msec(), 250);

    EXPECT_FALSE(parseUtc(QVariant()).isValid());
    EXPECT_FALSE(parseUtc(QStringLiteral("")).isValid());
    EXPECT_FALSE(parseUtc(QStringLiteral("not a date")).isValid());
}

// The stored form is read by a quick path: it must give what the ISO reading gives.
TEST_F(LocalZone, ParseUtcStoredFormAgreesWithIso)
{
    for (const char* text : { "2026-03-01 21:30:00", "2024-02-29 00:00:00", "2025-12-31 23:59:59", "2025-02-29 10:00:00",
             "2026-13-01 10:00:00", "2026-03-01 24:00:00", "2026-03-01 21:60:00", "2026-0a-01 10:00:00",
             "2026-03-01 21:30:0x", " 2026-03-01 21:30:00 " }) {
        QString iso = QString::fromLatin1(text).trimmed();
        iso.replace(10, 1, QLatin1Char('T'));
        const QDateTime want = QDateTime::fromString(iso + QLatin1Char('Z'), Qt::ISODate);
        const QDateTime got = parseUtc(QString::fromLatin1(text));
        EXPECT_EQ(got.isValid(), want.isValid()) << text;
        if (want.isValid())
            EXPECT_EQ(got, want.toLocalTime()) << text;
    }
}

TEST_F(LocalZone, ParseDate)
{
    const QDateTime d = parseDate(QStringLiteral("2026-05-07 10:11:12"));
    EXPECT_EQ(d, QDateTime(QDate(2026, 5, 7), QTime(0, 0)));
    EXPECT_FALSE(parseDate(QStringLiteral("2026-5-7")).isValid());
    EXPECT_FALSE(parseDate(QStringLiteral("2026-13-45")).isValid());
    EXPECT_FALSE(parseDate(QVariant()).isValid());
}

TEST_F(LocalZone, DayRangeUtc)
{
    const auto [from, to] = dayRangeUtc(QDateTime(QDate(2026, 12, 15), QTime(14, 0)));
    EXPECT_EQ(from, QStringLiteral("2026-12-14 21:00:00"));
    EXPECT_EQ(to, QStringLiteral("2026-12-15 20:59:59"));
}

TEST_F(LocalZone, ClockDrivesNowAndToday)
{
    Clock::pin(QDateTime(QDate(2026, 12, 15), QTime(22, 30), Qt::UTC));
    EXPECT_EQ(nowUtc(), QStringLiteral("2026-12-15 22:30:00"));
    EXPECT_EQ(today(), QStringLiteral("2026-12-16")); // local day in Damascus
    Clock::advance(60'000);
    EXPECT_EQ(nowUtc(), QStringLiteral("2026-12-15 22:31:00"));
}

TEST(Util, DateFormats)
{
    const QDateTime dt(QDate(2026, 1, 5), QTime(9, 7));
    EXPECT_EQ(dateFmt(dt), QStringLiteral("2026/01/05"));
    EXPECT_EQ(dateFmt(dt, true), QStringLiteral("2026/01/05  09:07"));
    EXPECT_EQ(timeFmt(dt), QStringLiteral("09:07"));
    EXPECT_EQ(dateFmt(QDateTime()), QStringLiteral("—"));
    EXPECT_EQ(timeFmt(QDateTime()), QStringLiteral("—"));
    // 2026-12-15 is a Tuesday.
    EXPECT_EQ(longDate(QDateTime(QDate(2026, 12, 15), QTime(0, 0))), QStringLiteral("الثلاثاء 15 كانون الأول 2026"));
    EXPECT_EQ(longDate(QDateTime(QDate(2026, 3, 2), QTime(0, 0))), QStringLiteral("الاثنين 2 آذار 2026"));
}

TEST(Util, LatinDigitsAndQuantities)
{
    EXPECT_EQ(latinDigits(QStringLiteral("٠١٢٣٤٥٦٧٨٩")), QStringLiteral("0123456789"));
    EXPECT_EQ(latinDigits(QStringLiteral("۰۱۲۳۴۵۶۷۸۹")), QStringLiteral("0123456789"));
    EXPECT_EQ(latinDigits(QStringLiteral("abc 12 دواء")), QStringLiteral("abc 12 دواء"));
    EXPECT_EQ(qtyFmt(12500), QStringLiteral("12,500"));
    EXPECT_EQ(qtyFmt(999), QStringLiteral("999"));
    EXPECT_EQ(qtyFmt(1000000), QStringLiteral("1,000,000"));
    EXPECT_EQ(qtyFmt(-1500), signedNumber(QStringLiteral("-1,500")));
    EXPECT_EQ(qtyFmt(std::numeric_limits<qint64>::min()), signedNumber(QStringLiteral("-9,223,372,036,854,775,808")));
}

TEST(Util, SignedFiguresKeepTheirSignBeforeTheirDigits)
{
    // A left-to-right isolate around the signed number: the bidirectional algorithm then
    // lays it out on its own, left to right, and the Arabic line around it stays as it was.
    const QString lri = QString(QChar(0x2066));
    const QString pdi = QString(QChar(0x2069));
    const struct
    {
        QString in;
        QString out;
    } numbers[] = {
        { QStringLiteral("-11,000"), lri + QStringLiteral("-11,000") + pdi },
        { QStringLiteral("+3"), lri + QStringLiteral("+3") + pdi },
        { QStringLiteral("−5"), lri + QStringLiteral("−5") + pdi }, // the minus sign U+2212
        { QStringLiteral("11,000"), QStringLiteral("11,000") },
        { QStringLiteral("0"), QStringLiteral("0") },
        { QString(), QString() },
        { QStringLiteral("نفد"), QStringLiteral("نفد") },
    };
    for (const auto& c : numbers)
        EXPECT_EQ(signedNumber(c.in), c.out) << c.in.toStdString();

    const struct
    {
        qint64 value;
        QString qty;
        QString change;
    } quantities[] = {
        { 10, QStringLiteral("10"), lri + QStringLiteral("+10") + pdi },
        { -5, lri + QStringLiteral("-5") + pdi, lri + QStringLiteral("-5") + pdi },
        { 0, QStringLiteral("0"), QStringLiteral("0") },
        { 12500, QStringLiteral("12,500"), lri + QStringLiteral("+12,500") + pdi },
        { -12500, lri + QStringLiteral("-12,500") + pdi, lri + QStringLiteral("-12,500") + pdi },
        { std::numeric_limits<qint64>::min(), lri + QStringLiteral("-9,223,372,036,854,775,808") + pdi,
          lri + QStringLiteral("-9,223,372,036,854,775,808") + pdi },
    };
    for (const auto& c : quantities) {
        EXPECT_EQ(qtyFmt(c.value), c.qty) << c.value;
        EXPECT_EQ(signedQty(c.value), c.change) << c.value;
        // Nothing but the isolate is added: without it the figure reads as before.
        EXPECT_EQ(withoutDirectionMarks(qtyFmt(c.value)).remove(QLatin1Char(',')), QString::number(c.value));
    }
    EXPECT_EQ(withoutDirectionMarks(QStringLiteral("\u200F\u202Aa\u202C\u2067b\u2069\u200E")), QStringLiteral("ab"));
}
