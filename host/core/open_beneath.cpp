#include "core/open_beneath.h"

#include <fcntl.h>
#include <linux/openat2.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <climits>
#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace kelvarin {

namespace {

std::atomic<bool> walk_forced{false};
std::atomic<bool> openat2_missing{false};

constexpr int kMaxLinks = 40;  // the kernel's own limit on links in one resolution
constexpr int kMaxDepth = PATH_MAX / 2;  // more parents than any path can name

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
  void clear() {
    while (!fds_.empty()) pop();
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

DirId id_of(const struct stat& info) { return {info.st_dev, info.st_ino}; }

bool is_trusted(const DirId& id, const std::vector<DirId>& trusted) {
  return std::find(trusted.begin(), trusted.end(), id) != trusted.end();
}

// Whether the directory dir is one of trusted or lies below one: its own identity, then its parents' up to
// "/" (the directory that is its own parent), each reached through the descriptor of the one below.
bool lies_within(int dir, const std::vector<DirId>& trusted) {
  int here = ::openat(dir, ".", O_PATH | O_DIRECTORY | O_CLOEXEC);
  bool within = false;
  for (int depth = 0; here >= 0 && depth < kMaxDepth; ++depth) {
    struct stat info {};
    if (::fstat(here, &info) != 0) break;
    if (is_trusted(id_of(info), trusted)) {
      within = true;
      break;
    }
    const int parent = ::openat(here, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
    struct stat above {};
    const bool at_top = parent < 0 || ::fstat(parent, &above) != 0 || id_of(above) == id_of(info);
    ::close(here);
    here = parent;
    if (at_top) break;
  }
  if (here >= 0) ::close(here);
  return within;
}

// One component at a time, each opened with O_PATH | O_NOFOLLOW below the directory reached so far; a link
// is read through its own descriptor and its target walked in its place, ".." goes back to the directory
// held before. Without trusted, nothing may lead above dir_fd (the walk for kernels without openat2). With
// it, a link may lead anywhere (an absolute one starts again at "/", ".." climbs above dir_fd), and once
// the walk has left dir_fd what it reached is opened only when the directory holding it lies at or below
// dir_fd or a trusted directory.
int walk(int dir_fd, std::string_view rel, int flags, const TrustedDirs* trusted) {
  if (rel.size() >= PATH_MAX) return fail(ENAMETOOLONG);
  if (!rel.empty() && rel.front() == '/') return fail(EXDEV);
  std::deque<std::string> pending;
  push_components(pending, rel);
  // A trailing "/" or "/." asks for a directory, as it does of the kernel.
  bool want_directory = !rel.empty() && (rel.back() == '/' || rel.ends_with("/.") || rel == ".");
  Descriptors held;  // the directories entered below base
  int base = dir_fd;
  Descriptors owned_base;  // base, once the walk has left dir_fd
  std::optional<std::vector<DirId>> trusted_dirs;
  const auto rebase = [&](int fd) {
    held.clear();
    owned_base.clear();
    owned_base.push(fd);
    base = fd;
  };
  // Once the walk has left dir_fd: whether dir, or the object info describes inside it, may be served.
  const auto may_serve = [&](int dir, const struct stat* info) {
    if (owned_base.empty()) return true;
    if (!trusted_dirs) {
      trusted_dirs = (*trusted)();
      struct stat own {};
      if (::fstat(dir_fd, &own) == 0) trusted_dirs->push_back(id_of(own));
    }
    return (info && is_trusted(id_of(*info), *trusted_dirs)) || lies_within(dir, *trusted_dirs);
  };
  int links = 0;
  while (!pending.empty()) {
    const std::string name = std::move(pending.front());
    pending.pop_front();
    const int here = held.top(base);
    if (name == "..") {
      if (!held.empty()) {
        held.pop();
        continue;
      }
      if (!trusted) return fail(EXDEV);
      const int parent = ::openat(base, "..", O_PATH | O_DIRECTORY | O_CLOEXEC);
      if (parent < 0) return -1;
      rebase(parent);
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
      if (text.front() == '/') {
        if (!trusted) return fail(EXDEV);
        const int top = ::open("/", O_PATH | O_DIRECTORY | O_CLOEXEC);
        if (top < 0) return -1;
        rebase(top);
      }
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
    if (!may_serve(here, &info)) return fail(EXDEV);
    const int opened = ::openat(here, name.c_str(), flags | O_NOFOLLOW | O_CLOEXEC | O_NOCTTY);
    if (opened >= 0 || errno != ELOOP) return opened;
    if (++links > kMaxLinks) return fail(ELOOP);
    pending.push_front(name);
  }
  // Nothing left to walk: rel named dir_fd itself or a directory reached by "..".
  const int reached = held.top(base);
  if (!may_serve(reached, nullptr)) return fail(EXDEV);
  return ::openat(reached, ".", flags | O_CLOEXEC | O_NOCTTY);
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

// openat2 where the kernel has it, else the walk; nullptr for trusted gives open_beneath.
int open_below(int dir_fd, std::string_view rel, int flags, const TrustedDirs* trusted) {
  if (!walk_forced.load(std::memory_order_relaxed) && !openat2_missing.load(std::memory_order_relaxed)) {
    const int fd = openat2_beneath(dir_fd, rel, flags);
    if (fd >= 0) return fd;
    // EXDEV: something on the way leads out, which only the walk can follow and judge.
    if (errno != ENOSYS && !(errno == EXDEV && trusted)) return fd;
    if (errno == ENOSYS) openat2_missing.store(true, std::memory_order_relaxed);
  }
  return walk(dir_fd, rel, flags, trusted);
}

}  // namespace

int open_beneath(int dir_fd, std::string_view rel, int flags) { return open_below(dir_fd, rel, flags, nullptr); }

int open_within(int dir_fd, std::string_view rel, int flags, const TrustedDirs& trusted) {
  return open_below(dir_fd, rel, flags, &trusted);
}

void force_portable_beneath_walk(bool on) { walk_forced.store(on, std::memory_order_relaxed); }

}  // namespace kelvarin
