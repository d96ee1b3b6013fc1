#include "bench/bench_util.h"

#include "desk/core/db/local_db.h"
#include "desk/core/session/desk.h"
#include "pharmacy/core/pharmacy.h"

#include <QDir>
#include <QFile>
#include <QTemporaryDir>
#include <algorithm>
#include <ctime>

namespace bench {

double scaleFactor()
{
    bool ok = false;
    const double f = qEnvironmentVariable("VELMORA_BENCH_SCALE").toDouble(&ok);
    return ok && f > 0 ? f : 1.0;
}

bool smoke() { return qEnvironmentVariableIntValue("VELMORA_BENCH_SMOKE") > 0; }

int reps(int normal) { return smoke() ? 2 : normal; }

BigOptions bigOptions()
{
    BigOptions o;
    o.scale = BigScale::of(scaleFactor());
    o.workspaceId = 1;
    return o;
}

QString bigFolder()
{
    static const QString folder = [] {
        const QString made = cachedLocalPharmacy(QStringLiteral(VELMORA_BENCH_CACHE), bigOptions());
        // As the program leaves the file once it has opened it and been quiet a moment: the
        // pharmacy's own tables made and the reports' summary of days up to date (once; a
        // few seconds at full size).
        desk::Desk session(desk::LocalDb::open(made));
        pharmacy::Pharmacy(session).refreshReportDays();
        return made;
    }();
    return folder;
}

QString copyOfBig()
{
    QTemporaryDir dir(QDir::temp().filePath(QStringLiteral("velmora-bench-XXXXXX")));
    dir.setAutoRemove(false);
    const QString name = QString::fromLatin1("velmora-pharmacy.db");
    if (!QFile::copy(QDir(bigFolder()).filePath(name), dir.filePath(name)))
        throw std::runtime_error("cannot copy the large pharmacy");
    return dir.path();
}

QDateTime anchorNoon() { return QDateTime(bigOptions().anchor, QTime(12, 0)); }

double wallMs()
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

double threadMs()
{
    timespec t {};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double processMs()
{
    timespec t {};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return double(t.tv_sec) * 1e3 + double(t.tv_nsec) / 1e6;
}

double quantile(std::vector<double> v, double q)
{
    if (v.empty())
        return 0;
    std::sort(v.begin(), v.end());
    const size_t at = std::min(v.size() - 1, size_t(q * double(v.size() - 1) + 0.5));
    return v[at];
}

void report(benchmark::State& state, const std::vector<double>& work, const std::vector<double>& base,
            bool ratioAtP99, const char* unit)
{
    const double med = quantile(work, 0.5);
    const double p99 = quantile(work, 0.99);
    const double baseMed = quantile(base, 0.5);
    state.counters["med"] = med;
    state.counters["p99"] = p99;
    state.counters["base_med"] = baseMed;
    state.counters["base_p99"] = quantile(base, 0.99);
    state.counters["ratio"] = baseMed > 0 ? (ratioAtP99 ? p99 : med) / baseMed : 0;
    state.counters["samples"] = double(work.size());
    state.SetLabel(QStringLiteral("%1%2").arg(QString::fromLatin1(unit), ratioAtP99 ? QStringLiteral(" p99") : QString()).toStdString());
}

} // namespace bench
