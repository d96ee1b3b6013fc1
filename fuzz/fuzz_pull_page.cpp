// One page of `changes` (with the workspace context of a first page) applied to
// a small pharmacy: wrong types, missing keys, huge texts, nulls, deep nesting,
// duplicate ids, lines whose parent is missing. Whatever comes, the page is
// taken or refused as a whole per table, the rows this device has not sent keep
// their values (only the server's own columns may change), no line hangs
// under a missing parent and no row is stored without id.
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "fuzz/fuzz_store.h"
#include "fuzz/fuzz_support.h"

#include <QJsonDocument>
#include <QJsonObject>

#include <cstddef>
#include <cstdint>

using velmora::fuzz::FuzzStore;
using velmora::fuzz::require;

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    velmora::fuzz::initApplication();
    FuzzStore::fresh();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const QByteArray raw(reinterpret_cast<const char*>(data), qsizetype(size));
    const QJsonDocument doc = QJsonDocument::fromJson(raw);
    if (!doc.isObject())
        return 0; // the session refuses a page that is no JSON object before applying anything
    FuzzStore& store = FuzzStore::fresh();
    const QString unsent = store.unsentSnapshot();
    try {
        desk::testing::DeskProbe(store.desk())._applyPage(doc.object(), raw, true);
    } catch (const std::exception& e) {
        velmora::fuzz::fail("a page of changes raised", QString::fromUtf8(e.what()));
    }
    require(!store.db().inTransaction(), "no transaction left open");
    require(store.unsentSnapshot() == unsent, "unsent rows keep their values and lines");
    require(store.orphans() == 0, "no line without its parent, no row without id");
    return 0;
}
