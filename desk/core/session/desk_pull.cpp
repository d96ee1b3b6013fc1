// Pulling the server's changes and the workspace context.
#include "desk/core/session/desk.h"

#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"
#include "desk/core/session/quiet_tx.h"
#include "desk/core/session/sync_run.h"
#include "desk/core/text/drug_search.h"
#include "desk/core/util/money.h"
#include "desk/core/util/user_error.h"

#include <QCborValue>
#include <QJsonArray>
#include <QJsonDocument>
#include <QSet>
#include <QTimer>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace desk {

namespace {

// A first download that failed is tried again after this long.
constexpr int kFirstSyncRetryMs = 20'000;

// A value as a column stores it: booleans as 1 or 0, objects and lists as JSON text.
QVariant columnValue(const QVariant& v)
{
    if (!v.isValid() || v.isNull())
        return {};
    switch (v.typeId()) {
    case QMetaType::Bool:
        return v.toBool() ? 1 : 0;
    case QMetaType::QVariantMap:
        return QString::fromUtf8(QJsonDocument(QJsonObject::fromVariantMap(v.toMap())).toJson(QJsonDocument::Compact));
    case QMetaType::QVariantList:
    case QMetaType::QStringList:
        return QString::fromUtf8(QJsonDocument(QJsonArray::fromVariantList(v.toList())).toJson(QJsonDocument::Compact));
    default:
        return v;
    }
}

// Instants are compared as text everywhere (till periods, history, reports),
// which orders only one form: the server's ISO 8601 ("…T…Z", an offset,
// fractions) is stored in the program's own "yyyy-MM-dd HH:mm:ss" UTC. Text
// that is no instant is kept as it came.
QVariant instantValue(const QVariant& v)
{
    if (v.typeId() != QMetaType::QString || !v.toString().contains(QLatin1Char('T')))
        return v;
    const QDateTime at = parseUtc(v);
    return at.isValid() ? QVariant(toUtcText(at)) : v;
}

bool isInstantColumn(const QString& column) { return column.endsWith(QLatin1String("_at")); }

// The row's keys that are columns of the table, converted; everything else dropped.
Row columnsOnly(const QVariantMap& row, const QStringList& columns)
{
    Row out;
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (!columns.contains(it.key()))
            continue;
        const QVariant value = columnValue(it.value());
        out.insert(it.key(), isInstantColumn(it.key()) ? instantValue(value) : value);
    }
    return out;
}

// The keys of the object found under `path` (keys from the top), in the order
// the text gives them; empty when there is none or the text is no JSON.
QStringList keyOrder(const QByteArray& json, const QStringList& path)
{
    struct Level
    {
        bool object = false;
        bool expectKey = false;
        QString key; // the key whose value is being read
    };
    QList<Level> stack;
    QStringList out;
    const qsizetype depth = path.size() + 1; // the level of the wanted object's keys
    auto inWanted = [&] {
        if (stack.size() != depth || !stack.last().object)
            return false;
        for (qsizetype k = 0; k < path.size(); ++k) {
            if (!stack[k].object || stack[k].key != path[k])
                return false;
        }
        return true;
    };
    for (qsizetype at = 0; at < json.size(); ++at) {
        const char c = json[at];
        if (c == '"') {
            qsizetype end = at + 1;
            while (end < json.size() && json[end] != '"')
                end += json[end] == '\\' ? 2 : 1;
            if (end >= json.size())
                return {};
            Level* level = stack.isEmpty() ? nullptr : &stack.last();
            if (level && level->object && level->expectKey) {
                level->expectKey = false;
                if (stack.size() <= depth) { // deeper keys are never needed
                    const QJsonArray decoded = QJsonDocument::fromJson("[" + json.mid(at, end - at + 1) + "]").array();
                    level->key = decoded.isEmpty() ? QString() : decoded.first().toString();
                    if (inWanted())
                        out << level->key;
                }
            }
            at = end;
        } else if (c == '{' || c == '[') {
            stack.append({ c == '{', c == '{', {} });
        } else if (c == '}' || c == ']') {
            if (stack.isEmpty())
                return {};
            stack.removeLast();
        } else if (c == ',') {
            if (!stack.isEmpty() && stack.last().object)
                stack.last().expectKey = true;
        }
    }
    return out;
}

QString marks(qsizetype count)
{
    QStringList m;
    m.reserve(count);
    for (qsizetype k = 0; k < count; ++k)
        m << QStringLiteral("?");
    return m.join(QLatin1Char(','));
}

QVariantList variantsOf(const QStringList& ids)
{
    QVariantList out;
    out.reserve(ids.size());
    for (const QString& id : ids)
        out << id;
    return out;
}

// INSERT OR REPLACE of rows of one table, each with the columns it brings, without a
// map per row: the statement's text is composed once per set of columns (the rows of a
// page bring one set), and each row's values are bound in the table's column order.
class ReplaceWriter
{
public:
    ReplaceWriter(LocalDb& db, const QString& table, const QStringList& columns, bool clean)
        : m_db(db)
        , m_table(table)
        , m_columns(columns)
        , m_clean(clean)
        , m_values(size_t(columns.size()))
    {
        if (columns.size() > 63)
            throw std::logic_error("too many columns for a set of bits");
        m_index.reserve(columns.size());
        for (qsizetype k = 0; k < columns.size(); ++k) {
            m_index.insert(columns[k], int(k));
            m_instant.push_back(isInstantColumn(columns[k]));
        }
    }

    // The column's position, or -1 when the table has no such column.
    int column(const QString& name) const { return m_index.value(name, -1); }

    // A value as the row brings it, converted as a column stores it.
    void take(int column, const QVariant& value)
    {
        const QVariant v = columnValue(value);
        set(column, m_instant[size_t(column)] ? instantValue(v) : v);
    }
    // The same from parsed JSON, without a variant for the common kinds: what take
    // gives for the value's toVariant() (a test compares both over odd rows).
    void take(int column, const QJsonValue& value)
    {
        LocalDb::Value v;
        switch (value.type()) {
        case QJsonValue::Null:
            break;
        case QJsonValue::Bool:
            v.kind = LocalDb::Value::Kind::integer;
            v.integer = value.toBool() ? 1 : 0;
            break;
        case QJsonValue::Double: {
            // toVariant() gives a whole number of the text as qint64, any other as double.
            const QCborValue number = QCborValue::fromJsonValue(value);
            if (number.isInteger()) {
                v.kind = LocalDb::Value::Kind::integer;
                v.integer = number.toInteger();
            } else {
                v.kind = LocalDb::Value::Kind::real;
                v.real = number.toDouble();
            }
            break;
        }
        case QJsonValue::String:
            if (m_instant[size_t(column)]) {
                take(column, QVariant(value.toString()));
                return;
            }
            v.kind = LocalDb::Value::Kind::text;
            v.bytes = value.toString().toUtf8();
            break;
        default: // lists and objects, as JSON text
            take(column, value.toVariant());
            return;
        }
        put(column, std::move(v));
    }
    void set(int column, const QVariant& value) { put(column, LocalDb::valueOf(value)); }

    // Writes the row taken so far (with "_dirty = 0" for a clean table) and starts the next.
    void write()
    {
        QString& sql = m_sql[m_set];
        if (sql.isEmpty()) {
            QStringList names;
            for (qsizetype k = 0; k < m_columns.size(); ++k) {
                if (m_set & (quint64(1) << k))
                    names << m_columns[k];
            }
            if (m_clean)
                names << QStringLiteral("_dirty");
            sql = QStringLiteral("INSERT OR REPLACE INTO %1 (%2) VALUES (%3)")
                      .arg(m_table, names.join(QStringLiteral(", ")), marks(names.size()));
        }
        m_args.clear();
        for (qsizetype k = 0; k < m_columns.size(); ++k) {
            if (m_set & (quint64(1) << k))
                m_args.push_back(std::move(m_values[size_t(k)]));
        }
        if (m_clean)
            m_args.push_back(LocalDb::Value { LocalDb::Value::Kind::integer, 0, 0, {} });
        m_set = 0;
        m_db.execValues(sql, m_args);
    }

private:
    void put(int column, LocalDb::Value value)
    {
        m_values[size_t(column)] = std::move(value);
        m_set |= quint64(1) << column;
    }

    LocalDb& m_db;
    QString m_table;
    QStringList m_columns;
    bool m_clean;
    QHash<QString, int> m_index;
    std::vector<bool> m_instant;
    std::vector<LocalDb::Value> m_values;
    std::vector<LocalDb::Value> m_args;
    quint64 m_set = 0;
    QHash<quint64, QString> m_sql;
};

// Rows as a page brings them: parsed JSON, or maps from callers that hold them so.
// Both give their fields as the variants the JSON's QVariantMap would hold.
QVariantMap rowOf(const QVariant& r) { return r.toMap(); }
QJsonObject rowOf(const QJsonValue& r) { return r.toObject(); }
QVariant field(const QVariantMap& row, const QString& key) { return row.value(key); }
QVariant field(const QJsonObject& row, const QString& key) { return row.value(key).toVariant(); }
QVariantMap asMap(const QVariantMap& row) { return row; }
QVariantMap asMap(const QJsonObject& row) { return row.toVariantMap(); }

// Takes the row's fields that are columns of the writer's table.
void takeColumns(ReplaceWriter& out, const QVariantMap& row)
{
    for (auto it = row.cbegin(); it != row.cend(); ++it) {
        if (const int c = out.column(it.key()); c >= 0)
            out.take(c, it.value());
    }
}
void takeColumns(ReplaceWriter& out, const QJsonObject& row)
{
    for (auto it = row.begin(); it != row.end(); ++it) {
        if (const int c = out.column(it.key()); c >= 0)
            out.take(c, it.value());
    }
}

// The lines of one line table in the page's children; none when they are no list.
std::optional<QVariantList> linesOf(const QVariantMap& children, const QString& line)
{
    const QVariant lines = children.value(line);
    if (lines.typeId() != QMetaType::QVariantList)
        return std::nullopt;
    return lines.toList();
}
std::optional<QJsonArray> linesOf(const QJsonObject& children, const QString& line)
{
    const QJsonValue lines = children.value(line);
    if (!lines.isArray())
        return std::nullopt;
    return lines.toArray();
}

int requiredColumn(const ReplaceWriter& out, const QString& name)
{
    const int c = out.column(name);
    if (c < 0)
        throw std::logic_error("a synchronised table without its key column");
    return c;
}

// Applies the rows of one table of a page with the lines of its parents; `after` (when
// set) sees what was written, inside the same transaction.
template <class List, class Children>
void applyTable(LocalDb& db, const TableDef& def, const List& rows, const Children& children,
                const PulledRowsJob& after)
{
    const QString& table = def.name;
    QStringList ids;
    ids.reserve(rows.size());
    for (const auto& r : rows)
        ids << s(field(rowOf(r), QStringLiteral("id")));

    quietTx(db, [&] {
        QSet<QString> dirty;
        // Most pages find no local change at all (a first download always): one look at
        // the dirty marks' index spares looking up every id of the page.
        const bool anyDirty
            = db.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1 WHERE _dirty > 0)").arg(table)) != 0;
        for (qsizetype from = 0; anyDirty && from < ids.size(); from += kIdChunk) {
            const QStringList chunk = ids.mid(from, kIdChunk);
            for (const Row& d : db.q(QStringLiteral("SELECT id FROM %1 WHERE _dirty > 0 AND id IN (%2)")
                                         .arg(table, marks(chunk.size())),
                                     variantsOf(chunk)))
                dirty.insert(s(d.value(QStringLiteral("id"))));
        }

        ReplaceWriter out(db, table, def.columns, true);
        const int idColumn = requiredColumn(out, QStringLiteral("id"));
        qsizetype at = 0;
        for (const auto& r : rows) {
            const QString& id = ids[at++];
            if (id.isEmpty())
                continue; // a row without id cannot be matched to anything
            const auto row = rowOf(r);
            if (!dirty.contains(id)) {
                takeColumns(out, row);
                out.set(idColumn, id);
                out.write();
                continue;
            }
            Row values = columnsOnly(asMap(row), def.columns);
            values.insert(QStringLiteral("id"), id);
            QStringList sets;
            QVariantList args;
            for (const QString& column : def.serverOwned) {
                if (values.contains(column)) {
                    sets << column + QStringLiteral(" = ?");
                    args << values.value(column);
                }
            }
            if (sets.isEmpty())
                continue;
            args << id;
            db.exec(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(table, sets.join(QStringLiteral(", "))), args);
        }

        QStringList clean;
        for (const QString& id : ids) {
            if (!id.isEmpty() && !dirty.contains(id))
                clean << id;
        }
        // A parent and its lines travel together: only lines of the clean parents of
        // this page are taken. A line of a parent that is not here (or not anywhere)
        // would hang under nothing, or change a stored document behind its back.
        const QSet<QString> cleanParents(clean.cbegin(), clean.cend());
        for (const auto& [line, fk] : def.children) {
            for (qsizetype from = 0; from < clean.size(); from += kIdChunk) {
                const QStringList chunk = clean.mid(from, kIdChunk);
                db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 IN (%3)").arg(line, fk, marks(chunk.size())),
                        variantsOf(chunk));
            }
            const auto lines = linesOf(children, line);
            if (!lines)
                continue;
            ReplaceWriter lineOut(db, line, Schema::columnsOf(line), false);
            const int lineIdColumn = requiredColumn(lineOut, QStringLiteral("id"));
            const int fkColumn = requiredColumn(lineOut, fk);
            for (const auto& l : *lines) {
                const auto lineRow = rowOf(l);
                const QString lineId = s(field(lineRow, QStringLiteral("id")));
                const QString parent = s(field(lineRow, fk));
                // The local parent's own lines win until it is pushed.
                if (lineId.isEmpty() || !cleanParents.contains(parent))
                    continue;
                takeColumns(lineOut, lineRow);
                // Both keys as the text they were matched by (SQLite would write a number its own way).
                lineOut.set(lineIdColumn, lineId);
                lineOut.set(fkColumn, parent);
                lineOut.write();
            }
        }
        if (after) {
            PulledRows written;
            QStringList& pulled = written.ids[table];
            for (const QString& id : ids) {
                if (!id.isEmpty())
                    pulled << id;
            }
            Tx tx(db);
            after(tx, written);
        }
    });
}

// The store's settings for a first download, for as long as it runs: a page cache that
// holds the indexes' pages a page of rows touches (a large pharmacy's movements and
// lines land all over their indexes; the default 2 MB cache read them again from the
// file for every page and spilled them into the log in the middle of each
// transaction), and a checkpoint after some 64 MB of log rather than after each 4 MB,
// so that a page written by many pages' transactions is copied into the file once per
// checkpoint, not once per transaction. Nothing about what is stored or when it is
// committed changes; the settings go back when the download ends, however it ends.
class DownloadSettings
{
public:
    explicit DownloadSettings(LocalDb& db)
        : m_db(db)
        , m_cache(qint64(db.scalar(QStringLiteral("PRAGMA cache_size"))))
        , m_checkpoint(qint64(db.scalar(QStringLiteral("PRAGMA wal_autocheckpoint"))))
    {
        m_db.exec(QStringLiteral("PRAGMA cache_size = -65536"));
        m_db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = 16384"));
    }
    ~DownloadSettings()
    {
        try {
            m_db.exec(QStringLiteral("PRAGMA cache_size = %1").arg(m_cache));
            m_db.exec(QStringLiteral("PRAGMA wal_autocheckpoint = %1").arg(m_checkpoint));
        } catch (...) {
            // A store that fails here fails its next statement as well, with its own message.
        }
    }
    DownloadSettings(const DownloadSettings&) = delete;
    DownloadSettings& operator=(const DownloadSettings&) = delete;

private:
    LocalDb& m_db;
    qint64 m_cache;
    qint64 m_checkpoint;
};

// The secondary indexes of the tables a first download fills from empty, dropped while
// it runs and built once at its end. Row by row, a page of 500 movements or sale lines
// lands on as many leaves of each index (items, customers, days, devices are spread
// over the whole of a large pharmacy's history), and every page's transaction writes
// those leaves again into the log; built at the end, each index is one sort of rows
// that are all there. Kept: the indexes every page reads, a table's primary key, its
// dirty marks (the page's rows changed here meanwhile; all 0, so written at the end)
// and a line table's parent key (the lines of the page's parents are replaced).
// Only tables that are empty when the download starts lose theirs (a download resumed
// over rows already here keeps them), and the indexes are built again however the
// download ends: at its end (build), or when this goes (a failure, a link replaced).
// A download cut by a crash leaves them missing until the next start, whose migration
// creates every index the store has (CREATE INDEX IF NOT EXISTS), before anything
// reads them.
class DeferredIndexes
{
public:
    DeferredIndexes(LocalDb& db, const QList<TableDef>& tables)
        : m_db(db)
    {
        QList<std::pair<QString, QString>> candidates; // a table, and the parent key of a line table
        for (const TableDef& t : tables) {
            candidates.append({ t.name, QString() });
            for (const auto& [line, fk] : t.children)
                candidates.append({ line, fk });
        }
        QList<std::pair<QString, QString>> dropped;
        quietTx(db, [&] {
            for (const auto& [table, parentKey] : candidates) {
                if (db.scalar(QStringLiteral("SELECT EXISTS (SELECT 1 FROM %1)").arg(table)) != 0)
                    continue;
                for (const Row& index : db.q(QStringLiteral("SELECT name, sql FROM sqlite_master WHERE type = 'index' "
                                                            "AND tbl_name = ? AND sql IS NOT NULL ORDER BY name"),
                                             { table })) {
                    const QString name = s(index.value(QStringLiteral("name")));
                    const std::optional<Row> first
                        = db.one(QStringLiteral("SELECT name FROM pragma_index_info(?) WHERE seqno = 0"), { name });
                    const QString leading = first ? s(first->value(QStringLiteral("name"))) : QString();
                    if (leading == QLatin1String("_dirty") || (!parentKey.isEmpty() && leading == parentKey))
                        continue;
                    db.exec(QStringLiteral("DROP INDEX \"%1\"").arg(name));
                    dropped.append({ name, s(index.value(QStringLiteral("sql"))) });
                }
            }
        });
        m_dropped = std::move(dropped);
    }
    ~DeferredIndexes()
    {
        try {
            build();
        } catch (const std::exception& e) {
            // The next start's migration builds them.
            qWarning("The store's indexes were not built after a first download: %s", e.what());
        }
    }
    DeferredIndexes(const DeferredIndexes&) = delete;
    DeferredIndexes& operator=(const DeferredIndexes&) = delete;

    // Builds the dropped indexes again (each as it was), in one transaction; when that
    // fails, they are tried once more when this goes.
    void build()
    {
        if (m_dropped.isEmpty())
            return;
        quietTx(m_db, [&] {
            for (const auto& [name, sql] : std::as_const(m_dropped)) {
                if (!m_db.one(QStringLiteral("SELECT 1 FROM sqlite_master WHERE type = 'index' AND name = ?"), { name }))
                    m_db.exec(sql);
            }
        });
        m_dropped.clear();
    }

private:
    LocalDb& m_db;
    QList<std::pair<QString, QString>> m_dropped; // name, the statement that made it
};

// Marks a first download for as long as it runs, however it ends.
class WholeDownload
{
public:
    explicit WholeDownload(bool& flag)
        : m_flag(flag)
    {
        m_flag = true;
    }
    ~WholeDownload() { m_flag = false; }
    WholeDownload(const WholeDownload&) = delete;
    WholeDownload& operator=(const WholeDownload&) = delete;

private:
    bool& m_flag;
};

} // namespace

void Desk::_apply(const QString& table, const QVariantList& rows, const QVariantMap& children)
{
    if (const TableDef* def = Schema::table(table))
        applyTable(*m_db, *def, rows, children, pulledRowsJob());
}

PulledRowsJob Desk::pulledRowsJob()
{
    if (m_wholeDownload || m_pulledRowsJobs.isEmpty())
        return {};
    return [this](Tx& tx, const PulledRows& rows) { _pulledRows(tx, rows); };
}

void Desk::_context(const QJsonObject& response, const QByteArray& raw)
{
    if (response.value(QStringLiteral("workspace")).isObject()) {
        const QVariantMap ws = response.value(QStringLiteral("workspace")).toObject().toVariantMap();
        setWorkspace(ws);
        m_db->putJson(QStringLiteral("workspace"), ws);
    }
    if (response.value(QStringLiteral("account")).isObject()) {
        m_account = response.value(QStringLiteral("account")).toObject().toVariantMap();
        // The screens offer the methods in the server's order, which only the raw text keeps.
        const QStringList order = keyOrder(raw, { QStringLiteral("account"), QStringLiteral("payment_methods") });
        if (!order.isEmpty())
            m_account.insert(QStringLiteral("payment_methods_order"), order);
        m_db->putJson(QStringLiteral("account"), m_account);
    }
    Money::setCurrency(currency());

    const QJsonValue members = response.value(QStringLiteral("members"));
    m_members = members.isArray() ? members.toArray().toVariantList() : QVariantList {};
    m_db->putJson(QStringLiteral("members"), QVariantMap { { QStringLiteral("list"), m_members } });

    if (signedIn() && m_stage == Stage::ready && !m_members.isEmpty()) {
        const QVariantMap* member = currentMember();
        const QVariant active = member ? member->value(QStringLiteral("is_active")) : QVariant();
        if (!member || (active.typeId() == QMetaType::Bool && !active.toBool())) {
            m_db->put(_pwKey(s(m_user.value(QStringLiteral("email")))), QVariant());
            const QString name = wsName().isEmpty() ? QStringLiteral("الصيدلية") : wsName();
            m_lockMessage = QStringLiteral("أُوقف دخولك إلى %1. راجع الصيدلي المسؤول.").arg(name);
            lock();
        }
    }

    const QJsonValue rates = response.value(QStringLiteral("rates"));
    m_db->putJson(QStringLiteral("rates"),
                  QVariantMap { { QStringLiteral("list"), rates.isArray() ? rates.toArray().toVariantList() : QVariantList {} } });

    const QJsonValue drugs = response.value(QStringLiteral("drugs"));
    if (drugs.isArray() && !drugs.toArray().isEmpty()) {
        quietTx(*m_db, [&] {
            static const QStringList columns = QStringLiteral("id name generic_name strength form form_label manufacturer "
                                                              "barcode pack_units strip_units price rx_only search skey")
                                                   .split(QLatin1Char(' '));
            ReplaceWriter out(*m_db, QStringLiteral("drugs"), columns, false);
            const int search = out.column(QStringLiteral("search"));
            const int skey = out.column(QStringLiteral("skey"));
            for (const QJsonValue& d : drugs.toArray()) {
                const QJsonObject e = d.toObject();
                const QString id = s(field(e, QStringLiteral("id")));
                if (id.isEmpty())
                    continue;
                const QString name = e.contains(QStringLiteral("trade_name")) ? s(field(e, QStringLiteral("trade_name")))
                                                                               : s(field(e, QStringLiteral("name")));
                // Every column is written: one the entry lacks is stored empty.
                out.set(0, id);
                out.set(1, name);
                for (int c = 2; c < search; ++c)
                    out.set(c, columnValue(field(e, columns[c])));
                const DrugSearch::Keys keys = DrugSearch::catalogueKeys(
                    name, s(field(e, QStringLiteral("generic_name"))), s(field(e, QStringLiteral("manufacturer"))),
                    s(field(e, QStringLiteral("form_label"))), s(field(e, QStringLiteral("barcode"))));
                out.set(search, keys.search);
                const QString key = s(field(e, QStringLiteral("search_key")));
                out.set(skey, key.isEmpty() ? keys.skey : key);
                out.write();
            }
            // The counter's catalogue search then finds them at once, not at its first keystroke.
            m_db->syncSearchIndexes();
        });
    }

    const QJsonValue deletions = response.value(QStringLiteral("deletions"));
    if (deletions.isArray() && !deletions.toArray().isEmpty()) {
        QStringList ours;
        for (const TableDef& t : Schema::forKind(kind()))
            ours << t.name;
        const PulledRowsJob after = pulledRowsJob();
        quietTx(*m_db, [&] {
            PulledRows gone;
            for (const QJsonValue& d : deletions.toArray()) {
                const QJsonObject o = d.toObject();
                const QString table = o.value(QStringLiteral("table_name")).toString();
                if (!ours.contains(table))
                    continue;
                const QString id = s(o.value(QStringLiteral("row_id")).toVariant());
                // What the figures derived from it must forget.
                if (after) {
                    if (const std::optional<Row> row
                        = m_db->one(QStringLiteral("SELECT * FROM %1 WHERE id = ? AND _dirty = 0").arg(table), { id }))
                        gone.deleted[table].append(*row);
                }
                m_db->exec(QStringLiteral("DELETE FROM %1 WHERE id = ? AND _dirty = 0").arg(table), { id });
                // A parent that is gone takes its lines along; a kept (dirty) one keeps them.
                const TableDef* def = Schema::table(table);
                if (!def || def->children.isEmpty() || m_db->one(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(table), { id }))
                    continue;
                for (const auto& [line, fk] : def->children)
                    m_db->exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(line, fk), { id });
            }
            if (after && !gone.deleted.isEmpty()) {
                Tx tx(*m_db);
                after(tx, gone);
            }
        });
    }
}

std::optional<QJsonObject> Desk::_applyPage(const QJsonObject& page, const QByteArray& raw, bool first)
{
    if (first)
        _context(page, raw);
    const QJsonValue rowsValue = page.value(QStringLiteral("rows"));
    const QJsonValue childrenValue = page.value(QStringLiteral("children"));
    const QJsonObject rows = rowsValue.isObject() ? rowsValue.toObject() : QJsonObject();
    const QJsonObject children = childrenValue.isObject() ? childrenValue.toObject() : QJsonObject();
    const PulledRowsJob after = pulledRowsJob();
    for (const TableDef& t : Schema::forKind(kind())) {
        const QJsonValue list = rows.value(t.name);
        if (list.isArray() && !list.toArray().isEmpty())
            applyTable(*m_db, t, list.toArray(), children, after);
    }
    const QJsonValue next = page.value(QStringLiteral("next"));
    return next.isObject() ? std::optional<QJsonObject>(next.toObject()) : std::nullopt;
}

QCoro::Task<void> Desk::_pull(bool progress)
{
    if (!m_api)
        co_return;
    const quint64 generation = m_apiGeneration;
    const QString cursor = s(m_db->get(QStringLiteral("cursor")));
    const QList<TableDef>& tables = Schema::forKind(kind());
    std::optional<QJsonObject> resume;
    bool first = true;
    int pages = 0;
    QString newCursor;
    auto ask = [&](const std::optional<QJsonObject>& at) {
        QVariantMap query;
        if (!cursor.isEmpty())
            query.insert(QStringLiteral("since"), cursor);
        if (at)
            query.insert(QStringLiteral("resume"), QString::fromUtf8(QJsonDocument(*at).toJson(QJsonDocument::Compact)));
        return m_api->getAnswer(QStringLiteral("changes"), query);
    };
    // The next page is asked for as soon as a page names it, before that page is
    // applied: the server makes it and it travels while this one is written. Pages
    // are still applied one at a time in their order, each in its own transaction;
    // when one fails, the pull ends and the page under way is dropped unread.
    std::optional<QCoro::Task<Api::Answer>> next(ask(std::nullopt));
    do {
        const Api::Answer answer = co_await std::move(*next);
        next.reset();
        _checkApi(generation); // pages of a link that is gone are never applied
        // A page that is no JSON object (a gateway page) is no answer: taken as
        // the last page it would move the cursor past pages never received.
        // The cursor itself is read from the first page only.
        if (!answer.isObject)
            throw ApiError(Api::connectFailedMessage(), 200, {}, true);
        if (first)
            newCursor = s(answer.object.value(QStringLiteral("cursor")).toVariant());
        const QJsonValue following = answer.object.value(QStringLiteral("next"));
        if (following.isObject())
            next.emplace(ask(following.toObject()));
        resume = _applyPage(answer.object, answer.raw, first);
        first = false;

        if (progress) {
            ++pages;
            qsizetype position = tables.size();
            QString label = QStringLiteral("آخر البيانات");
            if (resume) {
                const QString at = resume->value(QStringLiteral("table")).toString();
                position = 0;
                for (qsizetype k = 0; k < tables.size(); ++k) {
                    if (tables[k].name == at)
                        position = k;
                }
                label = Schema::label(at);
            }
            const double share = tables.isEmpty() ? 1.0 : double(position) / double(tables.size());
            m_progress = std::min(1.0, std::max(share, std::min(pages, 10) * 0.05));
            m_progressLabel = label;
            emit changed();
        }
    } while (resume);
    // Items (and any catalogue rows) the pages wrote: the counter's search then finds them
    // through the index, not by testing every noted row at each keystroke.
    m_db->syncSearchIndexes();

    if (!newCursor.isEmpty())
        m_db->put(QStringLiteral("cursor"), newCursor);
    announceStore();
}

QCoro::Task<void> Desk::firstSync()
{
    const BusyMark busy(m_busy);
    if (m_firstSyncRunning)
        co_return; // the running download serves this request too
    _stopFirstSyncRetry();
    m_firstSyncRunning = true;
    m_firstSyncError.clear();
    m_progress = 0.0;
    m_progressLabel = QStringLiteral("تجهيز البيانات…");
    emit changed();
    const quint64 generation = m_apiGeneration;
    std::exception_ptr failure;
    QString reason;
    bool revoked = false;
    try {
        const DownloadSettings settings(*m_db);
        DeferredIndexes indexes(*m_db, Schema::forKind(kind()));
        // Nothing here is this device's own yet: what derives from the rows is brought
        // in line once, over all of them, rather than after every page (whose indexes
        // are not there to read meanwhile).
        const WholeDownload whole(m_wholeDownload);
        co_await _pull(true);
        indexes.build();
        if (!m_pulledRowsJobs.isEmpty()) {
            quietTx(*m_db, [&] {
                Tx tx(*m_db);
                PulledRows everything;
                everything.all = true;
                _pulledRows(tx, everything);
            });
        }
    } catch (const ApiSuperseded&) {
        failure = std::current_exception();
    } catch (const ApiError& e) {
        failure = std::current_exception();
        reason = e.message();
        revoked = e.status() == 401;
    } catch (const UserError& e) {
        failure = std::current_exception();
        reason = e.message();
    } catch (const std::exception& e) {
        failure = std::current_exception();
        reason = QStringLiteral("حدث خطأ غير متوقع: ") + QString::fromUtf8(e.what());
    } catch (...) {
        failure = std::current_exception();
        reason = QStringLiteral("حدث خطأ غير متوقع.");
    }
    m_firstSyncRunning = false;
    if (failure && generation != m_apiGeneration) {
        // Unlinked or linked anew meanwhile (its requests were cut): this
        // download belongs to nobody.
        m_progress.reset();
        emit changed();
        co_return;
    }
    if (failure) {
        // The setup screen shows the error; no progress bar is left standing.
        m_progress.reset();
        m_firstSyncError = reason;
        if (revoked) {
            _unlinked();
        } else if (m_firstSyncPending && m_stage == Stage::setup) {
            // What is already here stays; the next attempt asks again from the
            // stored cursor (none before a first complete pull: from the start).
            if (!m_firstSyncTimer) {
                m_firstSyncTimer = std::make_unique<QTimer>();
                m_firstSyncTimer->setSingleShot(true);
                QObject::connect(m_firstSyncTimer.get(), &QTimer::timeout, this, [this] { _firstSyncRetryFired(); });
            }
            m_firstSyncTimer->start(kFirstSyncRetryMs);
        }
        emit changed();
        std::rethrow_exception(failure);
    }
    co_await loadNotices();
    try {
        m_db->put(QStringLiteral("first_sync"), QVariant());
    } catch (...) {
        // The next start downloads once more; nothing is lost.
    }
    m_firstSyncPending = false;
    m_progress.reset();
    // After a restart in the middle of it nobody is signed in yet.
    m_stage = signedIn() ? Stage::ready : Stage::locked;
    _startLoop();
    emit changed();
}

bool Desk::firstSyncRetryArmed() const { return m_firstSyncTimer && m_firstSyncTimer->isActive(); }

void Desk::_firstSyncRetryFired()
{
    _stopFirstSyncRetry();
    if (!m_firstSyncPending || m_stage != Stage::setup || m_firstSyncRunning)
        return;
    [](Desk* desk) -> QCoro::Task<void> {
        try {
            co_await desk->firstSync();
        } catch (...) {
            // Recorded in firstSyncError; the next attempt is armed again.
        }
    }(this);
}

void Desk::_stopFirstSyncRetry()
{
    if (m_firstSyncTimer)
        m_firstSyncTimer->stop();
}

} // namespace desk
