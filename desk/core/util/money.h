#pragma once

#include <QString>
#include <QVariant>

namespace desk {

// Amounts in the workspace's currency: rounding and display.
class Money
{
public:
    static QString currency();
    static void setCurrency(const QString& code);

    static int decimals(const QString& cur = {});
    static double round(double x);
    static QString symbol(const QString& cur = {});
    // "1,250 ل.س"; a negative amount keeps its minus before its digits (signedNumber).
    static QString fmt(const QVariant& value, const QString& cur = {}, bool sym = true);
    // An amount that is a difference or a change: "+500 ل.س" above zero, "-500 ل.س" below.
    static QString signedFmt(const QVariant& value, const QString& cur = {}, bool sym = true);
};

} // namespace desk
