// Console output of Google Benchmark plus a closing table: each result in
// nanoseconds per iteration (the median when repeated) and, for the per-block
// runs, its ratio to the memcpy baseline of the same channel count.
#pragma once

#include <string>
#include <vector>

#include <benchmark/benchmark.h>

namespace velmora::bench {

// Name of the baseline benchmark; its argument (the channel count) pairs it
// with the other per-block benchmarks of the same argument.
inline constexpr const char* BASELINE_NAME = "BM_MemcpyBaseline";

class BaselineReporter : public benchmark::ConsoleReporter {
  public:
    void ReportRuns(const std::vector<Run>& runs) override;
    void Finalize() override;

  private:
    struct Result {
        std::string name;
        double nanoseconds;
    };
    std::vector<Result> results_;
};

}  // namespace velmora::bench
