// Store writes against raw SQLite inserts of the same rows in the same run:
// the ratio shows what stamping, cleaning and change tracking cost.
#include "desk/core/db/local_db.h"

#include <QTemporaryDir>
#include <benchmark/benchmark.h>
#include <sqlite3.h>

using namespace desk;

namespace {

// Both insert benchmarks write this many rows in one transaction per iteration, so their times
// compare directly.
constexpr int kRows = 1000;

void BM_RawSqliteInsert(benchmark::State& state)
{
    QTemporaryDir dir;
    auto db = LocalDb::open(dir.path()); // same schema and pragmas
    // Closes the store, so the raw connection below is the only one on the file.
    db.reset();
    sqlite3* h = nullptr;
    sqlite3_open(dir.filePath(QString::fromLatin1(LocalDb::kFileName)).toUtf8().constData(), &h);
    // synchronous belongs to a connection and is not stored in the file, so it has to be set again
    // here.
    sqlite3_exec(h, "PRAGMA synchronous=NORMAL", nullptr, nullptr, nullptr);
    sqlite3_stmt* st = nullptr;
    sqlite3_prepare_v2(h,
        "INSERT OR REPLACE INTO ph_movements (id, workspace_id, item_id, batch_id, type, qty_units, unit_cost, "
        "created_at, updated_at, _dirty) VALUES (?, 1, 'item', 'batch', 'sale', -1, 5, '2026-01-01 00:00:00', "
        "'2026-01-01 00:00:00', 1)",
        -1, &st, nullptr);
    // Counts on across iterations: the first writes ids 1 to 1000, the second 1001 to 2000, so OR
    // REPLACE meets no earlier id and every step is a plain insert.
    qint64 next = 0;
    for (auto _ : state) {
        sqlite3_exec(h, "BEGIN", nullptr, nullptr, nullptr);
        for (int k = 0; k < kRows; ++k) {
            const QByteArray id = QByteArray::number(++next);
            // SQLITE_TRANSIENT makes SQLite copy the text, since id is gone at the end of this
            // turn.
            sqlite3_bind_text(st, 1, id.constData(), int(id.size()), SQLITE_TRANSIENT);
            sqlite3_step(st);
            sqlite3_reset(st);
        }
        sqlite3_exec(h, "COMMIT", nullptr, nullptr, nullptr);
    }
    // The statement goes first: sqlite3_close refuses a connection that still has unfinalized
    // statements.
    sqlite3_finalize(st);
    sqlite3_close(h);
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_RawSqliteInsert)->Unit(benchmark::kMillisecond);

void BM_LocalDbInsertInTx(benchmark::State& state)
{
    QTemporaryDir dir;
    auto db = LocalDb::open(dir.path());
    // Matches the workspace_id of 1 written out in the raw insert.
    db->setWorkspaceId(1);
    for (auto _ : state) {
        db->tx([&](Tx& t) {
            for (int k = 0; k < kRows; ++k)
                t.insert(QStringLiteral("ph_movements"),
                    { { "item_id", "item" }, { "batch_id", "batch" }, { "type", "sale" }, { "qty_units", -1 },
                        { "unit_cost", 5 } });
        });
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LocalDbInsertInTx)->Unit(benchmark::kMillisecond);

void BM_LocalDbQueryRows(benchmark::State& state)
{
    QTemporaryDir dir;
    auto db = LocalDb::open(dir.path());
    // Filled once, outside the timed loop, with stock_units from 0 to 999.
    db->tx([&](Tx& t) {
        for (int k = 0; k < kRows; ++k)
            t.insert(QStringLiteral("ph_items"), { { "name", QStringLiteral("Item %1").arg(k) }, { "stock_units", k } });
    });
    for (auto _ : state) {
        // Every stock is at least 0, so the condition holds for all 1000 rows and each iteration
        // reads the full table.
        auto rows = db->q(QStringLiteral("SELECT * FROM ph_items WHERE stock_units >= ?"), { 0 });
        benchmark::DoNotOptimize(rows);
    }
    state.SetItemsProcessed(state.iterations() * kRows);
}
BENCHMARK(BM_LocalDbQueryRows)->Unit(benchmark::kMillisecond);

} // namespace
