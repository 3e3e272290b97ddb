// The reporter of the benchmarks that end with a summary table, and the
// run settings they share.
#pragma once

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

// The console output as usual, and every repetition's time per frame kept
// for the summary.
class SummaryReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        ConsoleReporter::ReportRuns(runs);
        for (const Run& run : runs) {
            if (run.error_occurred || run.run_type != Run::RT_Iteration || run.iterations == 0) continue;
            secondsPerFrame_[run.benchmark_name()].push_back(run.real_accumulated_time / (double)run.iterations);
        }
    }
    // The median over the repetitions of one benchmark; 0 when it did not
    // run.
    double Median(const std::string& name) const {
        std::vector<double> v = Times(name);
        if (v.empty()) return 0.0;
        std::sort(v.begin(), v.end());
        size_t n = v.size();
        return n % 2 ? v[n / 2] : (v[n / 2 - 1] + v[n / 2]) / 2.0;
    }
    // The fastest repetition: on a shared machine, the one least disturbed.
    double Fastest(const std::string& name) const {
        std::vector<double> v = Times(name);
        return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
    }

private:
    std::vector<double> Times(const std::string& name) const {
        auto it = secondsPerFrame_.find(name);
        return it == secondsPerFrame_.end() ? std::vector<double>() : it->second;
    }

    std::map<std::string, std::vector<double>> secondsPerFrame_;
};

// Repetitions in random order, so that a slow moment of the machine falls
// on every benchmark alike and the medians compare; flags given on the
// command line come later and win.
inline void InitializeBenchmarks(int* argc, char** argv, std::vector<char*>* storage) {
    static char repetitions[] = "--benchmark_repetitions=7";
    static char interleaving[] = "--benchmark_enable_random_interleaving=true";
    static char minTime[] = "--benchmark_min_time=0.3";
    storage->assign(argv, argv + 1);
    storage->push_back(repetitions);
    storage->push_back(interleaving);
    storage->push_back(minTime);
    storage->insert(storage->end(), argv + 1, argv + *argc);
    storage->push_back(nullptr);
    *argc = (int)storage->size() - 1;
    benchmark::Initialize(argc, storage->data());
}
