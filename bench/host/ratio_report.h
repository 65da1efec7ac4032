// Prints, after all benchmarks have run, each case's ratio against the baseline measured in the same run.
#pragma once

#include <benchmark/benchmark.h>

#include <map>
#include <string>
#include <vector>

namespace kelvarin::bench {

struct Comparison {
  enum class Kind {
    kAtMost,          // subject / baseline must not exceed budget
    kSpeedupAtLeast,  // baseline / subject must reach budget × min(cores, the subject's pool_threads)
    kCounterAtMost,   // the subject's counter (a figure with a budget of its own) must not exceed budget
  };
  std::string label;
  std::string subject;  // benchmark names, with arguments ("pool/concurrent/262144")
  std::string baseline;
  Kind kind;
  double budget;
  std::string counter = {};  // kCounterAtMost: its name; a name ending in "_ms" is shown as milliseconds
};

// Every comparison the host benchmarks register; the summary reports them in this order.
std::vector<Comparison>& comparisons();

class RatioReporter : public benchmark::ConsoleReporter {
 public:
  RatioReporter();
  void ReportRuns(const std::vector<Run>& runs) override;
  // Prints the table; when summary_path is set, also appends one tab-separated line per case to it.
  // Returns the number of cases that missed their budget.
  int print_summary(const char* summary_path) const;

 private:
  struct Measured {
    double seconds = 0;  // median real time per iteration
    std::map<std::string, double> counters;
    bool from_median = false;
  };
  std::map<std::string, Measured> measured_;
};

}  // namespace kelvarin::bench
