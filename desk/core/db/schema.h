#pragma once

#include <QList>
#include <QString>
#include <QStringList>
#include <utility>

namespace desk {

// One synchronised table: its columns in creation order, its line tables
// (line table -> foreign-key column) and the columns the server computes.
struct TableDef
{
    QString name;
    QStringList columns;
    QList<std::pair<QString, QString>> children;
    QStringList serverOwned;

    bool hasColumn(const QString& c) const { return columns.contains(c); }
};

// The compiled-in description of every synchronised table.
class Schema
{
public:
    // "pharmacy" gives the nine ph_ tables in creation/push/pull order;
    // "clinic" the clinic list; anything else an empty list.
    static const QList<TableDef>& forKind(const QString& kind);
    // Pharmacy list first, then the clinic list; nullptr when unknown.
    static const TableDef* table(const QString& name);
    // Line-table columns, or the table's columns, or empty.
    static QStringList columnsOf(const QString& name);
    static bool isLineTable(const QString& name);
    // The parent table and foreign key of a line table (empty when not one).
    static std::pair<QString, QString> parentOf(const QString& lineTable);
    // Arabic label for logs and progress; the name itself when none.
    static QString label(const QString& name);
    // The 49 numeric column names of the column-type rule.
    static const QStringList& numericColumns();
};

} // namespace desk
