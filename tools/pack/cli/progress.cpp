/*
 * Draws a throttled counter line on a stream and wipes it at the end. Worker calls to update() and
 * finish() share the redraw state under one mutex, and a disabled display returns before taking
 * it.
 */
#include "progress.h"

#include <unistd.h>

namespace kelvarin::pack {

Progress::Progress(std::string label) : Progress(std::move(label), stderr, isatty(fileno(stderr)) == 1) {}

Progress::Progress(std::string label, std::FILE* out, bool enabled)
    : label_(std::move(label)), out_(out), enabled_(enabled) {}

Progress::~Progress() { finish(); }

void Progress::update(std::size_t done, std::size_t total) {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  auto now = std::chrono::steady_clock::now();
  bool last = done >= total;
  // The first and the final unit skip the throttle, so a short run still shows its end.
  if (shown_ && !last && now - last_ < kRedrawInterval) return;
  last_ = now;
  shown_ = true;
  unsigned percent = total == 0 ? 100 : static_cast<unsigned>(done * 100 / total);
  // \r and "erase to end of line": the line is redrawn in place.
  std::fprintf(out_, "\r%s %zu/%zu (%u%%)\x1b[K", label_.c_str(), done, total, percent);
  std::fflush(out_);
}

void Progress::finish() {
  if (!enabled_) return;
  std::lock_guard lock(mutex_);
  if (!shown_) return;
  // Resetting this makes a second finish() do nothing and lets a later update() draw at once.
  shown_ = false;
  std::fputs("\r\x1b[K", out_);
  std::fflush(out_);
}

ProgressFn Progress::callback() {
  return [this](std::size_t done, std::size_t total) { update(done, total); };
}

}  // namespace kelvarin::pack
