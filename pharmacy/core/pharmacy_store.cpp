// What the pharmacy keeps in the store beside the synchronised tables: tables of this
// device only (never pushed, never pulled) and the triggers that keep them in step with
// the synchronised rows, whoever writes those (the operations here, the pull, a wipe).
#include "pharmacy/core/pharmacy.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/quiet_tx.h"

namespace pharmacy {

namespace {

// The definition of the objects below: raised with any change to them, so that a store
// made by an earlier build has them made again.
constexpr int kStoreVersion = 7;

// The days of the reports' summary (pharmacy_reports.cpp). A day is the first ten
// characters of a sale's sold_at (its UTC day); any write that may change what a day's
// sales add up to notes that day in ph_report_stale, in the writer's own statement.
// Noting costs one lookup of a small table; the summary of a noted day is made again
// from the rows later (Pharmacy::refreshReportDays), and until then the reports read
// that day from the rows.
const char* const kReportObjects[] = {
    // Whether the summary is kept (reports = 1): not while the store has no sale (a new
    // store, a wipe), so that a first download writes its sales without noting their days;
    // refreshReportDays keeps it again once there are sales, noting every day.
    "CREATE TABLE IF NOT EXISTS ph_local (version INTEGER NOT NULL, reports INTEGER NOT NULL DEFAULT 0)",
    // Days whose summary must be made again from the rows.
    "CREATE TABLE IF NOT EXISTS ph_report_stale (day TEXT PRIMARY KEY NOT NULL) WITHOUT ROWID",
    // One row per day with sales: the sums of its sales and, as a blob, the sums of its
    // lines by item (see the blob in pharmacy_reports.cpp).
    "CREATE TABLE IF NOT EXISTS ph_report_days (day TEXT PRIMARY KEY NOT NULL, sales, amount, cost, discounts, "
    "items BLOB)",
    // The numbers the blobs give items, in the order they were first met.
    "CREATE TABLE IF NOT EXISTS ph_report_items (n INTEGER PRIMARY KEY, item_id TEXT NOT NULL UNIQUE)",
    // (A sale without sold_at is in no period and notes no day. A trigger's own tests are
    // in its WHEN, so that the usual write, to a day already noted, runs no statement of
    // its body: an INSERT ... SELECT in a trigger whose program reads the table it inserts
    // into, even in its WHEN, goes through a temporary table made for each row, as much
    // work again as the row's own insert. Each table has one trigger per kind of write: a
    // trigger costs its call whatever it does. The inserts leave NULL out themselves: the
    // conflict clause of the statement that fires a trigger, an INSERT OR REPLACE, takes
    // the place of the trigger's own OR IGNORE, for which a NULL day fails.)
    // A sale: its day, and the day of the row a REPLACE removes (whose delete fires no
    // trigger unless recursive triggers are on), noted before it is written (a row then
    // left out by OR IGNORE notes a day for nothing, which is harmless).
    "CREATE TRIGGER IF NOT EXISTS ph_report_sale_insert BEFORE INSERT ON ph_sales WHEN (SELECT reports FROM ph_local) "
    "AND ((new.sold_at IS NOT NULL AND NOT EXISTS (SELECT 1 FROM ph_report_stale WHERE day = substr(new.sold_at, 1, 10))) "
    "OR EXISTS (SELECT 1 FROM ph_sales WHERE id = new.id)) BEGIN "
    "INSERT OR IGNORE INTO ph_report_stale (day) SELECT substr(new.sold_at, 1, 10) WHERE new.sold_at IS NOT NULL; "
    "INSERT OR IGNORE INTO ph_report_stale (day) SELECT substr(sold_at, 1, 10) FROM ph_sales WHERE id = new.id "
    "AND sold_at IS NOT NULL; END",
    // Only the columns the summary adds up (a push clearing dirty marks changes none).
    "CREATE TRIGGER IF NOT EXISTS ph_report_sale_update AFTER UPDATE ON ph_sales WHEN (SELECT reports FROM ph_local) AND "
    "(old.id IS NOT new.id OR old.sold_at IS NOT new.sold_at OR old.total IS NOT new.total OR old.returned IS NOT "
    "new.returned OR old.cost IS NOT new.cost OR old.discount IS NOT new.discount) BEGIN "
    "INSERT OR IGNORE INTO ph_report_stale (day) SELECT substr(old.sold_at, 1, 10) WHERE old.sold_at IS NOT NULL; "
    "INSERT OR IGNORE INTO ph_report_stale (day) SELECT substr(new.sold_at, 1, 10) WHERE new.sold_at IS NOT NULL; END",
    "CREATE TRIGGER IF NOT EXISTS ph_report_sale_delete AFTER DELETE ON ph_sales WHEN (SELECT reports FROM ph_local) AND "
    "old.sold_at IS NOT NULL BEGIN INSERT OR IGNORE INTO ph_report_stale (day) VALUES (substr(old.sold_at, 1, 10)); END",
    // A sale line: the day of its sale, and of the sale of the line a REPLACE removes. A
    // line written before its sale notes nothing; the sale notes the day when it comes.
    "CREATE TRIGGER IF NOT EXISTS ph_report_line_insert BEFORE INSERT ON ph_sale_lines WHEN (SELECT reports FROM ph_local) "
    "AND (EXISTS (SELECT 1 FROM ph_sales s WHERE s.id = new.sale_id AND s.sold_at IS NOT NULL AND NOT EXISTS (SELECT 1 "
    "FROM ph_report_stale WHERE day = substr(s.sold_at, 1, 10))) OR EXISTS (SELECT 1 FROM ph_sale_lines WHERE id = new.id)) "
    "BEGIN INSERT OR IGNORE INTO ph_report_stale (day) SELECT substr(sold_at, 1, 10) FROM ph_sales WHERE id = new.sale_id "
    "AND sold_at IS NOT NULL; "
    "INSERT OR IGNORE INTO ph_report_stale (day) SELECT substr(s.sold_at, 1, 10) FROM ph_sale_lines l JOIN ph_sales s "
    "ON s.id = l.sale_id WHERE l.id = new.id AND s.sold_at IS NOT NULL; END",
    "CREATE TRIGGER IF NOT EXISTS ph_report_line_update AFTER UPDATE ON ph_sale_lines WHEN (SELECT reports FROM ph_local) "
    "AND (old.sale_id IS NOT new.sale_id OR old.item_id IS NOT new.item_id OR old.qty_units IS NOT new.qty_units "
    "OR old.returned_units IS NOT new.returned_units OR old.total IS NOT new.total) BEGIN "
    "INSERT OR IGNORE INTO ph_report_stale (day) SELECT substr(sold_at, 1, 10) FROM ph_sales "
    "WHERE (id = old.sale_id OR id = new.sale_id) AND sold_at IS NOT NULL; END",
    "CREATE TRIGGER IF NOT EXISTS ph_report_line_delete AFTER DELETE ON ph_sale_lines WHEN (SELECT reports FROM ph_local) "
    "BEGIN INSERT OR IGNORE INTO ph_report_stale (day) SELECT substr(sold_at, 1, 10) FROM ph_sales WHERE id = old.sale_id "
    "AND sold_at IS NOT NULL; END",
    // The last sale gone (a wipe): nothing to keep.
    "CREATE TRIGGER IF NOT EXISTS ph_report_emptied AFTER DELETE ON ph_sales WHEN NOT EXISTS (SELECT 1 FROM ph_sales) "
    "BEGIN UPDATE ph_local SET reports = 0; DELETE FROM ph_report_stale; DELETE FROM ph_report_days; "
    "DELETE FROM ph_report_items; END",
};

// The stock ledger's sums by item and batch (Pharmacy::_recalc), kept for the items whose
// stock was recomputed since: what SUM(qty_units) GROUP BY batch_id over an item's
// movements gives (a NULL batch under the empty blob), and the sentinel row x'01' that says
// the item's sums are kept. A new movement adds to the sums of its item only while they
// are kept (nothing at all while none is, as in a first download); anything else (a
// movement changed or removed, or one written under an id already there, replaced or
// left out) drops the sums of the items it concerns, made again from their movements at
// their next recomputation.
const char* const kStockObjects[] = {
    "CREATE TABLE IF NOT EXISTS ph_stock_sums (item_id TEXT NOT NULL, batch NOT NULL, qty, PRIMARY KEY (item_id, batch)) "
    "WITHOUT ROWID",
    // A movement written under an id already there (replaced or left out): the sums of
    // both items dropped. Else one added to the sums of its item if kept. (Two triggers
    // whose tests are their WHEN, see above; in either order the same sums.)
    "CREATE TRIGGER IF NOT EXISTS ph_stock_sums_replace BEFORE INSERT ON ph_movements WHEN EXISTS (SELECT 1 FROM "
    "ph_stock_sums) AND EXISTS (SELECT 1 FROM ph_movements WHERE id = new.id) BEGIN "
    "DELETE FROM ph_stock_sums WHERE item_id = new.item_id; "
    "DELETE FROM ph_stock_sums WHERE item_id = (SELECT item_id FROM ph_movements WHERE id = new.id); END",
    "CREATE TRIGGER IF NOT EXISTS ph_stock_sums_insert BEFORE INSERT ON ph_movements WHEN EXISTS (SELECT 1 FROM "
    "ph_stock_sums WHERE item_id = new.item_id AND batch = x'01') BEGIN INSERT INTO ph_stock_sums (item_id, batch, qty) "
    "VALUES (new.item_id, COALESCE(new.batch_id, x''), COALESCE(new.qty_units, 0)) ON CONFLICT (item_id, batch) DO UPDATE SET qty = qty + excluded.qty; END",
    "CREATE TRIGGER IF NOT EXISTS ph_stock_sums_update AFTER UPDATE ON ph_movements WHEN old.item_id IS NOT new.item_id "
    "OR old.batch_id IS NOT new.batch_id OR old.qty_units IS NOT new.qty_units OR typeof(old.qty_units) <> typeof(new.qty_units) "
    "BEGIN DELETE FROM ph_stock_sums WHERE item_id = old.item_id OR item_id = new.item_id; END",
    "CREATE TRIGGER IF NOT EXISTS ph_stock_sums_delete AFTER DELETE ON ph_movements BEGIN "
    "DELETE FROM ph_stock_sums WHERE item_id = old.item_id; END",
};

// The versions of the searched columns of the catalogue and of the items (search_memory.h):
// raised by every write that may change what a search finds or its order, so that a copy
// of the texts in memory knows whether it is still the table.
const char* const kSearchObjects[] = {
    "CREATE TABLE IF NOT EXISTS ph_search_versions (k TEXT PRIMARY KEY, n INTEGER NOT NULL) WITHOUT ROWID",
    "CREATE TRIGGER IF NOT EXISTS ph_search_drugs_insert AFTER INSERT ON drugs BEGIN "
    "UPDATE ph_search_versions SET n = n + 1 WHERE k = 'drugs'; END",
    "CREATE TRIGGER IF NOT EXISTS ph_search_drugs_delete AFTER DELETE ON drugs BEGIN "
    "UPDATE ph_search_versions SET n = n + 1 WHERE k = 'drugs'; END",
    "CREATE TRIGGER IF NOT EXISTS ph_search_drugs_update AFTER UPDATE ON drugs WHEN old.rowid IS NOT new.rowid "
    "OR old.name IS NOT new.name OR old.search IS NOT new.search OR old.skey IS NOT new.skey "
    "OR old.barcode IS NOT new.barcode BEGIN UPDATE ph_search_versions SET n = n + 1 WHERE k = 'drugs'; END",
    "CREATE TRIGGER IF NOT EXISTS ph_search_items_insert AFTER INSERT ON ph_items BEGIN "
    "UPDATE ph_search_versions SET n = n + 1 WHERE k = 'items'; END",
    "CREATE TRIGGER IF NOT EXISTS ph_search_items_delete AFTER DELETE ON ph_items BEGIN "
    "UPDATE ph_search_versions SET n = n + 1 WHERE k = 'items'; END",
    // The searched columns; of the stock only whether there is any, in a trigger of its
    // own, so that a sale's update of the figure tests that alone (and seldom changes it).
    "CREATE TRIGGER IF NOT EXISTS ph_search_items_update AFTER UPDATE OF id, name, generic_name, manufacturer, strength, "
    "search_key, barcode, shelf, deleted_at, is_active ON ph_items WHEN old.rowid IS NOT new.rowid OR old.id IS NOT new.id "
    "OR old.name IS NOT new.name OR old.generic_name IS NOT new.generic_name OR old.manufacturer IS NOT new.manufacturer "
    "OR old.strength IS NOT new.strength OR old.search_key IS NOT new.search_key OR old.barcode IS NOT new.barcode "
    "OR old.shelf IS NOT new.shelf OR old.deleted_at IS NOT new.deleted_at OR old.is_active IS NOT new.is_active BEGIN "
    "UPDATE ph_search_versions SET n = n + 1 WHERE k = 'items'; END",
    "CREATE TRIGGER IF NOT EXISTS ph_search_items_stock AFTER UPDATE OF stock_units ON ph_items WHEN "
    "(COALESCE(old.stock_units,0) > 0) IS NOT (COALESCE(new.stock_units,0) > 0) BEGIN "
    "UPDATE ph_search_versions SET n = n + 1 WHERE k = 'items'; END",
};

} // namespace

bool Pharmacy::keepReportDays(desk::LocalDb& db)
{
    if (db.scalar(QStringLiteral("SELECT reports FROM ph_local")) != 0)
        return true;
    if (db.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM ph_sales)")) == 0)
        return false;
    db.exec(QStringLiteral("UPDATE ph_local SET reports = 1"));
    db.exec(QStringLiteral("INSERT OR IGNORE INTO ph_report_stale (day) SELECT DISTINCT substr(sold_at, 1, 10) "
                           "FROM ph_sales WHERE sold_at IS NOT NULL"));
    return true;
}

void Pharmacy::prepareStore(desk::LocalDb& db)
{
    QStringList names;
    const auto add = [&names](const auto& list) {
        for (const char* sql : list)
            names << QString::fromLatin1(sql).section(QLatin1Char(' '), 5, 5);
    };
    add(kReportObjects);
    add(kStockObjects);
    add(kSearchObjects);
    // The objects are made again when one is missing or when they are of an earlier
    // definition (ph_local's version).
    const bool current
        = db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = 'ph_local'")) != 0
        && db.scalar(QStringLiteral("SELECT COALESCE(MAX(version), 0) FROM ph_local")) == kStoreVersion
        && db.scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name IN (%1)")
                         .arg(QStringList(names.size(), QStringLiteral("?")).join(QLatin1Char(','))),
                     QVariantList(names.begin(), names.end()))
            == names.size();
    if (current)
        return;
    // Made with every day that has sales noted, in one transaction with the triggers, so
    // that no sale written before or meanwhile goes unnoted (also when a trigger was
    // missing: what it would have noted is not known). Nothing visible changed: no
    // announcement.
    desk::quietTx(db, [&] {
        // Sums kept from before a trigger went missing may be wrong: all made again.
        db.exec(QStringLiteral("DROP TABLE IF EXISTS ph_stock_sums"));
        // Every trigger of these objects, also those an earlier definition had and this one
        // has not (the names it gives are its own; the store's text indexes' are not).
        for (const desk::Row& t : db.q(QStringLiteral(
                 "SELECT name FROM sqlite_master WHERE type = 'trigger' AND (name LIKE 'ph\\_report\\_%' ESCAPE '\\' "
                 "OR name LIKE 'ph\\_stock\\_sums\\_%' ESCAPE '\\' OR name LIKE 'ph\\_search\\_%' ESCAPE '\\')")))
            db.exec(QStringLiteral("DROP TRIGGER IF EXISTS \"%1\"").arg(desk::s(t.value(QStringLiteral("name")))));
        for (const char* sql : kStockObjects)
            db.exec(QString::fromLatin1(sql));
        // (Versions go on from where they were: a copy made before cannot pass for current.)
        for (const char* sql : kSearchObjects)
            db.exec(QString::fromLatin1(sql));
        db.exec(QStringLiteral("INSERT OR IGNORE INTO ph_search_versions (k, n) VALUES ('drugs', 0), ('items', 0)"));
        db.exec(QStringLiteral("UPDATE ph_search_versions SET n = n + 1"));
        db.exec(QStringLiteral("DROP TABLE IF EXISTS ph_local"));
        for (const char* sql : kReportObjects)
            db.exec(QString::fromLatin1(sql));
        db.exec(QStringLiteral("INSERT INTO ph_local (version, reports) VALUES (?, 0)"), { kStoreVersion });
        keepReportDays(db);
    });
}

} // namespace pharmacy
