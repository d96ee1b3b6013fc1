// The day's copy of the large pharmacy, against a bare VACUUM INTO in the same run.
//
// backup (day's copy):           Desk::backup(), the copy made on the store's copier (its
//                                own read-only connection on a worker) and moved into place
// backup on the program's thread: the same copy made on the program's own connection (as the
//                                copy before an update is)
// baseline of both:              a fresh sqlite3 connection to the same file (defaults) and
//                                VACUUM INTO a file beside it (same disk), then closed
// Wall clock from the call to the copy in place (the work is mostly on the worker and on the
// disk), the work and the baseline taken in turns so the neighbours' load falls on both; the
// CPU time of the whole process during each is reported beside it (cpu_ms, base_cpu_ms).
// The program's thread waits in an event loop meanwhile, as an idle window does: a thread
// that polls instead (processEvents in a loop) keeps a core busy and, on two cores shared
// with other work, about doubles the copy's time on the worker.
#include "bench/bench_util.h"

#include "desk/core/db/local_db.h"
#include "desk/core/platform/testing/fake_platform.h"
#include "desk/core/platform/testing/wait.h"
#include "desk/core/session/desk.h"
#include "desk/core/util/clock.h"

#include <QDir>
#include <QFile>
#include <memory>
#include <sqlite3.h>

namespace bench {

namespace {

enum class Copier
{
    Worker,  // Desk::backup()
    Program, // Desk::backupBeforeUpdate()
};

// VACUUM INTO `target` through a fresh connection with SQLite's defaults.
void bareCopy(const QString& source, const QString& target)
{
    sqlite3* h = nullptr;
    const QByteArray from = QFile::encodeName(source);
    if (sqlite3_open_v2(from.constData(), &h, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK) {
        sqlite3_close(h);
        throw std::runtime_error("cannot open the large pharmacy");
    }
    sqlite3_busy_timeout(h, 5000);
    sqlite3_stmt* st = nullptr;
    const QByteArray to = QFile::encodeName(target);
    sqlite3_prepare_v2(h, "VACUUM INTO ?", -1, &st, nullptr);
    sqlite3_bind_text(st, 1, to.constData(), int(to.size()), SQLITE_STATIC);
    const int rc = sqlite3_step(st);
    sqlite3_finalize(st);
    const std::string error = sqlite3_errmsg(h);
    sqlite3_close(h);
    if (rc != SQLITE_DONE)
        throw std::runtime_error("VACUUM INTO failed: " + error);
}

void BM_Backup(benchmark::State& state, Copier copier)
{
    desk::PinnedClock clock(anchorNoon());
    const QString folder = copyOfBig();
    const QString source = QDir(folder).filePath(QString::fromLatin1(desk::LocalDb::kFileName));
    std::vector<double> work, base;
    double workCpu = 0, baseCpu = 0;
    {
        desk::testing::FakePlatform platform;
        desk::Desk desk(desk::LocalDb::open(folder), &platform);
        const QString copies = desk.backupFolder();
        QDir().mkpath(copies);
        const QString day = anchorNoon().date().toString(QStringLiteral("yyyy-MM-dd"));
        const QString made = QStringLiteral("%1/velmora-pharmacy-%2%3.db")
                                 .arg(copies, day, copier == Copier::Worker ? QString() : QStringLiteral("-before-update"));
        const QString bare = QDir(folder).filePath(QStringLiteral("bare-copy.db"));
        for (auto _ : state) {
            for (int rep = 0; rep < reps(5); ++rep) {
                for (int turn = 0; turn < 2; ++turn) {
                    QFile::remove(made);
                    QFile::remove(bare);
                    const double c0 = processMs();
                    const double t0 = wallMs();
                    // Turns alternate: the work first in even repetitions, the baseline first in odd ones.
                    if ((turn == 0) == (rep % 2 == 0)) {
                        const bool ok = copier == Copier::Worker ? desk::testing::wait(desk.backup())
                                                                 : desk.backupBeforeUpdate();
                        if (!ok || !QFile::exists(made))
                            state.SkipWithError("the day's copy was not made");
                        work.push_back(wallMs() - t0);
                        workCpu += processMs() - c0;
                    } else {
                        bareCopy(source, bare);
                        base.push_back(wallMs() - t0);
                        baseCpu += processMs() - c0;
                    }
                }
            }
        }
        QFile::remove(made);
        QFile::remove(bare);
    }
    QDir(folder).removeRecursively();
    report(state, work, base);
    state.counters["cpu_ms"] = workCpu;
    state.counters["base_cpu_ms"] = baseCpu;
    state.counters["cpu_ratio"] = baseCpu > 0 ? workCpu / baseCpu : 0;
}

const bool registered = [] {
    benchmark::RegisterBenchmark("backup (day's copy)", BM_Backup, Copier::Worker)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    benchmark::RegisterBenchmark("backup on the program's thread", BM_Backup, Copier::Program)
        ->Iterations(1)
        ->Unit(benchmark::kMillisecond);
    return true;
}();

} // namespace

} // namespace bench
