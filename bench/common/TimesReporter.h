// The console reporter that also keeps each benchmark's figures by its plain
// name (no aggregate suffix), so a program can print its ratios against its
// baseline after the runs. With repetitions the median stands for the
// benchmark: the mean and the spread are not figures of one run, and the
// fastest run flatters whichever side drew the quiet moment.
#pragma once

#include <benchmark/benchmark.h>
#include <sched.h>

#include <map>
#include <set>
#include <string>
#include <vector>

namespace benchutil {

class TimesReporter : public benchmark::ConsoleReporter {
public:
    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs) Keep(run);
        ConsoleReporter::ReportRuns(runs);
    }

    std::map<std::string, double> times;  // adjusted real time
    std::map<std::string, double> cpu;  // adjusted CPU time
    std::map<std::string, std::map<std::string, double>> counters;

    // The figure of the first kept benchmark whose plain name begins with
    // `function` (the function name alone, without arguments), or 0.
    static double Find(const std::map<std::string, double>& figures, const std::string& function) {
        for (const auto& [name, value] : figures)
            if (name == function || name.rfind(function + "/", 0) == 0) return value;
        return 0;
    }

    // A counter of the first kept benchmark whose plain name begins with
    // `function` (the median with repetitions), or 0.
    double Counter(const std::string& function, const std::string& key) const {
        for (const auto& [name, values] : counters)
            if (name == function || name.rfind(function + "/", 0) == 0) {
                const auto it = values.find(key);
                if (it != values.end()) return it->second;
            }
        return 0;
    }

private:
    void Keep(const Run& run) {
        if (run.error_occurred) return;
        const std::string name = run.run_name.str();
        const bool aggregate = run.run_type == Run::RT_Aggregate;
        if (aggregate && run.aggregate_name != "median") return;
        // The runs of a repeated benchmark come before its aggregates: the
        // median replaces them and no later single run replaces it.
        if (!aggregate && fromMedian.count(name)) return;
        if (aggregate) fromMedian.insert(name);
        times[name] = run.GetAdjustedRealTime();
        cpu[name] = run.GetAdjustedCPUTime();
        auto& c = counters[name];
        for (const auto& [key, counter] : run.counters) c[key] = counter.value;
    }
    std::set<std::string> fromMedian;
};

// Initializes the library with ours and the baseline timed in turns (each
// repetition of each benchmark in a random order) unless the command line
// says otherwise, so a drift of the machine moves both sides alike. Later
// arguments win, so the caller's own flags still apply.
inline void InitializeInterleaved(int argc, char** argv, int repetitions = 5) {
    static std::vector<std::string> storage;
    static std::vector<char*> args;
    storage = {argv[0], "--benchmark_enable_random_interleaving=true",
               "--benchmark_repetitions=" + std::to_string(repetitions), "--benchmark_report_aggregates_only=true"};
    for (int i = 1; i < argc; ++i) storage.emplace_back(argv[i]);
    for (std::string& s : storage) args.push_back(s.data());
    args.push_back(nullptr);
    int n = static_cast<int>(storage.size());
    benchmark::Initialize(&n, args.data());
}

// Keeps the program on the core it runs on, so that ours and the peer run
// on one core: on a shared machine the cores differ (a busy sibling thread
// slows one by half), and a move between them during a run moved the ratio
// of one side's repetitions and not the other's.
inline void StayOnThisCore() {
    const int cpu = sched_getcpu();
    if (cpu < 0) return;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    sched_setaffinity(0, sizeof(one), &one);
}

}  // namespace benchutil
