#include "pharmacy/ui/stock_alerts.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/util.h"

namespace pharmacy {

void stockAlerts(desk::Desk& desk)
{
    if (!desk.can(QStringLiteral("stock")) && !desk.can(QStringLiteral("orders")))
        return;
    desk::LocalDb& db = desk.db();
    const QString day = desk::today();

    // Stock is counted in units, the minimum in packs.
    const auto low = qint64(db.scalar(QStringLiteral(
        "SELECT COUNT(*) FROM ph_items WHERE deleted_at IS NULL AND (is_active IS NULL OR is_active = 1) "
        "AND min_stock > 0 AND stock_units < min_stock * pack_units")));
    if (low > 0) {
        desk.alert(QStringLiteral("low:") + day, QString::number(low) + QStringLiteral(" أصناف قاربت على النفاد"),
                   QStringLiteral("افتح «الطلب من المستودعات» واضغط «أضف نواقصي»."));
    }

    const QString horizon =
        desk::Clock::now().addSecs(2'592'000).toLocalTime().date().toString(QStringLiteral("yyyy-MM-dd"));
    const auto expiring = qint64(db.scalar(QStringLiteral(
        "SELECT COUNT(DISTINCT item_id) FROM ph_batches WHERE qty_units > 0 AND expires_on IS NOT NULL "
        "AND expires_on <> '' AND expires_on <= ?"), { horizon }));
    if (expiring > 0) {
        desk.alert(QStringLiteral("exp:") + day, QString::number(expiring) + QStringLiteral(" أصناف تنتهي صلاحيتها خلال شهر"),
                   QStringLiteral("راجعها من «الأصناف والمخزون ← ينتهي خلال 3 أشهر»."));
    }
}

} // namespace pharmacy
