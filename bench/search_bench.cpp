// Search keys against a plain lower-casing pass over the same names (the
// least any search must do), so the ratio shows the cost of the key rules.
#include "desk/core/text/drug_search.h"

#include <QStringList>
#include <benchmark/benchmark.h>

using desk::DrugSearch;

namespace {

const QStringList& names()
{
    static const QStringList list = [] {
        const QStringList base = { QStringLiteral("Panadol Extra 500mg"), QStringLiteral("Amoxicillin 250"),
            QStringLiteral("بنادول إكسترا"), QStringLiteral("سيتريزين ١٠ ملغ"), QStringLiteral("Phenergan Elixir"),
            QStringLiteral("أوغمنتين 1 غ"), QStringLiteral("Cetirizine Hydrochloride"), QStringLiteral("فولتارين جل") };
        QStringList out;
        for (int k = 0; k < 1000; ++k)
            out << base[k % base.size()] + QStringLiteral(" %1").arg(k);
        return out;
    }();
    return list;
}

void BM_LowerBaseline(benchmark::State& state)
{
    for (auto _ : state)
        for (const QString& n : names())
            benchmark::DoNotOptimize(n.toLower().trimmed());
    state.SetItemsProcessed(state.iterations() * names().size());
}
BENCHMARK(BM_LowerBaseline);

void BM_Normalize(benchmark::State& state)
{
    for (auto _ : state)
        for (const QString& n : names())
            benchmark::DoNotOptimize(DrugSearch::normalize(n));
    state.SetItemsProcessed(state.iterations() * names().size());
}
BENCHMARK(BM_Normalize);

void BM_Skeleton(benchmark::State& state)
{
    for (auto _ : state)
        for (const QString& n : names())
            benchmark::DoNotOptimize(DrugSearch::skeleton(n));
    state.SetItemsProcessed(state.iterations() * names().size());
}
BENCHMARK(BM_Skeleton);

void BM_WhereForTypedQuery(benchmark::State& state)
{
    const QStringList cols = { QStringLiteral("name"), QStringLiteral("generic_name"), QStringLiteral("barcode") };
    for (auto _ : state)
        benchmark::DoNotOptimize(DrugSearch::where(QStringLiteral("بنادول اكسترا 500"), cols, QStringLiteral("search_key")));
}
BENCHMARK(BM_WhereForTypedQuery);

} // namespace
