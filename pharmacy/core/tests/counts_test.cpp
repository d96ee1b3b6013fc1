#include "desk/core/util/tests/catalogue_check.h"
#include "desk/core/util/util.h"
#include "pharmacy/core/counts.h"

#include <QCoreApplication>
#include <QLocale>
#include <gtest/gtest.h>

namespace pharmacy::test {
namespace {

// Every counted noun at the numbers where Arabic changes its form: zero, one, two, 3-10,
// 11-99, and from 100 on by the last two digits (100-102 as "other", 103 as 3, 111 as 11).
TEST(Counts, EveryNounTakesItsFormForEveryNumber)
{
    const qint64 numbers[] = { 0, 1, 2, 3, 10, 11, 99, 100, 101, 102, 103, 111 };
    const struct
    {
        Noun noun;
        const char* forms[12];
    } nouns[] = {
        { Noun::Pack,
          { "0 علبة", "علبة واحدة", "علبتان", "3 علب", "10 علب", "11 علبة", "99 علبة", "100 علبة", "101 علبة", "102 علبة",
            "103 علب", "111 علبة" } },
        { Noun::Strip,
          { "0 شريط", "شريط واحد", "شريطان", "3 شرائط", "10 شرائط", "11 شريطاً", "99 شريطاً", "100 شريط", "101 شريط",
            "102 شريط", "103 شرائط", "111 شريطاً" } },
        { Noun::Unit,
          { "0 حبة", "حبة واحدة", "حبتان", "3 حبات", "10 حبات", "11 حبة", "99 حبة", "100 حبة", "101 حبة", "102 حبة",
            "103 حبات", "111 حبة" } },
        { Noun::Invoice,
          { "0 فاتورة", "فاتورة واحدة", "فاتورتان", "3 فواتير", "10 فواتير", "11 فاتورة", "99 فاتورة", "100 فاتورة",
            "101 فاتورة", "102 فاتورة", "103 فواتير", "111 فاتورة" } },
        { Noun::Item,
          { "0 صنف", "صنف واحد", "صنفان", "3 أصناف", "10 أصناف", "11 صنفاً", "99 صنفاً", "100 صنف", "101 صنف", "102 صنف",
            "103 أصناف", "111 صنفاً" } },
        { Noun::Day,
          { "0 يوم", "يوم واحد", "يومان", "3 أيام", "10 أيام", "11 يوماً", "99 يوماً", "100 يوم", "101 يوم", "102 يوم",
            "103 أيام", "111 يوماً" } },
        { Noun::Customer,
          { "0 زبون", "زبون واحد", "زبونان", "3 زبائن", "10 زبائن", "11 زبوناً", "99 زبوناً", "100 زبون", "101 زبون",
            "102 زبون", "103 زبائن", "111 زبوناً" } },
        { Noun::Line,
          { "0 سطر", "سطر واحد", "سطران", "3 أسطر", "10 أسطر", "11 سطراً", "99 سطراً", "100 سطر", "101 سطر", "102 سطر",
            "103 أسطر", "111 سطراً" } },
        { Noun::Offer,
          { "0 عرض", "عرض واحد", "عرضان", "3 عروض", "10 عروض", "11 عرضاً", "99 عرضاً", "100 عرض", "101 عرض", "102 عرض",
            "103 عروض", "111 عرضاً" } },
    };
    for (const auto& c : nouns) {
        for (int k = 0; k < 12; ++k)
            EXPECT_EQ(counted(numbers[k], c.noun), QString::fromUtf8(c.forms[k])) << int(c.noun) << " " << numbers[k];
    }
}

TEST(Counts, ChangesShowTheirSignBeforeTheirDigits)
{
    const auto isolated = [](const char* number) { return desk::signedNumber(QString::fromLatin1(number)); };
    EXPECT_EQ(signedCount(3, Noun::Unit), isolated("+3") + QStringLiteral(" حبات"));
    EXPECT_EQ(signedCount(-5, Noun::Unit), isolated("-5") + QStringLiteral(" حبات"));
    EXPECT_EQ(signedCount(1, Noun::Unit), isolated("+1") + QStringLiteral(" حبة"));
    EXPECT_EQ(signedCount(-2, Noun::Unit), isolated("-2") + QStringLiteral(" حبتان"));
    EXPECT_EQ(signedCount(60, Noun::Unit), isolated("+60") + QStringLiteral(" حبة"));
    EXPECT_EQ(signedCount(-1200, Noun::Pack), isolated("-1,200") + QStringLiteral(" علبة"));
    EXPECT_EQ(signedCount(0, Noun::Unit), QStringLiteral("0 حبة"));
    EXPECT_EQ(signedCount(-12, Noun::Strip), isolated("-12") + QStringLiteral(" شريطاً"));
    // A count below zero is a change: its digits are needed for the sign.
    EXPECT_EQ(counted(-2, Noun::Pack), isolated("-2") + QStringLiteral(" علبتان"));
}

TEST(Counts, DigitsStayLatinAndGroupedWhateverTheLocale)
{
    // %n is written by Qt with Latin digits whatever the default locale; the count is grouped
    // like every figure the program writes, with or without the program's own locale.
    const QLocale before;
    for (const QLocale& locale : { QLocale(QLocale::Arabic, QLocale::Egypt), QLocale(QLocale::Arabic, QLocale::UnitedArabEmirates),
                                   QLocale::c() }) {
        QLocale::setDefault(locale);
        EXPECT_EQ(counted(3, Noun::Pack), QStringLiteral("3 علب")) << locale.name().toStdString();
        EXPECT_EQ(counted(1500, Noun::Invoice), QStringLiteral("1,500 فاتورة")) << locale.name().toStdString();
        EXPECT_EQ(counted(1003, Noun::Item), QStringLiteral("1,003 أصناف")) << locale.name().toStdString();
    }
    QLocale::setDefault(before);
    // Beyond what Qt counts in (an int), the digits are still the count's own.
    EXPECT_EQ(counted(3'000'000'011, Noun::Unit), QStringLiteral("3,000,000,011 حبة"));
}

TEST(Counts, SaleUnitsCountTheirOwnNoun)
{
    EXPECT_EQ(counted(2, unitNoun(QStringLiteral("pack"))), QStringLiteral("علبتان"));
    EXPECT_EQ(counted(2, unitNoun(QStringLiteral("strip"))), QStringLiteral("شريطان"));
    EXPECT_EQ(counted(2, unitNoun(QStringLiteral("unit"))), QStringLiteral("حبتان"));
    EXPECT_EQ(counted(2, unitNoun(QStringLiteral("box"))), QStringLiteral("علبتان"));
}

TEST(Counts, PhrasesOfTheCatalogueAgreeWithTheirCount)
{
    // A counted phrase whose other words agree with the count too has its own forms.
    const auto phrase = [](const char* source, int n) { return QCoreApplication::translate(kTextContext, source, nullptr, n); };
    EXPECT_EQ(phrase("%n أصناف قاربت على النفاد", 1), QStringLiteral("صنف واحد قارب على النفاد"));
    EXPECT_EQ(phrase("%n أصناف قاربت على النفاد", 2), QStringLiteral("صنفان قاربا على النفاد"));
    EXPECT_EQ(phrase("%n أصناف قاربت على النفاد", 46), QStringLiteral("46 صنفاً قاربت على النفاد"));
    EXPECT_EQ(phrase("%n أصناف تنتهي صلاحيتها خلال شهر", 1), QStringLiteral("صنف واحد تنتهي صلاحيته خلال شهر"));
    EXPECT_EQ(phrase("%n أصناف تنتهي صلاحيتها خلال شهر", 5), QStringLiteral("5 أصناف تنتهي صلاحيتها خلال شهر"));
    EXPECT_EQ(phrase("بعد %n يوم", 2), QStringLiteral("بعد يومين"));
    EXPECT_EQ(phrase("بعد %n يوم", 12), QStringLiteral("بعد 12 يوماً"));
    EXPECT_EQ(phrase("أحدث %n فاتورة تطابق البحث", 200), QStringLiteral("أحدث 200 فاتورة تطابق البحث"));
}

#ifdef VELMORA_LUPDATE
TEST(Counts, TheCatalogueHoldsEveryCountedTextOfTheCode)
{
    // lupdate reads the code for translate("pharmacy", "%n …", …, n) and the tables of nouns.
    const QStringList problems = desk::testing::catalogueProblems(
        QStringLiteral(VELMORA_LUPDATE), QStringLiteral(VELMORA_SOURCE_DIR "/pharmacy/core/texts/pharmacy_ar.ts"),
        { QStringLiteral(VELMORA_SOURCE_DIR "/pharmacy") });
    EXPECT_TRUE(problems.isEmpty()) << problems.join(QLatin1Char('\n')).toStdString();
}
#endif

} // namespace
} // namespace pharmacy::test
