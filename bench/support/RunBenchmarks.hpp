#pragma once

#include <benchmark/benchmark.h>

namespace velmora::bench {

// Runs Google Benchmark over the registered benchmarks with the command line's flags; the exit status of main.
inline int runBenchmarks(int& argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv))
        return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}

// One measured stretch as the benchmark's single iteration, in milliseconds: its wall time by hand and the CPU
// of every thread of the process (`->Apply(oneStretch)`).
inline void oneStretch(benchmark::internal::Benchmark* b)
{
    b->Iterations(1)->UseManualTime()->MeasureProcessCPUTime()->Unit(benchmark::kMillisecond);
}

} // namespace velmora::bench
