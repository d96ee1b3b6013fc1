// The benchmarks' entry: a Qt application object (network, timers, coroutines) around
// Google Benchmark, and after the usual console output one table of the figures
// (median, p99, the baseline's median, the ratio and the goal), also written as JSON
// to $VELMORA_BENCH_TABLE when that is set.
#include <QCoreApplication>
#include <QFile>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <benchmark/benchmark.h>
#include <cstdio>
#include <vector>

namespace {

struct Goal
{
    const char* prefix;
    const char* text;
    double ratio; // the ratio must stay under this (0: none)
    double most;  // the median (or p99) must stay under this, in the figure's unit (0: none)
};

// The goals, by the start of a figure's name.
const Goal kGoals[] = {
    { "counter search/40000", "p99 < 1x scan, < 16 ms", 1.0, 16.0 },
    { "counter search", "p99 < 1x scan", 1.0, 0 },
    { "sale", "< 2.5x", 2.5, 0 },
    { "screen off the painting path: reports", "< 16 ms (worker thread)", 0, 16.0 },
    { "reports: summary", "-", 0, 0 },
    { "pull", "< 1.5x", 1.5, 0 },
    { "push", "< 1.5x", 1.5, 0 },
    { "first sync", "< 1.5x transfer", 1.5, 0 },
    { "screen:", "< 16 ms", 0, 16.0 },
    { "screen off the painting path", "- (worker thread)", 0, 0 },
    { "memory", "< 250 MB", 0, 250.0 },
    { "start", "-", 0, 0 },
    { "backup", "-", 0, 0 },
};

class TableReporter : public benchmark::ConsoleReporter
{
public:
    void ReportRuns(const std::vector<Run>& runs) override
    {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (!run.counters.count("med"))
                continue;
            QJsonObject row;
            QString name = QString::fromStdString(run.benchmark_name());
            name.remove(QStringLiteral("/iterations:1"));
            const QString label = QString::fromStdString(run.report_label);
            const bool atP99 = label.endsWith(QLatin1String(" p99"));
            const QString unit = label.section(QLatin1Char(' '), 0, 0);
            auto value = [&](const char* key) { return run.counters.count(key) ? double(run.counters.at(key)) : 0.0; };
            row.insert(QStringLiteral("figure"), name);
            row.insert(QStringLiteral("unit"), unit);
            row.insert(QStringLiteral("median"), value("med"));
            row.insert(QStringLiteral("p99"), value("p99"));
            row.insert(QStringLiteral("baseline_median"), value("base_med"));
            row.insert(QStringLiteral("baseline_p99"), value("base_p99"));
            row.insert(QStringLiteral("ratio"), value("ratio"));
            row.insert(QStringLiteral("ratio_of"), atP99 ? QStringLiteral("p99") : QStringLiteral("median"));
            row.insert(QStringLiteral("samples"), value("samples"));
            for (const Goal& g : kGoals) {
                if (!name.startsWith(QLatin1String(g.prefix)))
                    continue;
                const double figure = atP99 ? value("p99") : value("med");
                const bool met = (g.ratio <= 0 || value("ratio") < g.ratio) && (g.most <= 0 || figure < g.most);
                row.insert(QStringLiteral("goal"), QString::fromUtf8(g.text));
                if (g.ratio > 0 || g.most > 0)
                    row.insert(QStringLiteral("met"), met);
                break;
            }
            m_rows.append(row);
        }
    }

    void Finalize() override
    {
        ConsoleReporter::Finalize();
        std::printf("\n%-46s %10s %10s %10s %8s  %-24s %s\n", "figure", "median", "p99", "baseline", "ratio", "goal", "met");
        for (const QJsonValue& v : std::as_const(m_rows)) {
            const QJsonObject r = v.toObject();
            const QString unit = r.value(QStringLiteral("unit")).toString();
            auto cell = [&](const char* key) {
                return (QString::number(r.value(QString::fromLatin1(key)).toDouble(), 'f', 2) + QLatin1Char(' ') + unit).toStdString();
            };
            const QString ratio = QString::number(r.value(QStringLiteral("ratio")).toDouble(), 'f', 2) + QLatin1Char('x')
                + (r.value(QStringLiteral("ratio_of")).toString() == QLatin1String("p99") ? QStringLiteral("*") : QString());
            const QJsonValue met = r.value(QStringLiteral("met"));
            std::printf("%-46s %10s %10s %10s %8s  %-24s %s\n", r.value(QStringLiteral("figure")).toString().toUtf8().constData(),
                        cell("median").c_str(), cell("p99").c_str(), cell("baseline_median").c_str(), ratio.toUtf8().constData(),
                        r.value(QStringLiteral("goal")).toString().toUtf8().constData(),
                        met.isBool() ? (met.toBool() ? "yes" : "NO") : "");
        }
        std::printf("(* ratio of the p99 to the baseline's median)\n");
        const QString path = qEnvironmentVariable("VELMORA_BENCH_TABLE");
        if (!path.isEmpty()) {
            QFile out(path);
            if (out.open(QIODevice::WriteOnly | QIODevice::Truncate))
                out.write(QJsonDocument(m_rows).toJson());
            std::printf("table written to %s\n", path.toUtf8().constData());
        }
        std::fflush(stdout);
    }

private:
    QJsonArray m_rows;
};

} // namespace

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    TableReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    benchmark::Shutdown();
    return 0;
}
