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
    static QString fmt(const QVariant& value, const QString& cur = {}, bool sym = true);
};

} // namespace desk
