#pragma once

#include "desk/core/session/desk.h"

#include <QByteArray>
#include <QJsonArray>
#include <QJsonObject>
#include <QStringList>
#include <QVariantList>
#include <QVariantMap>

namespace desk {

class LocalDb;
struct TableDef;

// Writing what a pull brings into the store, each call in one transaction of its own
// that announces nothing (the pull announces once at its end).
namespace pulled {

// The keys of the object found under `path` (keys from the top), in the order
// the text gives them; empty when there is none or the text is no JSON.
QStringList keyOrder(const QByteArray& json, const QStringList& path);

// Applies the rows of one table of a page with the lines of its parents; `after` (when
// set) sees what was written, inside the same transaction. From parsed JSON, or from
// maps (what the JSON's QVariantMap would hold): both store the same.
void applyTable(LocalDb& db, const TableDef& def, const QVariantList& rows, const QVariantMap& children,
                const PulledRowsJob& after);
void applyTable(LocalDb& db, const TableDef& def, const QJsonArray& rows, const QJsonObject& children,
                const PulledRowsJob& after);

// Catalogue entries, each stored with every column (those it lacks empty) and the search
// keys of its texts; the catalogue's search index is brought up to date with them.
void applyCatalogue(LocalDb& db, const QJsonArray& drugs);

// The rows the server deleted, of the given tables only: a row changed here stays (with
// its lines), a parent that goes takes its lines along; `after` (when set) sees the rows
// deleted as they were.
void applyDeletions(LocalDb& db, const QJsonArray& deletions, const QStringList& tables, const PulledRowsJob& after);

} // namespace pulled
} // namespace desk
