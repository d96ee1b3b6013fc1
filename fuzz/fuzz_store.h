#pragma once

// A small pharmacy for the fuzz targets that write: a session over a database in
// a temporary folder, put back into the same state before every input.

#include "desk/core/session/desk.h"

#include <memory>

namespace velmora::fuzz {

// The session, signed in as the owner, stage ready, over a fixed small set of
// rows: clean and unsent (dirty) items, batches, customers, sales with lines and
// a purchase with lines. Ids of the unsent rows are kDirty*.
class FuzzStore
{
public:
    static constexpr const char* kDirtySale = "sale-dirty";
    static constexpr const char* kCleanSale = "sale-clean";
    static constexpr const char* kDirtyItem = "item-dirty";

    // The one store of the process, reset to the fixed state.
    static FuzzStore& fresh();

    desk::Desk& desk() { return *m_desk; }
    desk::LocalDb& db();

    // The unsent rows as they were put in place (to compare after a page).
    QString unsentSnapshot();
    // Lines whose parent row is missing, rows without id: none may exist.
    qint64 orphans();

private:
    FuzzStore();
    void reset();

    std::unique_ptr<desk::Desk> m_desk;
};

} // namespace velmora::fuzz
