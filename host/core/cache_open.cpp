/*
 * Opens cache files by walking the relative path one component at a time, each opened relative to
 * the descriptor of the directory before it, so no link below root is followed. It also recognises
 * temporary files left by processes that have ended.
 */
#include "core/cache_open.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <string>

#include "core/file_read.h"

namespace kelvarin {

namespace {

int fail(int error) {
  errno = error;
  return -1;
}

// Closes the directory reached so far on every way out of the walk.
struct Held {
  int fd = -1;
  ~Held() {
    if (fd >= 0) ::close(fd);
  }
};

}  // namespace

int open_cache_file(const std::filesystem::path& root, std::string_view rel, int flags) {
  if (rel.empty() || rel.front() == '/') return fail(EXDEV);
  Held here{::open(root.c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC)};
  if (here.fd < 0) return -1;
  std::size_t start = 0;
  while (true) {
    const std::size_t end = rel.find('/', start);
    const std::string name(
        rel.substr(start, end == std::string_view::npos ? std::string_view::npos : end - start));
    // Empty names are refused too, so "a//b" and "a/" fail like "..".
    if (name.empty() || name == "." || name == "..") return fail(EXDEV);
    if (end == std::string_view::npos) {
      const int fd = ::openat(here.fd, name.c_str(), flags | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
      if (fd < 0) return -1;
      struct stat info {};
      if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
        // The error is kept aside because close may overwrite errno.
        const int error = S_ISDIR(info.st_mode) ? EISDIR : EINVAL;
        ::close(fd);
        return fail(error);
      }
      // O_NONBLOCK was needed only so that opening a FIFO could not hang.
      const int now = ::fcntl(fd, F_GETFL);
      if (now >= 0) ::fcntl(fd, F_SETFL, now & ~O_NONBLOCK);
      return fd;
    }
    // O_NOFOLLOW with O_PATH opens a link itself; O_DIRECTORY then refuses it.
    const int next = ::openat(here.fd, name.c_str(), O_PATH | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (next < 0) return -1;
    ::close(here.fd);
    here.fd = next;
    start = end + 1;
  }
}

Result<SharedBuffer> read_cache_file(const std::filesystem::path& root, std::string_view rel) {
  const OpenFile file(open_cache_file(root, rel));
  if (file.fd() < 0) return Error::of({errno, std::system_category()});
  return read_whole(file.fd());
}

bool stale_temporary(std::string_view name, std::string_view marker) {
  const std::size_t at = name.find(marker);
  if (at == std::string_view::npos) return false;
  std::size_t i = at + marker.size();
  long long pid = 0;
  const std::size_t digits = i;
  // Stopping once pid reaches 2^31 keeps a long run of digits from overflowing; the range check
  // below then refuses it. With marker ".tmp-", "x.tmp-123-a" gives 123.
  while (i < name.size() && name[i] >= '0' && name[i] <= '9' && pid < (1ll << 31))
    pid = pid * 10 + (name[i++] - '0');
  if (i == digits || i >= name.size() || name[i] != '-' || pid <= 0 || pid >= (1ll << 31)) return false;
  if (pid == ::getpid()) return false;
  // Signal 0 sends nothing and only tests whether the process exists. A failure with EPERM means
  // that it does, so only ESRCH counts as stale.
  return ::kill(static_cast<pid_t>(pid), 0) != 0 && errno == ESRCH;
}

}  // namespace kelvarin
