/*
 * Keeps one real time per benchmark while the runs are reported, then judges the registered
 * comparisons against those times. ReportRuns stores times and counters in measured_ under the
 * names key_of builds, and print_summary looks up each Comparison's subject and baseline by the
 * same names, so it has to run after the benchmarks. A name that was not measured drops its row
 * from the table instead of failing it.
 */
#include "ratio_report.h"

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <thread>

namespace kelvarin::bench {

namespace {

// Uses only the function name and the arguments, so the suffixes the library adds for options such
// as Iterations or UseRealTime stay out of the key. Name "range_end/2GB" with argument 2147483648
// gives "range_end/2GB/2147483648", which is how a comparison must spell it.
std::string key_of(const benchmark::BenchmarkReporter::Run& run) {
  std::string key = run.run_name.function_name;
  if (!run.run_name.args.empty()) key += "/" + run.run_name.args;
  return key;
}

std::string format_time(double seconds) {
  char text[32];
  if (seconds < 1e-3) {
    std::snprintf(text, sizeof text, "%.2f us", seconds * 1e6);
  } else {
    std::snprintf(text, sizeof text, "%.3f ms", seconds * 1e3);
  }
  return text;
}

}  // namespace

std::vector<Comparison>& comparisons() {
  // Built on the first call, so static initialisers in other source files can push into it
  // whatever order they run in.
  static std::vector<Comparison> all;
  return all;
}

RatioReporter::RatioReporter() : ConsoleReporter(isatty(STDOUT_FILENO) ? OO_ColorTabular : OO_Tabular) {}

void RatioReporter::ReportRuns(const std::vector<Run>& runs) {
  ConsoleReporter::ReportRuns(runs);
  for (const Run& run : runs) {
    if (run.error_occurred) continue;
    const bool is_median = run.run_type == Run::RT_Aggregate && run.aggregate_name == "median";
    if (run.run_type == Run::RT_Aggregate && !is_median) continue;
    Measured& slot = measured_[key_of(run)];
    // A stored median is not replaced by a single repetition. Without repetitions there is no
    // median, and the last plain run stands.
    if (slot.from_median && !is_median) continue;
    // The adjusted time is in the run's own unit, and the multiplier is units per second: 250 ms /
    // 1000 = 0.25 s.
    slot.seconds = run.GetAdjustedRealTime() / benchmark::GetTimeUnitMultiplier(run.time_unit);
    slot.from_median = is_median;
    for (const auto& [name, counter] : run.counters) slot.counters[name] = counter.value;
  }
}

int RatioReporter::print_summary(const char* summary_path) const {
  FILE* summary = summary_path && *summary_path ? std::fopen(summary_path, "a") : nullptr;
  // hardware_concurrency may return 0 when the count is unknown; at least one core keeps the
  // speed-up limit above zero.
  const double cores = std::max(1u, std::thread::hardware_concurrency());
  int missed = 0;
  std::printf("\n%-58s %12s %12s %9s %14s  %s\n", "Case (host, median real time)", "subject", "baseline",
              "ratio", "budget", "verdict");
  for (const Comparison& c : comparisons()) {
    const auto subject = measured_.find(c.subject);
    if (c.kind == Comparison::Kind::kCounterAtMost) {
      if (subject == measured_.end() || !subject->second.counters.count(c.counter)) continue;
      const double value = subject->second.counters.at(c.counter);
      const bool ok = value <= c.budget;
      const bool ms = c.counter.ends_with("_ms");
      char shown[48], budget[48];
      std::snprintf(shown, sizeof shown, ms ? "%.3f ms" : "%.3f", value);
      std::snprintf(budget, sizeof budget, ms ? "<= %.2f ms" : "<= %.2f", c.budget);
      if (!ok) ++missed;
      std::printf("%-58s %12s %12s %9s %14s  %s\n", c.label.c_str(), shown, "-", "-", budget, ok ? "ok" : "MISSED");
      if (summary) {
        std::fprintf(summary, "host\t%s\t%s\t-\t-\t%s\t%s\n", c.label.c_str(), shown, budget, ok ? "ok" : "MISSED");
      }
      continue;
    }
    const auto baseline = measured_.find(c.baseline);
    if (subject == measured_.end() || baseline == measured_.end()) continue;  // filtered out
    const double s = subject->second.seconds;
    const double b = baseline->second.seconds;
    double ratio = 0;
    double limit = c.budget;
    bool ok = false;
    char budget[48];
    if (c.kind == Comparison::Kind::kAtMost) {
      ratio = s / b;
      ok = ratio <= limit;
      std::snprintf(budget, sizeof budget, "<= %.2fx", limit);
    } else {
      const auto threads = subject->second.counters.find("pool_threads");
      const double pool = threads == subject->second.counters.end() ? 1 : threads->second;
      // A pool cannot speed up beyond the cores it has: budget 0.7 with 8 cores and 4 pool threads
      // asks for 0.7 × 4 = 2.8x. A subject without the counter counts as one thread.
      limit = c.budget * std::min(cores, pool);
      ratio = b / s;  // speed-up
      ok = ratio >= limit;
      std::snprintf(budget, sizeof budget, ">= %.2fx", limit);
    }
    if (!ok) ++missed;
    std::printf("%-58s %12s %12s %8.2fx %14s  %s\n", c.label.c_str(), format_time(s).c_str(),
                format_time(b).c_str(), ratio, budget, ok ? "ok" : "MISSED");
    if (summary) {
      std::fprintf(summary, "host\t%s\t%s\t%s\t%.2fx\t%s\t%s\n", c.label.c_str(), format_time(s).c_str(),
                   format_time(b).c_str(), ratio, budget, ok ? "ok" : "MISSED");
    }
  }
  if (summary) std::fclose(summary);
  return missed;
}

}  // namespace kelvarin::bench
