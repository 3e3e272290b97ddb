// The reporter of the benchmarks that end with a summary table.
#pragma once

#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// The console output as usual, and each run's time per frame kept for the
// summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    std::map<std::string, double> secondsPerFrame;
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            secondsPerFrame[run.benchmark_name()] = run.real_accumulated_time / (double)run.iterations;
        }
    }
};
