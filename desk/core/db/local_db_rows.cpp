// The store's rows: writing, reading and their JSON for the push.
#include "desk/core/db/local_db.h"
#include "desk/core/db/json_rows.h"
#include "desk/core/db/schema.h"
#include "desk/core/util/clock.h"
#include "desk/core/util/ulid.h"

#include <QHash>
#include <QSet>
#include <limits>
#include <sqlite3.h>

namespace desk {

// ---- rows -------------------------------------------------------------------

namespace {

// The columns of a table as a set, made once per table.
const QSet<QString>& columnSet(const QString& table)
{
    thread_local QHash<QString, QSet<QString>> sets;
    auto it = sets.find(table);
    if (it == sets.end()) {
        const QStringList columns = Schema::columnsOf(table);
        it = sets.insert(table, QSet<QString>(columns.begin(), columns.end()));
    }
    return it.value();
}

// nowUtc() for the stamps of rows: the same text for every row written in one second
// (formatting an instant is most of a small row's own cost; a sale writes a dozen rows).
QString stampNow()
{
    thread_local qint64 second = std::numeric_limits<qint64>::min();
    thread_local QString text;
    const QDateTime now = Clock::now();
    const qint64 s = now.toSecsSinceEpoch();
    if (s != second || text.isEmpty()) {
        text = toUtcText(now);
        second = s;
    }
    return text;
}

} // namespace

Row LocalDb::_clean(const QString& table, const Row& row)
{
    const QStringList columns = Schema::columnsOf(table);
    Row out;
    for (auto it = row.begin(); it != row.end(); ++it)
        if (columns.contains(it.key()))
            out.insert(it.key(), it.value());
    return out;
}

namespace {

// A row as insert writes it: its id, its columns (in key order) and their values.
struct Written
{
    QString id;
    QString names;
    QVariantList args;
};

Written writtenRow(const QString& table, const Row& row, bool lineTable, qint64 workspaceId)
{
    Written out;
    const QString given = s(row.value(QStringLiteral("id")));
    out.id = given.isEmpty() ? Ulid::next() : given;
    // What the writer sets, in key order: the id, and for a schema table the dirty mark,
    // the creation stamp (unless given), the update stamp and the workspace.
    struct Set
    {
        QLatin1String key;
        QVariant value;
        bool unlessGiven = false;
    };
    std::vector<Set> sets;
    if (lineTable) {
        sets.push_back({ QLatin1String("id"), out.id });
    } else {
        const QString now = stampNow();
        sets.push_back({ QLatin1String("_dirty"), 1 });
        sets.push_back({ QLatin1String("created_at"), now, true });
        sets.push_back({ QLatin1String("id"), out.id });
        sets.push_back({ QLatin1String("updated_at"), now });
        sets.push_back({ QLatin1String("workspace_id"), workspaceId });
    }
    // The row's own columns and those set, in key order (as a map of both would hold them),
    // keys that are not the table's columns left out (as _clean does).
    const QSet<QString>& columns = columnSet(table);
    out.names.reserve(16 * (row.size() + qsizetype(sets.size())));
    out.args.reserve(row.size() + qsizetype(sets.size()));
    const auto put = [&](const QString& key, const QVariant& value) {
        if (!columns.contains(key) && !(key == QLatin1String("_dirty") && !lineTable))
            return;
        if (!out.args.isEmpty())
            out.names += QStringLiteral(", ");
        out.names += key;
        out.args << value;
    };
    auto it = row.cbegin();
    size_t k = 0;
    while (it != row.cend() || k < sets.size()) {
        const int order = k == sets.size() ? 1 : it == row.cend() ? -1 : QString::compare(sets[k].key, it.key());
        if (order < 0) {
            put(sets[k].key, sets[k].value);
            ++k;
        } else if (order == 0) {
            put(it.key(), sets[k].unlessGiven && !s(it.value()).isEmpty() ? it.value() : sets[k].value);
            ++k;
            ++it;
        } else {
            put(it.key(), it.value());
            ++it;
        }
    }
    return out;
}

} // namespace

QString LocalDb::insert(const QString& table, const Row& row, Tx* tx)
{
    const bool lineTable = Schema::isLineTable(table);
    if (!lineTable && !Schema::table(table))
        throw DbError(("unknown table " + table).toStdString());
    const Written w = writtenRow(table, row, lineTable, m_workspaceId);
    QStringList marks(w.args.size(), QStringLiteral("?"));
    run(QStringLiteral("INSERT OR REPLACE INTO ") + table + QStringLiteral(" (") + w.names + QStringLiteral(") VALUES (")
            + marks.join(QStringLiteral(", ")) + QLatin1Char(')'),
        w.args);
    if (!tx)
        touch();
    return w.id;
}

void LocalDb::update(const QString& table, const QString& id, const Row& values, Tx* tx)
{
    if (!Schema::table(table) || Schema::isLineTable(table))
        throw DbError(("update of a table that is not a schema table: " + table).toStdString());
    Row copy = values;
    copy.insert(QStringLiteral("updated_at"), stampNow());
    copy = _clean(table, copy);
    copy.remove(QStringLiteral("id"));
    copy.insert(QStringLiteral("_dirty"), 1);
    QStringList sets;
    QVariantList args;
    for (auto it = copy.begin(); it != copy.end(); ++it) {
        sets << it.key() + QStringLiteral(" = ?");
        args << it.value();
    }
    args << id;
    run(QStringLiteral("UPDATE %1 SET %2 WHERE id = ?").arg(table, sets.join(QStringLiteral(", "))), args);
    if (!tx)
        touch();
}

std::optional<Row> LocalDb::find(const QString& table, const QString& id)
{
    if (id.isEmpty())
        return std::nullopt;
    if (!Schema::table(table) && !Schema::isLineTable(table))
        throw DbError(("unknown table " + table).toStdString());
    return one(QStringLiteral("SELECT * FROM %1 WHERE id = ?").arg(table), { id });
}

std::optional<Row> LocalDb::one(const QString& sql, const QVariantList& args)
{
    const Rows rows = run(sql, args, 1);
    if (rows.isEmpty())
        return std::nullopt;
    return rows.first();
}

Rows LocalDb::q(const QString& sql, const QVariantList& args) { return run(sql, args); }

QList<LocalDb::JsonRow> LocalDb::jsonRows(const QString& sql, const QVariantList& args, const QString& skip, bool withJson)
{
    sqlite3_stmt* st = prepare(sql);
    bindAll(st, args, sql);
    const int columns = sqlite3_column_count(st);
    QStringList names;
    for (int c = 0; c < columns; ++c)
        names << QString::fromUtf8(sqlite3_column_name(st, c));
    // The JSON object's keys in key order, as QJsonObject keeps them (a later column of
    // the same name wins, as in a row's map).
    std::vector<int> order(static_cast<size_t>(columns));
    for (int c = 0; c < columns; ++c)
        order[size_t(c)] = c;
    std::stable_sort(order.begin(), order.end(), [&](int a, int b) { return names[a] < names[b]; });
    std::vector<int> keyed;
    std::vector<QByteArray> keys;
    for (size_t k = 0; k < order.size(); ++k)
        if ((k + 1 == order.size() || names[order[k]] != names[order[k + 1]]) && names[order[k]] != skip) {
            keyed.push_back(order[k]);
            QByteArray key;
            json::appendString(key, names[order[k]]);
            key += ':';
            keys.push_back(key);
        }
    const int idColumn = int(names.lastIndexOf(QStringLiteral("id")));

    QList<JsonRow> out;
    for (;;) {
        const int rc = sqlite3_step(st);
        if (rc == SQLITE_DONE)
            break;
        if (rc != SQLITE_ROW) {
            const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
            sqlite3_reset(st);
            raiseFailure(rc, QStringLiteral("%1 in \"%2\"").arg(msg, sql));
        }
        JsonRow row;
        // Every column exactly: its type, then its value's bytes.
        for (int c = 0; c < columns; ++c) {
            const int type = sqlite3_column_type(st, c);
            row.stored += char(type);
            if (type == SQLITE_INTEGER) {
                const sqlite3_int64 v = sqlite3_column_int64(st, c);
                row.stored.append(reinterpret_cast<const char*>(&v), sizeof v);
            } else if (type == SQLITE_FLOAT) {
                const double v = sqlite3_column_double(st, c);
                row.stored.append(reinterpret_cast<const char*>(&v), sizeof v);
            } else if (type == SQLITE_TEXT || type == SQLITE_BLOB) {
                const void* data = type == SQLITE_TEXT ? static_cast<const void*>(sqlite3_column_text(st, c)) : sqlite3_column_blob(st, c);
                const int size = sqlite3_column_bytes(st, c);
                row.stored.append(reinterpret_cast<const char*>(&size), sizeof size);
                row.stored.append(static_cast<const char*>(data), size);
            }
        }
        if (withJson) {
            row.json.reserve(row.stored.size() + 16 * qsizetype(keyed.size()));
            row.json += '{';
            bool first = true;
            for (size_t k = 0; k < keyed.size(); ++k) {
                const int c = keyed[k];
                const int type = sqlite3_column_type(st, c);
                if (type == SQLITE_NULL)
                    continue;
                if (!first)
                    row.json += ',';
                first = false;
                row.json += keys[k];
                switch (type) {
                case SQLITE_INTEGER:
                    row.json += QByteArray::number(qint64(sqlite3_column_int64(st, c)));
                    break;
                case SQLITE_FLOAT:
                    json::appendValue(row.json, QVariant(sqlite3_column_double(st, c)));
                    break;
                case SQLITE_TEXT:
                    json::appendString(row.json, QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, c)),
                                                     sqlite3_column_bytes(st, c)));
                    break;
                default:
                    json::appendValue(row.json, QVariant(QByteArray(static_cast<const char*>(sqlite3_column_blob(st, c)),
                                                              sqlite3_column_bytes(st, c))));
                }
            }
            row.json += '}';
        }
        // Last: reading a number as text converts the value in place.
        if (idColumn >= 0 && sqlite3_column_type(st, idColumn) != SQLITE_NULL)
            row.id = QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, idColumn)),
                sqlite3_column_bytes(st, idColumn));
        out.append(std::move(row));
    }
    sqlite3_reset(st);
    return out;
}

double LocalDb::scalar(const QString& sql, const QVariantList& args)
{
    sqlite3_stmt* st = prepare(sql);
    bindAll(st, args, sql);
    const int rc = sqlite3_step(st);
    double value = 0;
    if (rc == SQLITE_ROW) {
        if (sqlite3_column_count(st) > 0) {
            switch (sqlite3_column_type(st, 0)) {
            case SQLITE_INTEGER:
                value = double(sqlite3_column_int64(st, 0));
                break;
            case SQLITE_FLOAT:
                value = sqlite3_column_double(st, 0);
                break;
            case SQLITE_TEXT:
                value = n(QString::fromUtf8(reinterpret_cast<const char*>(sqlite3_column_text(st, 0))));
                break;
            default:
                value = 0;
            }
        }
    } else if (rc != SQLITE_DONE) {
        const QString msg = QString::fromUtf8(sqlite3_errmsg(m_db));
        sqlite3_reset(st);
        raiseFailure(rc, QStringLiteral("%1 in \"%2\"").arg(msg, sql));
    }
    sqlite3_reset(st);
    return value;
}

int LocalDb::exec(const QString& sql, const QVariantList& args)
{
    int changes = 0;
    run(sql, args, 0, &changes);
    return changes;
}

} // namespace desk
