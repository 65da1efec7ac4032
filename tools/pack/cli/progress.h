// A one-line progress display for kelvarin-pack's long runs: redrawn in place on a terminal, silent otherwise.
#pragma once

#include <chrono>
#include <cstddef>
#include <cstdio>
#include <mutex>
#include <string>

#include "progress_fn.h"

namespace kelvarin::pack {

class Progress {
 public:
  // Shows on stderr only when stderr is a terminal, so logs and pipes stay clean.
  explicit Progress(std::string label);
  // For tests: writes to out when enabled, whatever out is.
  Progress(std::string label, std::FILE* out, bool enabled);
  ~Progress();
  Progress(const Progress&) = delete;
  Progress& operator=(const Progress&) = delete;

  bool enabled() const { return enabled_; }
  // Thread-safe; redraws at most every kRedrawInterval, and always for the last unit.
  void update(std::size_t done, std::size_t total);
  // Clears the line, so that what is printed next starts at its beginning. Idempotent.
  void finish();
  // A ProgressFn that feeds this display; it must not outlive it.
  ProgressFn callback();

  static constexpr std::chrono::milliseconds kRedrawInterval{100};

 private:
  std::string label_;
  std::FILE* out_;
  bool enabled_;
  bool shown_ = false;
  std::mutex mutex_;
  std::chrono::steady_clock::time_point last_{};
};

}  // namespace kelvarin::pack
