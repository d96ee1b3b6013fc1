#include "pharmacy/core/item_lists.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "desk/core/text/gs1.h"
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

std::optional<Row> itemWithBarcode(Pharmacy& ph, const QString& barcode, const QString& exceptId)
{
    if (barcode.isEmpty())
        return std::nullopt;
    return ph.desk().db().one(QStringLiteral("SELECT id, name FROM ph_items WHERE deleted_at IS NULL AND barcode = ? AND id <> ?"),
                              { barcode, exceptId });
}

} // namespace pharmacy
