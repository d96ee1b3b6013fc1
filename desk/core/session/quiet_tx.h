#pragma once

#include "desk/core/db/local_db.h"

namespace desk {

// A transaction of the sync cycle's own writes (applied pulls, cleared dirty
// marks): committed without a change announcement, so that it is never taken
// for a local change. The caller announces once when its whole work is done.
template <class F>
void quietTx(LocalDb& db, F&& action)
{
    db.exec(QStringLiteral("BEGIN IMMEDIATE"));
    try {
        action();
        db.exec(QStringLiteral("COMMIT"));
    } catch (...) {
        try {
            db.exec(QStringLiteral("ROLLBACK"));
        } catch (...) {
        }
        throw;
    }
}

// Binds long id lists in chunks that stay far below SQLite's parameter limit.
inline constexpr int kIdChunk = 500;

} // namespace desk
