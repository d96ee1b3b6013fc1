#pragma once
// What a product adds to its store beside the framework's tables and indexes
// (LocalDb::addToStore).

#include <QList>
#include <QString>
#include <QStringList>

namespace desk {

// A trigram index (FTS5) of the texts a search reads in `table`, kept in step by noting
// rowids: `<table>_fts` with its `<table>_fts_pending` (see local_db.cpp).
struct TextIndex
{
    QString table;
    // The index's columns, and what each holds of a row `d`, in the same order.
    QString columns;
    QString texts;
    // The row's columns those texts are made of: a change to another never touches the index.
    QStringList watched;
};

// Indexes for the product's own queries (whole CREATE INDEX IF NOT EXISTS statements) and
// its text indexes.
struct StoreAdditions
{
    QString name; // added once per store under this name
    QStringList statements;
    QList<TextIndex> textIndexes;
};

} // namespace desk
