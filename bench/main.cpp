// sorn_bench: the benchmarks, then the ratio table and the growth table of those that ran.
#include <benchmark/benchmark.h>

#include "bench/ratio_table.h"

int main(int argc, char** argv) {
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    sorn::bench::printTables();
    return 0;
}
