#include "open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <string>
#include <vector>

namespace kelvarin {

namespace {

std::atomic<bool> walk_forced{false};
std::atomic<bool> openat2_missing{false};

constexpr int kMaxLinks = 40;  // the kernel's own limit on links in one resolution

class Descriptors {
 public:
  ~Descriptors() {
    for (const int fd : fds_) ::close(fd);
  }
  void push(int fd) { fds_.push_back(fd); }
  void pop() {
    ::close(fds_.back());
    fds_.pop_back();
  }
  bool empty() const { return fds_.empty(); }
  int top(int base) const { return fds_.empty() ? base : fds_.back(); }

 private:
  std::vector<int> fds_;
};

int fail(int error) {
  errno = error;
  return -1;
}

// Splits at "/" into the components to walk, dropping empty and "." ones.
void push_components(std::deque<std::string>& pending, std::string_view path) {
  std::deque<std::string> parts;
  std::size_t start = 0;
  while (start <= path.size()) {
    std::size_t end = path.find('/', start);
    if (end == std::string_view::npos) end = path.size();
    const std::string_view part = path.substr(start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  pending.insert(pending.begin(), parts.begin(), parts.end());
}

// The walk for kernels without openat2: one component at a time, each opened with O_NOFOLLOW below the
// directory reached so far; a link is read through its own descriptor and its target walked in its place,
// ".." goes back to the directory held before and never above dir_fd.
int walk_beneath(int dir_fd, std::string_view rel, int flags) {
  if (rel.size() >= PATH_MAX) return fail(ENAMETOOLONG);
  if (!rel.empty() && rel.front() == '/') return fail(EXDEV);
  std::deque<std::string> pending;
  push_components(pending, rel);
  // A trailing "/" or "/." asks for a directory, as it does of the kernel.
  bool want_directory = !rel.empty() && (rel.back() == '/' || rel.ends_with("/.") || rel == ".");
  Descriptors held;
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    const int here = held.top(dir_fd);
    if (name == "..") {
      if (held.empty()) return fail(EXDEV);
      held.pop();
      continue;
    }
    const int fd = ::openat(here, name.c_str(), O_PATH | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0) return -1;
    struct stat info {};
    if (::fstat(fd, &info) != 0) {
      const int error = errno;
      ::close(fd);
      return fail(error);
    }
    if (S_ISLNK(info.st_mode)) {
      char target[PATH_MAX];
      const ssize_t n = ::readlinkat(fd, "", target, sizeof target);
      const int error = errno;
      ::close(fd);
      if (n < 0) return fail(error);
      if (n == 0 || static_cast<std::size_t>(n) >= sizeof target) return fail(ENOENT);
      if (++links > kMaxLinks) return fail(ELOOP);
      const std::string_view text(target, static_cast<std::size_t>(n));
      if (text.front() == '/') return fail(EXDEV);
      if (pending.empty() && (text.back() == '/' || text.ends_with("/.") || text == "."))
        want_directory = true;
      push_components(pending, text);
      continue;
    }
    if (!pending.empty()) {
      if (!S_ISDIR(info.st_mode)) {
        ::close(fd);
        return fail(ENOTDIR);
      }
      held.push(fd);
      continue;
    }
    // The last component: open it for real, by name below the same directory. Should it have turned into
    // a link meanwhile, O_NOFOLLOW refuses it and the name is walked again.
    ::close(fd);
    if (want_directory && !S_ISDIR(info.st_mode)) return fail(ENOTDIR);
    const int opened = ::openat(here, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (opened >= 0 || errno != ELOOP) return opened;
    if (++links > kMaxLinks) return fail(ELOOP);
    pending.push_front(name);
  }
  // Nothing left to walk: rel named dir_fd itself or a directory reached by "..".
  return ::openat(held.top(dir_fd), ".", flags | O_CLOEXEC | O_NOCTTY);
}

// openat2 with RESOLVE_BENEATH; -1 with ENOSYS where the kernel lacks it.
int openat2_beneath(int dir_fd, std::string_view rel, int flags) {
  const std::string path = rel.empty() ? std::string(".") : std::string(rel);
  open_how how{};
  how.flags = static_cast<std::uint64_t>(flags | O_CLOEXEC | O_NOCTTY);
  how.resolve = RESOLVE_BENEATH | RESOLVE_NO_MAGICLINKS;
  for (int attempt = 0;; ++attempt) {
    const long fd = ::syscall(SYS_openat2, dir_fd, path.c_str(), &how, sizeof how);
    // EAGAIN: a rename or mount raced the resolution; the kernel asks for another try.
    if (fd < 0 && (errno == EAGAIN || errno == EINTR) && attempt < 8) continue;
    return static_cast<int>(fd);
  }
}

}  // namespace

int open_beneath(int dir_fd, std::string_view rel, int flags) {
  if (!walk_forced.load(std::memory_order_relaxed) && !openat2_missing.load(std::memory_order_relaxed)) {
    const int fd = openat2_beneath(dir_fd, rel, flags);
    if (fd >= 0 || errno != ENOSYS) return fd;
    openat2_missing.store(true, std::memory_order_relaxed);
  }
  return walk_beneath(dir_fd, rel, flags);
}

void force_portable_beneath_walk(bool on) { walk_forced.store(on, std::memory_order_relaxed); }

}  // namespace kelvarin
