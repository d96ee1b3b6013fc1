// What the pharmacy adds to the store for its own queries: the indexes they read and the
// items' text index. Each is declared here beside the name of the query that needs it;
// the store makes them when a Pharmacy starts on it (Pharmacy::Pharmacy), and they are
// in the database file from then on under the names they have always had.
#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"

namespace pharmacy {

const desk::StoreAdditions& Pharmacy::storeAdditions()
{
    static const desk::StoreAdditions additions = [] {
        desk::StoreAdditions a;
        a.name = QStringLiteral("pharmacy");
        // The items search (searchItems, pharmacy_search.cpp): trigrams of the name between
        // the marks, of the three other texts it reads each followed by the end mark, and
        // the key after a blank; an item is noted again only when one of those texts
        // changes, not its stock at every sale.
        a.textIndexes.append({ QStringLiteral("ph_items"), QStringLiteral("name, text, skey"),
                               QStringLiteral("char(1) || COALESCE(d.name, '') || char(2), COALESCE(d.generic_name, '') "
                                              "|| char(2) || COALESCE(d.manufacturer, '') || char(2) || "
                                              "COALESCE(d.strength, '') || char(2), ' ' || d.search_key"),
                               { QStringLiteral("name"), QStringLiteral("generic_name"), QStringLiteral("manufacturer"),
                                 QStringLiteral("strength"), QStringLiteral("search_key") } });
        for (const char* target : {
                 // A sale's number: the highest of this device (sell's numbering), otherwise a
                 // scan of every sale.
                 "ph_sales (device_id, number)",
                 // The batches nearest to expiry, read in expiry order (dashboard, alerts).
                 "ph_batches (expires_on)",
                 // Which catalogue drugs the pharmacy already holds (the counter's catalogue
                 // search, itemFromDrug).
                 "ph_items (drug_id)",
                 // The items search: a shelf code typed at the counter.
                 "ph_items (shelf)",
                 // The sales history's search (searchSales): a scanned receipt's number, and
                 // the sales of an item.
                 "ph_sales (number)", "ph_sale_lines (item_id)" })
            a.statements << desk::LocalDb::indexStatement(QString::fromLatin1(target));
        // The stock watch's lists (pharmacy_watch.cpp: the dashboard, the alerts, the items
        // filters) read only the rows they show. Each index holds only the rows of its
        // condition, in the list's order; SQLite uses a partial index only when the query
        // repeats its WHERE terms as written, so these must stay word for word the
        // conditions of lowStockWhere (with the active-item test) and expiringWhere: a test
        // checks the plans.
        // Batches holding stock with an expiry, earliest first (item_id for the counts).
        a.statements << QStringLiteral("CREATE INDEX IF NOT EXISTS ix_ph_batches_expiring ON ph_batches "
                                       "(expires_on, created_at, id, item_id) "
                                       "WHERE qty_units > 0 AND expires_on IS NOT NULL AND expires_on <> ''");
        // Active items at or below their minimum, fewest units first.
        a.statements << QStringLiteral("CREATE INDEX IF NOT EXISTS ix_ph_items_low ON ph_items "
                                       "(COALESCE(stock_units,0), name, id) "
                                       "WHERE deleted_at IS NULL AND (is_active IS NULL OR is_active = 1) "
                                       "AND COALESCE(min_stock,0) > 0 "
                                       "AND COALESCE(stock_units,0) <= min_stock * MAX(1, COALESCE(pack_units,1))");
        return a;
    }();
    return additions;
}

} // namespace pharmacy
