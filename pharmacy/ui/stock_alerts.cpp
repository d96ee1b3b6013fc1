#include "pharmacy/ui/stock_alerts.h"

#include "desk/core/session/desk.h"
#include "desk/core/util/util.h"
#include "pharmacy/core/pharmacy.h"

#include <QCoreApplication>

namespace pharmacy {

void stockAlerts(desk::Desk& desk)
{
    if (!desk.can(QStringLiteral("stock")) && !desk.can(QStringLiteral("orders")))
        return;
    Pharmacy pharmacy(desk);
    const QString day = desk::today();

    if (const qint64 low = pharmacy.lowStockCount(); low > 0) {
        desk.alert(QStringLiteral("low:") + day, QCoreApplication::translate("pharmacy", "%n أصناف قاربت على النفاد", nullptr, int(low)),
                   QStringLiteral("افتح «الطلب من المستودعات» واضغط «أضف نواقصي»."));
    }
    if (const qint64 expiring = pharmacy.expiringItemCount(Pharmacy::kAlertExpiryDays); expiring > 0) {
        desk.alert(QStringLiteral("exp:") + day, QCoreApplication::translate("pharmacy", "%n أصناف تنتهي صلاحيتها خلال شهر", nullptr, int(expiring)),
                   QStringLiteral("راجعها من «الأصناف والمخزون ← ينتهي خلال 3 أشهر»."));
    }
}

} // namespace pharmacy
