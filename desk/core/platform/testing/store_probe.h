#pragma once
// What framework tests set and read in a store directly: every local change counted as sent
// (as if a push had stored it), without a push; reads for the tests of the store's readers.

#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"

namespace desk::testing {

// Every row of the store's tables marked as sent; deletions waiting to be sent stay.
inline void markRowsSent(LocalDb& db)
{
    for (const TableDef& t : Schema::forKind(db.kind()))
        db.exec(QStringLiteral("UPDATE %1 SET _dirty = 0 WHERE _dirty > 0").arg(t.name));
}

// The rows of `table` (a read that fails when there is no such table).
inline double rowCount(LocalDb& db, const QString& table)
{
    return db.scalar(QStringLiteral("SELECT COUNT(*) FROM ") + table);
}

// A read that runs for a long time (counting to a billion), for a test that stops it.
inline double longRead(LocalDb& db)
{
    return db.scalar(QStringLiteral("WITH RECURSIVE c(x) AS (SELECT 1 UNION ALL SELECT x + 1 FROM c WHERE x < 1000000000) "
                                    "SELECT COUNT(*) FROM c"));
}

// A read that answers `value` at once.
inline double constantRead(LocalDb& db, int value) { return db.scalar(QStringLiteral("SELECT %1").arg(value)); }

} // namespace desk::testing
