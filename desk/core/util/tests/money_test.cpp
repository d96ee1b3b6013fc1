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
