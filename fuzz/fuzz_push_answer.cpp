// The server's answer to a push, of every shape: `renumbered` and `problems`
// lists of anything, read after Api's decoding of the body. The answer never
// raises, the sync log stays within its 60 entries and is stored as read back.
#include "desk/core/api/api.h"
#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/desk_probe.h"
#include "fuzz/fuzz_store.h"
#include "fuzz/fuzz_support.h"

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
    const desk::Api::Answer answer = desk::Api::decode(200, raw);
    if (!answer.isObject)
        return 0; // the push takes such an answer as none (offline) before reading it
    FuzzStore& store = FuzzStore::fresh();
    const QString unsent = store.unsentSnapshot();
    try {
        desk::testing::DeskProbe(store.desk())._pushAnswer(answer.object);
    } catch (const std::exception& e) {
        velmora::fuzz::fail("a push answer raised", QString::fromUtf8(e.what()));
    }
    const QVariantList log = store.desk().syncLog();
    require(log.size() <= 60, "the sync log keeps 60 entries");
    const auto stored = store.db().getJson(QStringLiteral("sync_log"));
    require(stored && stored->value(QStringLiteral("list")).toList().size() == log.size(), "the sync log is stored");
    for (const QVariant& entry : log) {
        const QVariantMap e = entry.toMap();
        require(!desk::s(e.value(QStringLiteral("text"))).isEmpty(), "every log entry says something");
    }
    // Renumbering reaches only the tables this product renumbers (none of its own).
    require(store.unsentSnapshot() == unsent, "the answer changes no row of the pharmacy");
    return 0;
}
