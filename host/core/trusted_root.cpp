/*
 * Resolves a pack root once and then opens files relative to it. trust_root records the canonical
 * root and the pack directories that lead outside it; open_in_root picks the directory from the
 * path's first component and hands the remaining path to open_beneath.
 */
#include "trusted_root.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <system_error>

#include "open_beneath.h"

namespace kelvarin {

namespace {

constexpr std::string_view kPackDirectories[] = {"pack30", "pack60"};

bool is_at_or_below(const std::filesystem::path& path, const std::filesystem::path& dir) {
  const std::string& p = path.native();
  const std::string& d = dir.native();
  if (!p.starts_with(d)) return false;
  // The character after the prefix must be a slash, so /data/pack2 does not count as below
  // /data/pack; the root / already ends in one.
  return p.size() == d.size() || d == "/" || p[d.size()] == '/';
}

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

}  // namespace

std::optional<TrustedRoot> trust_root(const std::filesystem::path& root) {
  std::error_code error;
  TrustedRoot trusted;
  trusted.dir = std::filesystem::canonical(root, error);
  if (error || !std::filesystem::is_directory(trusted.dir, error)) return std::nullopt;
  for (const std::string_view pack : kPackDirectories) {
    const auto resolved = std::filesystem::canonical(trusted.dir / pack, error);
    // A pack that is missing or no directory is skipped: the root stays usable without it.
    if (error || !std::filesystem::is_directory(resolved, error)) continue;
    if (!is_at_or_below(resolved, trusted.dir)) trusted.linked_packs.emplace_back(pack, resolved);
  }
  return trusted;
}

int open_in_root(const TrustedRoot& root, std::string_view rel, int flags) {
  const std::filesystem::path* dir = &root.dir;
  const auto [head, rest] = first_component(rel);
  for (const auto& [pack, resolved] : root.linked_packs) {
    if (head == pack) {
      // The pack's own name is dropped, as the linked directory stands for it: pack30/a.json
      // becomes a.json.
      dir = &resolved;
      rel = rest;
      while (rel.starts_with('/')) rel.remove_prefix(1);
      break;
    }
  }
  const int dir_fd = ::open(dir->c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC);
  if (dir_fd < 0) return -1;
  const int fd = open_beneath(dir_fd, rel, flags);
  // close may overwrite errno, so the value left by open_beneath is kept for the caller.
  const int error = errno;
  ::close(dir_fd);
  errno = error;
  return fd;
}

}  // namespace kelvarin
