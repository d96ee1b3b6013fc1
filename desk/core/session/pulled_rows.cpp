// Writing pulled rows into the store: values as columns store them, pages of rows with
// their lines, catalogue entries and deletions.
#include "desk/core/session/pulled_rows.h"

#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"
#include "desk/core/session/quiet_tx.h"
#include "desk/core/text/drug_search.h"

#include <QCborValue>
#include <QJsonDocument>
#include <QSet>
#include <optional>
#include <stdexcept>
#include <utility>
#include <vector>

namespace desk::pulled {

namespace {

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

template <class List, class Children>
void applyRows(LocalDb& db, const TableDef& def, const List& rows, const Children& children,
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

} // namespace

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

void applyTable(LocalDb& db, const TableDef& def, const QVariantList& rows, const QVariantMap& children,
                const PulledRowsJob& after)
{
    applyRows(db, def, rows, children, after);
}

void applyTable(LocalDb& db, const TableDef& def, const QJsonArray& rows, const QJsonObject& children,
                const PulledRowsJob& after)
{
    applyRows(db, def, rows, children, after);
}

void applyCatalogue(LocalDb& db, const QJsonArray& drugs)
{
    quietTx(db, [&] {
        static const QStringList columns = QStringLiteral("id name generic_name strength form form_label manufacturer "
                                                          "barcode pack_units strip_units price rx_only search skey")
                                               .split(QLatin1Char(' '));
        ReplaceWriter out(db, QStringLiteral("drugs"), columns, false);
        const int search = out.column(QStringLiteral("search"));
        const int skey = out.column(QStringLiteral("skey"));
        for (const QJsonValue& d : drugs) {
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
        db.syncSearchIndexes();
    });
}

void applyDeletions(LocalDb& db, const QJsonArray& deletions, const QStringList& tables, const PulledRowsJob& after)
{
    quietTx(db, [&] {
        PulledRows gone;
        for (const QJsonValue& d : deletions) {
            const QJsonObject o = d.toObject();
            const QString table = o.value(QStringLiteral("table_name")).toString();
            if (!tables.contains(table))
                continue;
            const QString id = s(o.value(QStringLiteral("row_id")).toVariant());
            // What the figures derived from it must forget.
            if (after) {
                if (const std::optional<Row> row
                    = db.one(QStringLiteral("SELECT * FROM %1 WHERE id = ? AND _dirty = 0").arg(table), { id }))
                    gone.deleted[table].append(*row);
            }
            db.exec(QStringLiteral("DELETE FROM %1 WHERE id = ? AND _dirty = 0").arg(table), { id });
            // A parent that is gone takes its lines along; a kept (dirty) one keeps them.
            const TableDef* def = Schema::table(table);
            if (!def || def->children.isEmpty() || db.one(QStringLiteral("SELECT 1 FROM %1 WHERE id = ?").arg(table), { id }))
                continue;
            for (const auto& [line, fk] : def->children)
                db.exec(QStringLiteral("DELETE FROM %1 WHERE %2 = ?").arg(line, fk), { id });
        }
        if (after && !gone.deleted.isEmpty()) {
            Tx tx(db);
            after(tx, gone);
        }
    });
}

} // namespace desk::pulled
