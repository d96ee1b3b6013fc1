#pragma once
// What framework tests set in a store directly: every local change counted as sent (as if
// a push had stored it), without a push.

#include "desk/core/db/local_db.h"
#include "desk/core/db/schema.h"

namespace desk::testing {

// Every row of the store's tables marked as sent; deletions waiting to be sent stay.
inline void markRowsSent(LocalDb& db)
{
    for (const TableDef& t : Schema::forKind(db.kind()))
        db.exec(QStringLiteral("UPDATE %1 SET _dirty = 0 WHERE _dirty > 0").arg(t.name));
}

} // namespace desk::testing
