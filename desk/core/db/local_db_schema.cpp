// The store's tables and indexes: the migration at opening, the search indexes and what a
// product adds to them, the wipe and the file's copies.
#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"
#include "desk/core/text/drug_search.h"

#include <QSet>
#include <sqlite3.h>

namespace desk {

namespace {

// The catalogue: its search text between a start and an end mark, the key after a
// blank, the barcode before the end mark.
const TextIndex& catalogueIndex()
{
    static const TextIndex x { QStringLiteral("drugs"), QStringLiteral("search, skey, barcode"),
                               QStringLiteral("char(1) || d.search || char(2), ' ' || d.skey, d.barcode || char(2)"),
                               { QStringLiteral("search"), QStringLiteral("skey"), QStringLiteral("barcode") } };
    return x;
}

QString ftsOf(const TextIndex& x) { return x.table + QStringLiteral("_fts"); }
QString pendingOf(const TextIndex& x) { return x.table + QStringLiteral("_fts_pending"); }

// Indexes the rows of `table` the FROM clause `from` gives as `d`.
QString indexRows(const TextIndex& x, const QString& from)
{
    return QStringLiteral("INSERT INTO %1 (rowid, %2) SELECT d.rowid, %3 FROM %4").arg(ftsOf(x), x.columns, x.texts, from);
}

QStringList syncSql(const TextIndex& x)
{
    const QString fts = ftsOf(x);
    const QString pending = pendingOf(x);
    return { QStringLiteral("DELETE FROM %1 WHERE rowid IN (SELECT r FROM %2)").arg(fts, pending),
             indexRows(x, QStringLiteral("%1 p JOIN %2 d ON d.rowid = p.r").arg(pending, x.table)),
             QStringLiteral("DELETE FROM %1").arg(pending) };
}
} // namespace

void LocalDb::wipe()
{
    // Reads under way or begun before the erasure is committed answer with what it
    // erases: they are dropped when it is committed (see commit).
    m_dropReads = true;
    tx([this](Tx&) {
        for (const auto& t : Schema::forKind(kind())) {
            for (const auto& [line, fk] : t.children)
                execRaw(QStringLiteral("DELETE FROM %1").arg(line));
            execRaw(QStringLiteral("DELETE FROM %1").arg(t.name));
        }
        execRaw(QStringLiteral("DELETE FROM _deletions"));
        execRaw(QStringLiteral("DELETE FROM drugs"));
        execRaw(QStringLiteral("DELETE FROM kv"));
        // The search indexes' copies of the texts go with their rows.
        for (const TextIndex& x : std::as_const(m_textIndexes)) {
            execRaw(QStringLiteral("DELETE FROM %1").arg(ftsOf(x)));
            execRaw(QStringLiteral("DELETE FROM %1").arg(pendingOf(x)));
        }
    });
}

void LocalDb::checkpoint()
{
    // TRUNCATE copies every frame into the file and empties the log, so no old
    // version of a page stays behind in it.
    q(QStringLiteral("PRAGMA wal_checkpoint(TRUNCATE)"));
}


const QStringList& LocalDb::drugIndexSyncSql()
{
    static const QStringList sql = syncSql(catalogueIndex());
    return sql;
}

void LocalDb::syncSearchIndexes()
{
    for (const TextIndex& x : std::as_const(m_textIndexes)) {
        if (scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(pendingOf(x))) == 0)
            continue;
        for (const QString& sql : syncSql(x))
            exec(sql);
    }
}

void LocalDb::vacuumInto(const QString& target)
{
    // The target is bound as a parameter, so any character in the path is safe.
    run(QStringLiteral("VACUUM INTO ?"), { target });
}

// ---- migration ---------------------------------------------------------------

QString LocalDb::_type(const QString& column)
{
    if (column == QLatin1String("id"))
        return QStringLiteral("TEXT PRIMARY KEY");
    return Schema::numericColumns().contains(column) ? QStringLiteral("NUMERIC") : QStringLiteral("TEXT");
}

void LocalDb::_addMissing(const QString& table, const QList<std::pair<QString, QString>>& columns)
{
    QSet<QString> have;
    for (const Row& r : q(QStringLiteral("PRAGMA table_info(%1)").arg(table)))
        have.insert(s(r.value(QStringLiteral("name"))));
    for (const auto& [name, type] : columns) {
        if (have.contains(name))
            continue;
        // SQLite cannot add a PRIMARY KEY column; an old table always has its id.
        const QString declared = type.contains(QLatin1String("PRIMARY KEY")) ? QStringLiteral("TEXT") : type;
        execRaw(QStringLiteral("ALTER TABLE %1 ADD COLUMN %2 %3").arg(table, name, declared));
        have.insert(name);
    }
}

void LocalDb::_migrate()
{
    execRaw(QStringLiteral("CREATE TABLE IF NOT EXISTS kv (k TEXT PRIMARY KEY, v TEXT)"));
    execRaw(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS _deletions (table_name TEXT, row_id TEXT, PRIMARY KEY (table_name, row_id))"));
    execRaw(QStringLiteral(
        "CREATE TABLE IF NOT EXISTS drugs (id TEXT PRIMARY KEY, name TEXT, generic_name TEXT, strength TEXT, form TEXT, "
        "form_label TEXT, manufacturer TEXT, barcode TEXT, pack_units NUMERIC, strip_units NUMERIC, price NUMERIC, "
        "rx_only NUMERIC, search TEXT, skey TEXT)"));
    _addMissing(QStringLiteral("drugs"), { { QStringLiteral("skey"), QStringLiteral("TEXT") } });

    auto typed = [](const QStringList& columns) {
        QList<std::pair<QString, QString>> out;
        for (const auto& c : columns)
            out.append({ c, _type(c) });
        return out;
    };
    auto definitions = [](const QList<std::pair<QString, QString>>& columns) {
        QStringList out;
        for (const auto& [c, t] : columns)
            out << c + QLatin1Char(' ') + t;
        return out.join(QStringLiteral(", "));
    };

    for (const auto& t : Schema::forKind(kind())) {
        const auto columns = typed(t.columns);
        execRaw(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2, _dirty INTEGER NOT NULL DEFAULT 0)")
                    .arg(t.name, definitions(columns)));
        _addMissing(t.name, columns);
        _addMissing(t.name, { { QStringLiteral("_dirty"), QStringLiteral("INTEGER NOT NULL DEFAULT 0") } });
        execRaw(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_dirty ON %1 (_dirty)").arg(t.name));
        for (const auto& [line, fk] : t.children) {
            const auto lineColumns = typed(Schema::columnsOf(line));
            execRaw(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (%2)").arg(line, definitions(lineColumns)));
            _addMissing(line, lineColumns);
            execRaw(QStringLiteral("CREATE INDEX IF NOT EXISTS %1_fk ON %1 (%2)").arg(line, fk));
        }
    }

    // The catalogue rows still without search key, found without reading the whole
    // catalogue at every start (the index holds only those rows, usually none).
    execRaw(QStringLiteral("CREATE INDEX IF NOT EXISTS ix_drugs_skey_missing ON drugs (id) WHERE skey IS NULL"));
    const Rows missing
        = q(QStringLiteral("SELECT id, name, generic_name FROM drugs WHERE skey IS NULL LIMIT 40000"));
    if (!missing.isEmpty()) {
        tx([&](Tx& t) {
            for (const Row& r : missing) {
                const QString key = (DrugSearch::skeleton(s(r.value(QStringLiteral("name")))) + QLatin1Char(' ')
                    + DrugSearch::skeleton(s(r.value(QStringLiteral("generic_name")))))
                                        .trimmed();
                t.exec(QStringLiteral("UPDATE drugs SET skey = ? WHERE id = ?"), { key, r.value(QStringLiteral("id")) });
            }
        });
    }

    // The catalogue's substring index (the counter's catalogue search): FTS5 trigrams of
    // the search text between marks (char(1) before: "begins with" is then a substring
    // too; char(2) after: every place of two characters then begins a trigram, which a
    // search of two letters finds through the index's terms), the key after one blank
    // (a key's word start too) and the barcode before the end mark, in a table with its
    // own copy of the texts, so that a delete by rowid always removes exactly what was
    // indexed. The search tests its own condition on the rows the index gives, so the
    // index must hold at least every row. FTS5 writes its pending terms to disk at the
    // start of every statement that may roll back, so a trigger writing it for each
    // catalogue row costs a hundred times the row's own write: the triggers only note the
    // rowids written (any connection, any statement; noting too many is harmless), the
    // search tests the noted rows as they are beside the index's answer, and the writers
    // bring the index up to date in a few statements (syncSearchIndexes: the pull after writing
    // catalogue entries, and the store here when it opens). The row a REPLACE removes is
    // noted before the insert (its delete trigger would fire only with recursive triggers,
    // which would make every catalogue write keep a statement journal). An existing
    // catalogue is indexed here, once; an index from before the end mark is made again.
    // A product's own text indexes (the pharmacy's items') are made the same way when it
    // adds them (addToStore), a row noted only when a text it is searched by changes.
    m_textIndexes = { catalogueIndex() };
    makeTextIndex(catalogueIndex());
    // Rows written since otherwise than by the pull (noted by the triggers).
    syncSearchIndexes();

    // The indexes of the server's tables that the framework's own reads need, and the
    // catalogue's. A product declares those of its own queries (addToStore).
    static const char* const fixed[] = { "ph_items (barcode)", "ph_items (name)", "ph_batches (item_id)",
        "ph_sales (sold_at)", "ph_sales (customer_id)",
        // Stock from the ledger reads only the index: a best seller has tens of thousands
        // of movements.
        "ph_movements (item_id, batch_id, qty_units)",
        "ph_payments (customer_id)", "ph_payments (supplier_id)", "ph_purchases (supplier_id)", "ph_expenses (spent_on)",
        // The counter's catalogue search: drugs in name order.
        "drugs (name)" };
    for (const char* target : fixed)
        execRaw(indexStatement(QString::fromLatin1(target)));
}

void LocalDb::makeTextIndex(const TextIndex& x)
{
    // The index's terms, for searches of two letters (this connection's own, not stored).
    const auto makeTerms = [&] {
        execRaw(QStringLiteral("CREATE VIRTUAL TABLE IF NOT EXISTS temp.%1_terms USING fts5vocab(main, %1, row)").arg(ftsOf(x)));
    };
    const QString& table = x.table;
    const QString fts = ftsOf(x);
    const QString pending = pendingOf(x);
    const bool indexed = scalar(QStringLiteral("SELECT COUNT(*) FROM sqlite_master WHERE name = ?"), { fts }) != 0;
    // The catalogue's index from before the end marks.
    const bool unmarked = indexed && table == QLatin1String("drugs")
        && scalar(QStringLiteral("SELECT substr(COALESCE(search, barcode), -1) <> char(2) FROM drugs_fts "
                                 "WHERE COALESCE(search, barcode) IS NOT NULL LIMIT 1"))
            != 0;
    if (indexed && !unmarked)
        return makeTerms();
    QStringList changed;
    for (const QString& c : x.watched)
        changed << QStringLiteral("old.%1 IS NOT new.%1").arg(c);
    // In a transaction of its own, announced by nobody: an index is not a change of the
    // rows (nested in a running one, it joins it).
    const auto made = [&] {
        if (unmarked)
            execRaw(QStringLiteral("DROP TABLE %1").arg(fts));
        execRaw(QStringLiteral("CREATE VIRTUAL TABLE %1 USING fts5(%2, tokenize='trigram')")
                    .arg(fts, x.columns));
        execRaw(indexRows(x, table + QStringLiteral(" d")));
        execRaw(QStringLiteral("CREATE TABLE IF NOT EXISTS %1 (r INTEGER PRIMARY KEY)").arg(pending));
        execRaw(QStringLiteral("DELETE FROM %1").arg(pending));
        execRaw(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_replace BEFORE INSERT ON %2 BEGIN "
                               "INSERT OR IGNORE INTO %3 (r) SELECT rowid FROM %2 WHERE id = new.id; END")
                    .arg(fts, table, pending));
        execRaw(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_insert AFTER INSERT ON %2 BEGIN "
                               "INSERT OR IGNORE INTO %3 (r) VALUES (new.rowid); END")
                    .arg(fts, table, pending));
        execRaw(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_delete AFTER DELETE ON %2 BEGIN "
                               "INSERT OR IGNORE INTO %3 (r) VALUES (old.rowid); END")
                    .arg(fts, table, pending));
        execRaw(QStringLiteral("CREATE TRIGGER IF NOT EXISTS %1_update AFTER UPDATE ON %2 WHEN old.rowid <> new.rowid "
                               "OR %4 BEGIN INSERT OR IGNORE INTO %3 (r) VALUES (old.rowid); "
                               "INSERT OR IGNORE INTO %3 (r) VALUES (new.rowid); END")
                    .arg(fts, table, pending, changed.join(QStringLiteral(" OR "))));
    };
    if (m_txDepth > 0)
        made();
    else
        transact(made);
    makeTerms();
}

void LocalDb::addToStore(const StoreAdditions& additions)
{
    if (m_added.contains(additions.name))
        return;
    for (const TextIndex& x : additions.textIndexes) {
        makeTextIndex(x);
        m_textIndexes.append(x);
    }
    for (const QString& statement : additions.statements)
        execRaw(statement);
    m_added.append(additions.name);
    // Rows written since the index was last brought up to date (noted by its triggers).
    syncSearchIndexes();
}

QString LocalDb::indexStatement(const QString& target)
{
    QString name = target;
    for (QChar& c : name)
        if (!((c >= QLatin1Char('a') && c <= QLatin1Char('z')) || c == QLatin1Char('_')))
            c = QLatin1Char('_');
    return QStringLiteral("CREATE INDEX IF NOT EXISTS ix_%1 ON %2").arg(name, target);
}

} // namespace desk
