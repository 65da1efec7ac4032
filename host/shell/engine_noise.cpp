#include "shell/engine_noise.h"

#include <fcntl.h>
#include <poll.h>
#include <unistd.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <thread>

namespace kelvarin::shell {

namespace {

// WebKitGTK's notices about elements of gst-plugins-bad (its WebVTT encoder, fakevideosink). Media plays
// without them; the packages would bring in some fifty libraries for two lines of text.
constexpr std::array<std::string_view, 2> kNoise = {
    "WebKit wasn't able to find a WebVTT encoder. Subtitles handling will be degraded unless gst-plugins-bad "
    "is installed.",
    "GStreamer element fakevideosink not found. Please install it",
};

constexpr std::size_t kLongestLine = 64 * 1024;
constexpr int kIdleFlushMs = 100;

int real_stderr = -1;
int pipe_read = -1;
std::atomic<bool> stopping{false};
std::atomic<bool> finished{false};
// How long the exit waits for the filter to pass on what is still in the pipe.
constexpr auto kExitWait = std::chrono::seconds(2);

void write_all(int fd, std::string_view text) {
  while (!text.empty()) {
    const ssize_t n = ::write(fd, text.data(), text.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    text.remove_prefix(static_cast<std::size_t>(n));
  }
}

// Passes on whole lines; a part line goes on when nothing more came for a while, or when it is long.
void pass_on(std::string& pending, bool flush_part) {
  std::size_t start = 0;
  for (std::size_t end; (end = pending.find('\n', start)) != std::string::npos; start = end + 1) {
    const std::string kept = without_engine_noise(std::string_view(pending).substr(start, end - start));
    const bool was_blank = end == start;
    if (!kept.empty() || was_blank) write_all(real_stderr, kept + "\n");
  }
  pending.erase(0, start);
  if (!pending.empty() && (flush_part || pending.size() > kLongestLine)) {
    // A notice may still be arriving: hold back a part that could be its beginning.
    bool arriving = false;
    for (std::string_view noise : kNoise) {
      if (pending.size() < noise.size() && noise.starts_with(pending)) arriving = true;
    }
    if (!arriving || pending.size() > kLongestLine) {
      write_all(real_stderr, without_engine_noise(pending));
      pending.clear();
    }
  }
}

void read_pipe() {
  std::string pending;
  std::array<char, 4096> chunk;
  for (;;) {
    pollfd fd{pipe_read, POLLIN, 0};
    const int ready = ::poll(&fd, 1, kIdleFlushMs);
    if (ready < 0 && errno == EINTR) continue;
    if (ready == 0) {
      pass_on(pending, true);
      if (stopping) break;
      continue;
    }
    const ssize_t n = ::read(pipe_read, chunk.data(), chunk.size());
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) break;
    pending.append(chunk.data(), static_cast<std::size_t>(n));
    pass_on(pending, false);
  }
  pass_on(pending, true);
  if (!pending.empty()) write_all(real_stderr, pending);
  finished = true;
}

}  // namespace

std::string without_engine_noise(std::string_view line) {
  std::string out(line);
  for (std::string_view noise : kNoise) {
    for (std::size_t at; (at = out.find(noise)) != std::string::npos;) out.erase(at, noise.size());
  }
  return out;
}

void filter_standard_error() {
  if (real_stderr >= 0) return;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) return;
  const int saved = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, 3);
  // dup2 clears close-on-exec: child processes write into the pipe as they wrote to the terminal.
  if (saved < 0 || ::dup2(fds[1], STDERR_FILENO) < 0) {
    if (saved >= 0) ::close(saved);
    ::close(fds[0]);
    ::close(fds[1]);
    return;
  }
  ::close(fds[1]);
  real_stderr = saved;
  pipe_read = fds[0];
  // Detached: the process may end without restore_standard_error(), and a joinable thread would abort it.
  std::thread(read_pipe).detach();
}

void restore_standard_error() {
  if (real_stderr < 0) return;
  std::fflush(stderr);
  ::dup2(real_stderr, STDERR_FILENO);
  // Children still running may hold the pipe open: the reader stops once the pipe has gone quiet.
  stopping = true;
  const auto give_up = std::chrono::steady_clock::now() + kExitWait;
  while (!finished && std::chrono::steady_clock::now() < give_up) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  real_stderr = -1;
}

}  // namespace kelvarin::shell
