#include "pharmacy/ui/screens/items/items_data.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/gs1.h"
#include "desk/core/util/clock.h"
#include "pharmacy/core/pharmacy.h"

namespace pharmacy {

using desk::Row;
using desk::Rows;

QString filterLabel(StockFilter filter)
{
    switch (filter) {
    case StockFilter::all: return QStringLiteral("الكل");
    case StockFilter::low: return QStringLiteral("قارب على النفاد");
    case StockFilter::out: return QStringLiteral("نفد");
    case StockFilter::expiring: return QStringLiteral("ينتهي خلال 3 أشهر");
    case StockFilter::inactive: return QStringLiteral("موقوفة");
    }
    return {};
}

Rows listItems(Pharmacy& ph, const QString& search, StockFilter filter)
{
    QStringList where { QStringLiteral("i.deleted_at IS NULL") };
    where << (filter == StockFilter::inactive ? QStringLiteral("i.is_active IS NOT NULL AND i.is_active <> 1")
                                              : QStringLiteral("(i.is_active IS NULL OR i.is_active = 1)"));
    QVariantList args;
    const QString typed = search.trimmed();
    if (const auto code = desk::parseGs1(typed)) {
        // A pack's data matrix names the item by the barcodes inside its GTIN.
        const QStringList barcodes = desk::gtinBarcodes(code->gtin);
        QStringList marks;
        for (const QString& b : barcodes) {
            marks << QStringLiteral("?");
            args << b;
        }
        where << QStringLiteral("i.barcode IN (") + marks.join(QLatin1Char(',')) + QLatin1Char(')');
    } else if (!typed.isEmpty()) {
        // Names and barcodes are stored with Latin digits; a shelf is matched as written.
        const QString latin = desk::latinDigits(typed);
        where << QStringLiteral("(i.name LIKE ? OR i.generic_name LIKE ? OR i.barcode = ? OR i.shelf = ?)");
        const QString like = QLatin1Char('%') + latin + QLatin1Char('%');
        args << like << like << latin << typed;
    }
    switch (filter) {
    case StockFilter::all: break;
    case StockFilter::low: {
        const Pharmacy::Condition low = Pharmacy::lowStockWhere(QStringLiteral("i"));
        where << QStringLiteral("COALESCE(i.stock_units,0) > 0 AND ") + low.sql;
        args += low.args;
        break;
    }
    case StockFilter::out: where << QStringLiteral("COALESCE(i.stock_units,0) <= 0"); break;
    case StockFilter::inactive: break;
    case StockFilter::expiring: {
        const Pharmacy::Condition soon = Pharmacy::expiringWhere(QStringLiteral("b"), Pharmacy::kExpirySoonDays);
        where << QStringLiteral("EXISTS (SELECT 1 FROM ph_batches b WHERE b.item_id = i.id AND ") + soon.sql
                + QStringLiteral(")");
        args += soon.args;
        break;
    }
    }
    return ph.desk().db().q(
        QStringLiteral("SELECT i.*, (SELECT MIN(expires_on) FROM ph_batches b WHERE b.item_id = i.id AND b.qty_units > 0 "
                       "AND b.expires_on IS NOT NULL AND b.expires_on <> '') AS next_expiry FROM ph_items i WHERE ")
            + where.join(QStringLiteral(" AND ")) + QStringLiteral(" ORDER BY i.name LIMIT ") + QString::number(kItemsListLimit),
        args);
}

Rows latestMovements(Pharmacy& ph, const QString& itemId)
{
    return ph.desk().db().q(QStringLiteral("SELECT * FROM ph_movements WHERE item_id = ? ORDER BY created_at DESC, rowid DESC LIMIT ")
                                + QString::number(kMovementsLimit),
                            { itemId });
}

QString movementLabel(const QString& type)
{
    static const QList<std::pair<QString, QString>> labels {
        { QStringLiteral("sale"), QStringLiteral("بيع") },
        { QStringLiteral("purchase"), QStringLiteral("شراء") },
        { QStringLiteral("opening"), QStringLiteral("رصيد افتتاحي") },
        { QStringLiteral("return"), QStringLiteral("مرتجع") },
        { QStringLiteral("adjustment"), QStringLiteral("جرد وتعديل") },
        { QStringLiteral("count"), QStringLiteral("جرد") },
        { QStringLiteral("write_off"), QStringLiteral("إتلاف") },
        { QStringLiteral("expired"), QStringLiteral("منتهي الصلاحية") },
        { QString::fromLatin1(Pharmacy::kSupplierReturn), QStringLiteral("مرتجع للمورد") },
    };
    for (const auto& [code, label] : labels)
        if (code == type)
            return label;
    return type;
}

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
