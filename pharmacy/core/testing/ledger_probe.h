#pragma once
// What screen tests read and set in the pharmacy's store directly, outside the operations
// under test: how many rows a table holds, a column's sum, the rows themselves, and a
// column written as a test's starting point (no version, no change to push: the store's
// own figures, as if they had come that way). The conditions are SQL, written by the test;
// the statements are made here, so that no screen's folder holds a statement.

#include "desk/core/db/local_db.h"
#include "desk/core/util/util.h"

#include <QString>
#include <QStringList>
#include <QVariantList>

namespace pharmacy::testing {

namespace detail {
inline QString where(const QString& condition)
{
    return condition.isEmpty() ? QString() : QStringLiteral(" WHERE ") + condition;
}
} // namespace detail

// The rows of `table` meeting `condition` (all when empty).
inline qint64 rowCount(desk::LocalDb& db, const QString& table, const QString& condition = {}, const QVariantList& args = {})
{
    return qint64(db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table + detail::where(condition), args));
}

// The sum of `expression` over the rows of `table` meeting `condition`; 0 without rows.
inline double sumOf(desk::LocalDb& db, const QString& table, const QString& expression, const QString& condition = {},
                    const QVariantList& args = {})
{
    return db.scalar(QStringLiteral("SELECT COALESCE(SUM(") + expression + QStringLiteral("),0) FROM ") + table
                         + detail::where(condition),
                     args);
}

// The rows of `table` meeting `condition`, in `order` (an ORDER BY list, "rowid" when empty),
// `columns` of them ("*" when empty).
inline desk::Rows rowsOf(desk::LocalDb& db, const QString& table, const QString& condition = {}, const QVariantList& args = {},
                         const QString& order = {}, const QString& columns = {})
{
    return db.q(QStringLiteral("SELECT ") + (columns.isEmpty() ? QStringLiteral("*") : columns) + QStringLiteral(" FROM ")
                    + table + detail::where(condition) + QStringLiteral(" ORDER BY ")
                    + (order.isEmpty() ? QStringLiteral("rowid") : order),
                args);
}

// The first of rowsOf, or none.
inline std::optional<desk::Row> firstOf(desk::LocalDb& db, const QString& table, const QString& condition = {},
                                        const QVariantList& args = {}, const QString& order = {})
{
    const desk::Rows rows = rowsOf(db, table, condition, args, order);
    return rows.isEmpty() ? std::nullopt : std::optional<desk::Row>(rows.first());
}

// One column of the row `id` of `table`, as stored.
inline QVariant valueOf(desk::LocalDb& db, const QString& table, const QString& id, const QString& column)
{
    const auto row = db.find(table, id);
    return row ? row->value(column) : QVariant();
}

// Writes `values` into the rows of `table` meeting `condition` as they stand, without a
// version or a change to push (a starting point of the test, not an operation).
inline int overwrite(desk::LocalDb& db, const QString& table, const desk::Row& values, const QString& condition,
                     const QVariantList& args = {})
{
    QStringList sets;
    QVariantList all;
    for (auto it = values.cbegin(); it != values.cend(); ++it) {
        sets << it.key() + QStringLiteral(" = ?");
        all << it.value();
    }
    all += args;
    return db.exec(QStringLiteral("UPDATE ") + table + QStringLiteral(" SET ") + sets.join(QStringLiteral(", "))
                       + detail::where(condition),
                   all);
}

// The same for the one row `id`.
inline int overwrite(desk::LocalDb& db, const QString& table, const QString& id, const desk::Row& values)
{
    return overwrite(db, table, values, QStringLiteral("id = ?"), { id });
}

// Removes the rows of `table` meeting `condition` as they stand (nothing to push).
inline int removeRows(desk::LocalDb& db, const QString& table, const QString& condition, const QVariantList& args = {})
{
    return db.exec(QStringLiteral("DELETE FROM ") + table + detail::where(condition), args);
}

// Writes a new row of `table` with `values` as they stand, without a version or a change to
// push (a catalogue entry as a pull would have left it, a starting point of the test).
inline int placeRow(desk::LocalDb& db, const QString& table, const desk::Row& values)
{
    const QStringList names = values.keys(); // in the order of values()
    return db.exec(QStringLiteral("INSERT INTO ") + table + QStringLiteral(" (") + names.join(QStringLiteral(", "))
                       + QStringLiteral(") VALUES (") + QStringList(names.size(), QStringLiteral("?")).join(QStringLiteral(", "))
                       + QStringLiteral(")"),
                   values.values());
}

// Renames the table `from` to `to`: reads of `from` fail until it is renamed back (a test
// of a screen whose store cannot answer).
inline void renameTable(desk::LocalDb& db, const QString& from, const QString& to)
{
    db.exec(QStringLiteral("ALTER TABLE ") + from + QStringLiteral(" RENAME TO ") + to);
}

} // namespace pharmacy::testing
