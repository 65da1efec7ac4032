#include "core/pack_store.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

namespace kelvarin {

namespace {

std::filesystem::path join(const std::filesystem::path& root, std::string_view rel) {
  std::string joined = root.native();
  joined += '/';
  joined += rel;
  return joined;
}

// Nothing at the name under this root, or nothing this root may serve.
bool is_absent(int error) {
  return error == ENOENT || error == ENOTDIR || error == EXDEV || error == ELOOP || error == ENAMETOOLONG;
}

}  // namespace

std::vector<std::filesystem::path> pack_candidates(const PackRoots& state, std::string_view rel) {
  return {join(state.data_dir, rel), join(join(state.data_dir, "files"), rel), join(state.install_dir, rel),
          join(state.dev_dir, rel)};
}

std::optional<PackFile> find_pack_file(const PackRoots& state, std::string_view rel) {
  if (!is_valid_pack_rel_path(rel)) return std::nullopt;
  auto candidates = pack_candidates(state, rel);
  const RootPaths roots = {state.data_dir, state.data_dir / "files", state.install_dir, state.dev_dir};
  for (std::size_t i = 0; i < candidates.size(); ++i) {
    // Non-blocking, so that a FIFO cannot hold the open; the reader serves regular files only.
    const int fd = state.trusted_roots.open(roots, i, rel, O_RDONLY | O_NONBLOCK);
    if (fd >= 0) return PackFile{std::move(candidates[i]), std::make_shared<const OpenFile>(fd), {}};
    const int error = errno;
    if (is_absent(error)) continue;
    // It may exist without being readable: look again without asking to read, as a stat would.
    const int probe = state.trusted_roots.open(roots, i, rel, O_PATH);
    if (probe < 0) continue;
    ::close(probe);
    return PackFile{std::move(candidates[i]), nullptr, {error, std::system_category()}};
  }
  return std::nullopt;
}

Result<std::uint64_t> size_of(const PackFile& found) {
  if (!found.file) return Error::of(found.open_error);
  return regular_file_size(found.file->fd());
}

Result<SharedBuffer> read_file(const PackFile& found) {
  if (!found.file) return Error::of(found.open_error);
  return read_whole(found.file->fd());
}

Result<std::string> read_file_to_string(const PackFile& found) {
  if (!found.file) return Error::of(found.open_error);
  return read_whole_to_string(found.file->fd());
}

}  // namespace kelvarin
