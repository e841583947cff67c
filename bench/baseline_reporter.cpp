/*
 * Collects one time per benchmark name while Google Benchmark runs, then prints a comparison table
 * after the console reporter's own output. ReportRuns adds to results_ over as many calls as the
 * library makes; Finalize reads it once the runs are over, so a ratio never depends on whether the
 * baseline ran first. The part of a name after the slash pairs a result with its baseline.
 */
#include "baseline_reporter.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <tuple>

namespace velmora::bench {

namespace {

// "BM_DelayActive/2" → {"BM_DelayActive", "2"}.
std::pair<std::string, std::string> split_argument(const std::string& name) {
    // Only the first slash splits, so "BM_X/2/8" gives the argument "2/8".
    const auto slash = name.find('/');
    if (slash == std::string::npos) {
        return {name, ""};
    }
    return {name.substr(0, slash), name.substr(slash + 1)};
}

}  // namespace

void BaselineReporter::ReportRuns(const std::vector<Run>& runs) {
    ConsoleReporter::ReportRuns(runs);
    // With repetitions the median stands for the benchmark; otherwise its one run does.
    for (const Run& run : runs) {
        const bool median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
        if (run.error_occurred || (run.run_type != Run::RT_Iteration && !median)) {
            continue;
        }
        const std::string name = run.run_name.str();
        // The adjusted time is in the run's own unit and the multiplier is units per second: 2.5
        // ms becomes 2.5 / 1e3 * 1e9 = 2,500,000 ns.
        const double nanoseconds =
            run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit) * 1e9;
        const auto known =
            std::find_if(results_.begin(), results_.end(),
                         [&name](const Result& result) { return result.name == name; });
        // The first accepted run of a name is stored and later single runs are ignored, but a
        // median overwrites it.
        if (known == results_.end()) {
            results_.push_back({name, nanoseconds});
        } else if (median) {
            known->nanoseconds = nanoseconds;
        }
    }
}

void BaselineReporter::Finalize() {
    ConsoleReporter::Finalize();
    std::map<std::string, double> baselines;
    for (const Result& result : results_) {
        const auto [base, argument] = split_argument(result.name);
        if (base == BASELINE_NAME) {
            baselines[argument] = result.nanoseconds;
        }
    }
    // Repetitions run in random order; the table lists the baseline first and
    // the rest by name, each benchmark's channel counts together.
    std::stable_sort(results_.begin(), results_.end(), [](const Result& a, const Result& b) {
        const auto [a_base, a_argument] = split_argument(a.name);
        const auto [b_base, b_argument] = split_argument(b.name);
        const auto key = [](const std::string& base, const std::string& argument) {
            // False sorts before true, which puts the baseline first. Comparing length before text
            // keeps numeric arguments in order: "8" comes before "16", though as text it would
            // follow.
            return std::make_tuple(base != BASELINE_NAME, base, argument.size(), argument);
        };
        return key(a_base, a_argument) < key(b_base, b_argument);
    });
    std::FILE* out = stdout;
    std::fprintf(out, "\n%-40s %16s %10s\n", "benchmark", "ns/iteration", "x baseline");
    for (const Result& result : results_) {
        const auto [base, argument] = split_argument(result.name);
        const auto baseline = baselines.find(argument);
        // Searching backwards from position 0 can match only there, so this is a prefix test. The
        // baseline's own row fails it and leaves the ratio blank.
        if (baseline != baselines.end() && base.rfind("BM_Block", 0) == 0) {
            std::fprintf(out, "%-40s %16.0f %10.2f\n", result.name.c_str(), result.nanoseconds,
                         result.nanoseconds / baseline->second);
        } else {
            std::fprintf(out, "%-40s %16.0f %10s\n", result.name.c_str(), result.nanoseconds, "");
        }
    }
    std::fflush(out);
}

}  // namespace velmora::bench
