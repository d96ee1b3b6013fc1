// The development server's storage: its tables, the rows of every workspace with
// their change sequence, and the figures recomputed from them.
#include "devserver/dev_server.h"

#include "desk/core/util/money.h"
#include "devserver/dev_db.h"
#include "devserver/server_helpers.h"

#include <QDir>
#include <cmath>

namespace desk {

using namespace dev;

// Keeps the server's state in one database, with rows and their lines stored as JSON text under
// workspace, table and id. Writes of rows, drugs and rates draw numbers from one counter shared by
// all workspaces, and a pull later selects by these numbers. The recompute methods sum the stored
// documents and hand the figure to setComputed, which writes the row only when the figure differs.
// openDb creates m_db, so it has to run before anything else here. Methods such as storedRow and
// addDrug lock m_mutex themselves; the row helpers and recompute methods take no lock and leave
// that to their caller.
void DevServer::openDb()
{
    // Without a data directory the database lives in memory and ends with its connection; with
    // one, the file is opened again on the next run.
    QString path = QStringLiteral(":memory:");
    if (!m_options.dataDir.isEmpty()) {
        QDir().mkpath(m_options.dataDir);
        path = QDir(m_options.dataDir).filePath(QStringLiteral("velmora-devserver.db"));
    }
    m_db = std::make_unique<DevDb>(path);
    // Runs on every start, so each statement must leave an existing file as it is. The counter is
    // inserted only if absent: back at 0, it would give new rows numbers below the cursors devices
    // already hold. The json_extract indexes serve the recompute queries, and SQLite uses them
    // only while both spell the expression alike.
    m_db->exec(QStringLiteral(R"(
CREATE TABLE IF NOT EXISTS meta(key TEXT PRIMARY KEY, value);
INSERT OR IGNORE INTO meta VALUES('seq', 0);
CREATE TABLE IF NOT EXISTS accounts(id INTEGER PRIMARY KEY, email TEXT UNIQUE, name TEXT, salt BLOB, hash BLOB);
CREATE TABLE IF NOT EXISTS workspaces(id INTEGER PRIMARY KEY, slug TEXT UNIQUE, kind TEXT, profile TEXT,
  account TEXT, order_seq INTEGER DEFAULT 1000);
CREATE TABLE IF NOT EXISTS members(workspace_id INTEGER, account_id INTEGER, role TEXT, permissions TEXT,
  is_active INTEGER, PRIMARY KEY(workspace_id, account_id));
CREATE TABLE IF NOT EXISTS devices(id INTEGER PRIMARY KEY, workspace_id INTEGER, account_id INTEGER, name TEXT,
  platform TEXT, app_version TEXT, token_hash TEXT UNIQUE, created_at TEXT, revoked_at TEXT);
CREATE TABLE IF NOT EXISTS rows(workspace_id INTEGER, tbl TEXT, id TEXT, seq INTEGER, data TEXT,
  PRIMARY KEY(workspace_id, tbl, id));
CREATE INDEX IF NOT EXISTS rows_seq ON rows(workspace_id, tbl, seq);
CREATE INDEX IF NOT EXISTS rows_item ON rows(workspace_id, tbl, json_extract(data, '$.item_id'));
CREATE INDEX IF NOT EXISTS rows_batch ON rows(workspace_id, tbl, json_extract(data, '$.batch_id'));
CREATE INDEX IF NOT EXISTS rows_customer ON rows(workspace_id, tbl, json_extract(data, '$.customer_id'));
CREATE INDEX IF NOT EXISTS rows_supplier ON rows(workspace_id, tbl, json_extract(data, '$.supplier_id'));
CREATE TABLE IF NOT EXISTS lines(workspace_id INTEGER, tbl TEXT, id TEXT, parent_id TEXT, data TEXT,
  PRIMARY KEY(workspace_id, tbl, id));
CREATE INDEX IF NOT EXISTS lines_parent ON lines(workspace_id, tbl, parent_id);
CREATE TABLE IF NOT EXISTS deletions(workspace_id INTEGER, tbl TEXT, row_id TEXT, seq INTEGER);
CREATE INDEX IF NOT EXISTS deletions_seq ON deletions(workspace_id, seq);
CREATE TABLE IF NOT EXISTS drugs(id INTEGER PRIMARY KEY, seq INTEGER, data TEXT);
CREATE INDEX IF NOT EXISTS drugs_seq ON drugs(seq);
CREATE TABLE IF NOT EXISTS notices(id INTEGER PRIMARY KEY, workspace_id INTEGER, kind TEXT, title TEXT,
  body TEXT, at TEXT, read INTEGER DEFAULT 0);
CREATE TABLE IF NOT EXISTS warehouses(id INTEGER PRIMARY KEY, name TEXT, city TEXT, phone TEXT, lat REAL, lon REAL);
CREATE TABLE IF NOT EXISTS products(id INTEGER PRIMARY KEY, warehouse_id INTEGER, drug_id INTEGER, data TEXT);
CREATE TABLE IF NOT EXISTS orders(id INTEGER PRIMARY KEY, workspace_id INTEGER, warehouse_id INTEGER,
  number INTEGER, status TEXT, note TEXT, reply TEXT, driver_name TEXT, driver_phone TEXT, lines TEXT,
  total REAL, events TEXT, created_at TEXT, purchase_id TEXT);
CREATE TABLE IF NOT EXISTS rates(currency TEXT PRIMARY KEY, rate REAL, at TEXT);
)"));
}

// ---------------------------------------------------------------- rows

qint64 DevServer::nextSeq()
{
    // The update and the read are two statements, so one lock has to cover both; otherwise two
    // callers could read the same number.
    m_db->exec(QStringLiteral("UPDATE meta SET value = value + 1 WHERE key = 'seq'"));
    return m_db->value(QStringLiteral("SELECT value FROM meta WHERE key = 'seq'")).toLongLong();
}

qint64 DevServer::currentSeq()
{
    std::lock_guard lock(m_mutex);
    return m_db->value(QStringLiteral("SELECT value FROM meta WHERE key = 'seq'")).toLongLong();
}

// Callers take an empty object to mean that no such row is stored.
QJsonObject DevServer::getRow(qint64 ws, const QString& table, const QString& id)
{
    return parseObject(m_db->value(QStringLiteral("SELECT data FROM rows WHERE workspace_id = ? AND tbl = ? AND id = ?"),
                                   {ws, table, id}));
}

// Replaces the whole stored row, so a field missing from the new one is lost. Each call takes a
// new number even for equal data, which is how a row is made to travel to the devices again.
void DevServer::putRow(qint64 ws, const QString& table, const QJsonObject& row)
{
    m_db->exec(QStringLiteral("INSERT OR REPLACE INTO rows(workspace_id, tbl, id, seq, data) VALUES(?, ?, ?, ?, ?)"),
               {ws, table, textOf(row.value(QStringLiteral("id"))), nextSeq(), toText(row)});
}

void DevServer::putLines(qint64 ws, const QString& lineTable, const QString& parentId, const QJsonArray& lines)
{
    // Clearing first removes lines that are no longer sent: with A and B stored and only B given,
    // A goes. An empty list leaves the parent without lines. Lines carry no number of their own,
    // so a pull notices them only through their parent row.
    m_db->exec(QStringLiteral("DELETE FROM lines WHERE workspace_id = ? AND tbl = ? AND parent_id = ?"),
               {ws, lineTable, parentId});
    for (const auto& l : lines)
        m_db->exec(QStringLiteral("INSERT OR REPLACE INTO lines(workspace_id, tbl, id, parent_id, data) VALUES(?, ?, ?, ?, ?)"),
                   {ws, lineTable, textOf(l.toObject().value(QStringLiteral("id"))), parentId, toText(l.toObject())});
}

QJsonObject DevServer::storedRow(qint64 workspace, const QString& table, const QString& id)
{
    std::lock_guard lock(m_mutex);
    return getRow(workspace, table, id);
}

int DevServer::rowCount(qint64 workspace, const QString& table)
{
    std::lock_guard lock(m_mutex);
    // The name's ending alone decides which of the two storage tables is counted.
    if (table.endsWith(QStringLiteral("_lines")))
        return m_db->value(QStringLiteral("SELECT COUNT(*) FROM lines WHERE workspace_id = ? AND tbl = ?"),
                           {workspace, table}).toInt();
    return m_db->value(QStringLiteral("SELECT COUNT(*) FROM rows WHERE workspace_id = ? AND tbl = ?"),
                       {workspace, table}).toInt();
}

QJsonArray DevServer::storedLines(qint64 workspace, const QString& lineTable, const QString& parentId)
{
    std::lock_guard lock(m_mutex);
    QJsonArray out;
    // INDEXED BY makes SQLite reject the query if lines_parent cannot be used, instead of scanning
    // the table, so the index cannot be renamed or dropped alone.
    for (const auto& r : m_db->rows(QStringLiteral("SELECT data FROM lines INDEXED BY lines_parent WHERE workspace_id = ? AND tbl = ? AND "
                                                   "parent_id = ? ORDER BY id"), {workspace, lineTable, parentId}))
        out.append(parseObject(r.value(QStringLiteral("data"))));
    return out;
}

QString DevServer::currencyOf(qint64 ws)
{
    return workspaceJson(ws).value(QStringLiteral("currency")).toString(QStringLiteral("SYP"));
}

void DevServer::setComputed(qint64 ws, const QString& table, const QString& id, const QString& column, double value)
{
    QJsonObject row = getRow(ws, table, id);
    // A movement may name a batch that is not stored. Its figure is dropped here and summed once
    // the batch itself is pushed.
    if (row.isEmpty())
        return;
    // An equal figure is not written, so a recompute that changes nothing sends no row to the
    // devices. A missing column does not count as 0: the first recompute writes the 0.
    const QJsonValue old = row.value(column);
    if (old.isDouble() && old.toDouble() == value)
        return;
    // updated_at stays as it was, so a new sum does not make a device's next push of this row look
    // stale.
    row.insert(column, value);
    putRow(ws, table, row);
}

// Stock figures are sums over the movement ledger, as on the devices.
void DevServer::recomputeBatch(qint64 ws, const QString& id)
{
    if (id.isEmpty())
        return;
    // Movements are signed: 100 received, 30 and 5 sold give 65. A batch without movements gives 0
    // through COALESCE.
    const double q = m_db->value(QStringLiteral(
        "SELECT COALESCE(SUM(json_extract(data, '$.qty_units')), 0) FROM rows WHERE workspace_id = ? "
        "AND tbl = 'ph_movements' AND json_extract(data, '$.batch_id') = ?"), {ws, id}).toDouble();
    setComputed(ws, QStringLiteral("ph_batches"), id, QStringLiteral("qty_units"), double(std::llround(q)));
}

void DevServer::recomputeItem(qint64 ws, const QString& id)
{
    if (id.isEmpty())
        return;
    // Sums the movements by their own item_id rather than adding up batches, so a movement without
    // a batch still counts for its item.
    const double q = m_db->value(QStringLiteral(
        "SELECT COALESCE(SUM(json_extract(data, '$.qty_units')), 0) FROM rows WHERE workspace_id = ? "
        "AND tbl = 'ph_movements' AND json_extract(data, '$.item_id') = ?"), {ws, id}).toDouble();
    setComputed(ws, QStringLiteral("ph_items"), id, QStringLiteral("stock_units"), double(std::llround(q)));
}
// Balances follow the same formulas as the program: each sale's open amount
// counts at least 0, payments in full; a supplier's invoices net of discount
// and payment, minus payments.
void DevServer::recomputeCustomer(qint64 ws, const QString& id)
{
    if (id.isEmpty())
        return;
    // The floor applies to each sale before summing: total 100, paid 30 and returned 20 leave 50,
    // while total 100 with 120 paid counts 0 and does not reduce another sale's debt.
    const double debt = m_db->value(QStringLiteral(
        "SELECT COALESCE(SUM(MAX(0, json_extract(data, '$.total') - json_extract(data, '$.paid') "
        "- COALESCE(json_extract(data, '$.returned'), 0))), 0) FROM rows WHERE workspace_id = ? "
        "AND tbl = 'ph_sales' AND json_extract(data, '$.customer_id') = ?"), {ws, id}).toDouble();
    // Payments are not capped, so the balance can fall below zero: 50 owed and 80 paid give -30, a
    // customer in credit.
    const double paid = m_db->value(QStringLiteral(
        "SELECT COALESCE(SUM(json_extract(data, '$.amount')), 0) FROM rows WHERE workspace_id = ? "
        "AND tbl = 'ph_payments' AND json_extract(data, '$.customer_id') = ?"), {ws, id}).toDouble();
    setComputed(ws, QStringLiteral("ph_customers"), id, QStringLiteral("balance"),
                roundMoney(debt - paid, Money::decimals(currencyOf(ws))));
}

void DevServer::recomputeSupplier(qint64 ws, const QString& id)
{
    if (id.isEmpty())
        return;
    // There is no floor per invoice, unlike a customer's sales: total 200, discount 10 and paid
    // 250 give -60, which lowers what the other invoices owe.
    const double owed = m_db->value(QStringLiteral(
        "SELECT COALESCE(SUM(json_extract(data, '$.total') - COALESCE(json_extract(data, '$.discount'), 0) "
        "- COALESCE(json_extract(data, '$.paid'), 0)), 0) FROM rows WHERE workspace_id = ? "
        "AND tbl = 'ph_purchases' AND json_extract(data, '$.supplier_id') = ?"), {ws, id}).toDouble();
    const double paid = m_db->value(QStringLiteral(
        "SELECT COALESCE(SUM(json_extract(data, '$.amount')), 0) FROM rows WHERE workspace_id = ? "
        "AND tbl = 'ph_payments' AND json_extract(data, '$.supplier_id') = ?"), {ws, id}).toDouble();
    setComputed(ws, QStringLiteral("ph_suppliers"), id, QStringLiteral("balance"),
                roundMoney(owed - paid, Money::decimals(currencyOf(ws))));
}

qint64 DevServer::addDrug(const QJsonObject& entry)
{
    std::lock_guard lock(m_mutex);
    QJsonObject data = entry;
    // The id is taken out of the JSON and kept only in its column; changes puts it back when
    // sending. A missing id reads as 0, and the database then assigns one.
    const qint64 id = data.take(QStringLiteral("id")).toInteger();
    if (id > 0) {
        m_db->exec(QStringLiteral("INSERT OR REPLACE INTO drugs(id, seq, data) VALUES(?, ?, ?)"), {id, nextSeq(), toText(data)});
        return id;
    }
    m_db->exec(QStringLiteral("INSERT INTO drugs(seq, data) VALUES(?, ?)"), {nextSeq(), toText(data)});
    return m_db->lastId();
}

void DevServer::setRates(const QJsonArray& rates)
{
    std::lock_guard lock(m_mutex);
    // The given list replaces all rates, so a currency left out of it disappears.
    m_db->exec(QStringLiteral("DELETE FROM rates"));
    for (const auto& r : rates) {
        const QJsonObject o = r.toObject();
        m_db->exec(QStringLiteral("INSERT OR REPLACE INTO rates VALUES(?, ?, ?)"),
                   {o.value(QStringLiteral("currency")).toString(), o.value(QStringLiteral("rate")).toDouble(),
                    o.value(QStringLiteral("at")).toString(nowIso())});
    }
    // Rates have no number of their own. Raising the counter moves the cursor, and the rates go
    // whole with the first page of a pull.
    nextSeq();
}

} // namespace desk
