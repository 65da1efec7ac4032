#include "core/trusted_root.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/file_read.h"
#include "core/open_beneath.h"

namespace kelvarin {

namespace {

constexpr const char* kPackDirectories[] = {"pack30", "pack60"};

// What a name resolves to, as far as a kept directory must still match it.
struct Identity {
  dev_t dev = 0;
  ino_t ino = 0;
  timespec ctime{};
  timespec mtime{};
  friend bool operator==(const Identity& a, const Identity& b) {
    return a.dev == b.dev && a.ino == b.ino && a.ctime.tv_sec == b.ctime.tv_sec &&
           a.ctime.tv_nsec == b.ctime.tv_nsec && a.mtime.tv_sec == b.mtime.tv_sec &&
           a.mtime.tv_nsec == b.mtime.tv_nsec;
  }
};

Identity identity_of(const struct stat& info) { return {info.st_dev, info.st_ino, info.st_ctim, info.st_mtim}; }

struct KeptDirectory {
  Identity identity;
  SharedFile dir;  // O_PATH descriptor
};

// The first component of rel that names something, and the rest of rel after it.
std::pair<std::string_view, std::string_view> first_component(std::string_view rel) {
  for (;;) {
    const std::size_t slash = rel.find('/');
    const std::string_view head = rel.substr(0, slash);
    const std::string_view rest =
        slash == std::string_view::npos ? std::string_view() : rel.substr(slash + 1);
    if (!head.empty() && head != ".") return {head, rest};
    if (slash == std::string_view::npos) return {{}, {}};
    rel = rest;
  }
}

// Every directory a file may be served from, as the names resolve now.
std::vector<DirId> trusted_directories(const RootPaths& roots) {
  std::vector<DirId> dirs;
  const auto add = [&dirs](const std::filesystem::path& path) {
    struct stat info {};
    if (::stat(path.c_str(), &info) == 0 && S_ISDIR(info.st_mode)) dirs.push_back({info.st_dev, info.st_ino});
  };
  for (const std::filesystem::path& root : roots) {
    add(root);
    for (const char* pack : kPackDirectories) add(root / pack);
  }
  return dirs;
}

}  // namespace

struct TrustedRoots::Cache {
  std::mutex mutex;
  std::array<std::optional<KeptDirectory>, 4> roots;
  std::array<std::array<std::optional<KeptDirectory>, 2>, 4> packs;

  // The directory name (below at_fd) resolves to now: the kept one while its identity is unchanged, else
  // opened afresh and kept. Nothing, with errno, when the name leads to no directory.
  SharedFile directory(std::optional<KeptDirectory>& kept, int at_fd, const char* name) {
    struct stat info {};
    if (::fstatat(at_fd, name, &info, 0) != 0) return nullptr;
    if (!S_ISDIR(info.st_mode)) {
      errno = ENOTDIR;
      return nullptr;
    }
    {
      const std::lock_guard lock(mutex);
      if (kept && kept->identity == identity_of(info)) return kept->dir;
    }
    const int fd = ::openat(at_fd, name, O_PATH | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return nullptr;
    auto dir = std::make_shared<const OpenFile>(fd);
    // Kept under the identity of what was opened, which a change since the stat above may have made another.
    if (::fstat(fd, &info) == 0) {
      const std::lock_guard lock(mutex);
      kept = KeptDirectory{identity_of(info), dir};
    }
    return dir;
  }
};

TrustedRoots::TrustedRoots() : cache_(std::make_shared<Cache>()) {}

int TrustedRoots::open(const RootPaths& roots, std::size_t i, std::string_view rel, int flags) const {
  const SharedFile root = cache_->directory(cache_->roots[i], AT_FDCWD, roots[i].c_str());
  if (!root) return -1;
  const TrustedDirs trusted = [&roots] { return trusted_directories(roots); };
  const auto [head, rest] = first_component(rel);
  for (std::size_t p = 0; p < std::size(kPackDirectories); ++p) {
    const char* pack = kPackDirectories[p];
    if (head != pack) continue;
    struct stat link {};
    if (::fstatat(root->fd(), pack, &link, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISLNK(link.st_mode)) break;
    const SharedFile dir = cache_->directory(cache_->packs[i][p], root->fd(), pack);
    if (!dir) return -1;
    std::string_view below = rest;
    while (below.starts_with('/')) below.remove_prefix(1);
    return open_within(dir->fd(), below, flags, trusted);
  }
  return open_within(root->fd(), rel, flags, trusted);
}

}  // namespace kelvarin
