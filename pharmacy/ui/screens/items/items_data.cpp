#include "pharmacy/ui/screens/items/items_data.h"

#include "desk/core/util/clock.h"
#include "pharmacy/core/pharmacy.h"

namespace pharmacy {

using desk::Row;

desk::Cell _expiry(const QVariant& value)
{
    const QDateTime day = desk::parseDate(value);
    if (!day.isValid())
        return desk::cellText(QStringLiteral("—")).withColor(desk::color::faint);
    // Whole days from now, cut toward zero: today and 91 days ahead (during the day) read as near.
    const qint64 days = desk::Clock::now().msecsTo(day) / (24LL * 3600 * 1000);
    const QString shown = day.toString(QStringLiteral("yyyy/MM/dd"));
    if (days < 0)
        return desk::cellText(shown + QStringLiteral(" (منتهي)")).withColor(desk::color::danger);
    if (days <= Pharmacy::kExpirySoonDays)
        return desk::cellText(shown, true).withColor(desk::color::warning);
    return desk::cellText(shown);
}

desk::Cell _stockPill(const Row& item)
{
    const qint64 units = desk::i(item.value(QStringLiteral("stock_units")));
    if (units < 1)
        return desk::pillCell(QStringLiteral("نفد"), desk::color::danger);
    return desk::pillCell(Pharmacy::stockLabel(item, units),
                          Pharmacy::belowMinimum(item) ? desk::color::warning : desk::color::success);
}

} // namespace pharmacy
