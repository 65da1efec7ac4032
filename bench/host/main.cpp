// Runs the host benchmarks, then prints every case's ratio against its same-run baseline.
// Without flags of its own choosing, each case runs 5 times, interleaved at random, and reports medians.
#include <benchmark/benchmark.h>

#include <cstdlib>
#include <string_view>
#include <vector>

#include "ratio_report.h"

int main(int argc, char** argv) {
  std::vector<char*> args(argv, argv + argc);
  bool repetitions_given = false;
  for (int i = 1; i < argc; ++i) {
    if (std::string_view(argv[i]).starts_with("--benchmark_repetitions")) repetitions_given = true;
  }
  static char repetitions[] = "--benchmark_repetitions=5";
  static char aggregates[] = "--benchmark_report_aggregates_only=true";
  static char interleave[] = "--benchmark_enable_random_interleaving=true";
  if (!repetitions_given) args.insert(args.begin() + 1, {repetitions, aggregates, interleave});
  int count = static_cast<int>(args.size());
  benchmark::Initialize(&count, args.data());
  if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

  kelvarin::bench::RatioReporter reporter;
  benchmark::RunSpecifiedBenchmarks(&reporter);
  reporter.print_summary(std::getenv("KELVARIN_BENCH_SUMMARY"));
  benchmark::Shutdown();
  return 0;
}
