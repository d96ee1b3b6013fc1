#include "desk/core/util/money.h"

#include <gtest/gtest.h>

using desk::Money;

namespace {
struct CurrencyScope
{
    explicit CurrencyScope(const QString& c) { Money::setCurrency(c); }
    ~CurrencyScope() { Money::setCurrency(QStringLiteral("SYP")); }
};
}

TEST(Money, SypRoundsToWholePounds)
{
    CurrencyScope c(QStringLiteral("SYP"));
    EXPECT_EQ(Money::decimals(), 0);
    EXPECT_DOUBLE_EQ(Money::round(2.5), 3);
    EXPECT_DOUBLE_EQ(Money::round(-2.5), -3);
    EXPECT_EQ(Money::fmt(1250), QStringLiteral("1,250 ل.س"));
    EXPECT_EQ(Money::fmt(99.4), QStringLiteral("99 ل.س"));
    EXPECT_EQ(Money::fmt(1250, {}, false), QStringLiteral("1,250"));
    EXPECT_EQ(Money::fmt(QStringLiteral("3000")), QStringLiteral("3,000 ل.س"));
}

TEST(Money, UsdKeepsCents)
{
    CurrencyScope c(QStringLiteral("USD"));
    EXPECT_EQ(Money::decimals(), 2);
    EXPECT_DOUBLE_EQ(Money::round(0.125), 0.13);
    EXPECT_EQ(Money::fmt(2.5), QStringLiteral("2.50 $"));
    EXPECT_EQ(Money::fmt(12), QStringLiteral("12 $"));
    EXPECT_EQ(Money::fmt(1234.567), QStringLiteral("1,234.57 $"));
}

TEST(Money, UnknownCodeShowsItself)
{
    CurrencyScope c(QStringLiteral("SYP"));
    EXPECT_EQ(Money::symbol(QStringLiteral("XAU")), QStringLiteral("XAU"));
    EXPECT_EQ(Money::decimals(QStringLiteral("XAU")), 2);
    EXPECT_EQ(Money::fmt(1000, QStringLiteral("XAU")), QStringLiteral("1,000 XAU"));
    EXPECT_EQ(Money::fmt(10.5, QStringLiteral("XAU")), QStringLiteral("10.50 XAU"));
    EXPECT_EQ(Money::symbol(QStringLiteral("EUR")), QStringLiteral("€"));
    EXPECT_EQ(Money::symbol(), QStringLiteral("ل.س"));
}

TEST(Money, FormatRoundsLikeRound)
{
    // Halves away from zero after scaling, in display as in storage: a stored
    // total and its shown text never disagree.
    const struct
    {
        const char* currency;
        double value;
        const char* shown;
    } cases[] = {
        { "USD", 3.105, "3.11 $" },   { "USD", -3.105, "\u2066-3.11\u2069 $" }, { "USD", 0.125, "0.13 $" },
        { "USD", 2.675, "2.68 $" },   { "USD", 1.005, "1 $" },      { "USD", 12.001, "12 $" },
        { "SYP", 2.5, "3 ل.س" },     { "SYP", -2.5, "\u2066-3\u2069 ل.س" },   { "SYP", 1249.5, "1,250 ل.س" },
        { "SYP", 0.5, "1 ل.س" },
    };
    for (const auto& c : cases) {
        CurrencyScope scope(QString::fromLatin1(c.currency));
        const double stored = Money::round(c.value);
        EXPECT_EQ(Money::fmt(c.value), QString::fromUtf8(c.shown)) << c.currency << " " << c.value;
        EXPECT_EQ(Money::fmt(c.value), Money::fmt(stored)) << c.currency << " " << c.value;
    }
    // A given currency formats by its own decimals with the same rule.
    CurrencyScope scope(QStringLiteral("SYP"));
    EXPECT_EQ(Money::fmt(3.105, QStringLiteral("USD")), QStringLiteral("3.11 $"));
}

TEST(Money, SignedAmountsKeepTheirSignBeforeTheirDigits)
{
    // The number alone goes inside the left-to-right isolate; the symbol stays outside, where
    // an unsigned amount has it, so that a column of amounts lines its symbols up.
    const struct
    {
        const char* currency;
        double value;
        bool sym;
        const char* shown;
        const char* change;
    } cases[] = {
        { "SYP", -11000, true, "\u2066-11,000\u2069 ل.س", "\u2066-11,000\u2069 ل.س" },
        { "SYP", 500, true, "500 ل.س", "\u2066+500\u2069 ل.س" },
        { "SYP", 0, true, "0 ل.س", "0 ل.س" },
        { "SYP", -0.4, true, "0 ل.س", "0 ل.س" }, // rounds to nothing: no sign at all
        { "SYP", 0.4, true, "0 ل.س", "0 ل.س" },
        { "SYP", -1250, false, "\u2066-1,250\u2069", "\u2066-1,250\u2069" },
        { "USD", 2.5, true, "2.50 $", "\u2066+2.50\u2069 $" },
        { "USD", -0.125, true, "\u2066-0.13\u2069 $", "\u2066-0.13\u2069 $" },
    };
    for (const auto& c : cases) {
        CurrencyScope scope(QString::fromLatin1(c.currency));
        EXPECT_EQ(Money::fmt(c.value, {}, c.sym), QString::fromUtf8(c.shown)) << c.currency << " " << c.value;
        EXPECT_EQ(Money::signedFmt(c.value, {}, c.sym), QString::fromUtf8(c.change)) << c.currency << " " << c.value;
    }
}
