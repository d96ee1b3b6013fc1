#pragma once

// What the benchmarks share: the scale of the large pharmacy, its cached database,
// clocks, quantiles and the counters every figure reports for the table of ./bench.sh.

#include "fixtures/big_pharmacy/big_pharmacy.h"

#include <QString>
#include <benchmark/benchmark.h>
#include <chrono>
#include <vector>

namespace bench {

// VELMORA_BENCH_SCALE (default 1: the full large pharmacy); the smoke run in ctest uses a tiny one.
double scaleFactor();
// Set by the smoke run: every benchmark does its work once on tiny data.
bool smoke();
// Repetitions of a timed piece of work: `normal`, or 2 in the smoke run.
int reps(int normal);
// The large pharmacy at the current scale (fixed generator, fixed anchor day).
BigOptions bigOptions();
// Its database, generated once per scale under the build folder.
QString bigFolder();
// A private copy of it in a new temporary folder (for benchmarks that write); the
// caller removes the folder.
QString copyOfBig();
// The day the history ends on at noon, local time: benchmarks pin the clock to it.
QDateTime anchorNoon();

double wallMs();   // steady clock
double threadMs(); // CPU time of this thread
double processMs(); // CPU time of every thread of the process

double quantile(std::vector<double> v, double q);

// Reports a figure: median and p99 of the work, the baseline's median and p99, and the
// ratio the goal is stated in (work median or p99 over the baseline median), in `unit`.
void report(benchmark::State& state, const std::vector<double>& work, const std::vector<double>& base,
            bool ratioAtP99 = false, const char* unit = "ms");

} // namespace bench
