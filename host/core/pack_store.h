// Lookup of pack files under the ordered pack roots.
#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "core/file_read.h"
#include "core/pack_path.h"
#include "core/result.h"
#include "core/trusted_root.h"

namespace kelvarin {

// Where pack files are looked up. The three paths are fixed at start-up and read without locking; what
// they and the pack links in them lead to is looked up at each lookup. trusted_roots guards itself.
struct PackRoots {
  std::filesystem::path data_dir;
  std::filesystem::path install_dir;
  std::filesystem::path dev_dir;
  TrustedRoots trusted_roots;  // the directories the roots lead to, kept while they lead there
};

// A pack file as found: where, and the file itself, opened there, so that what is read is what was checked.
struct PackFile {
  std::filesystem::path path;  // the candidate it was found as
  SharedFile file;             // open for reading, or empty when it exists but could not be opened:
  std::error_code open_error;  // why not (EACCES and the like)
};

// The candidates for rel, in lookup order: data_dir, data_dir/files, install_dir, dev_dir, each joined
// as root + "/" + rel with rel unchanged.
std::vector<std::filesystem::path> pack_candidates(const PackRoots& roots, std::string_view rel);

// The first candidate that exists (file or directory) at or below the trusted directories (see
// TrustedRoots), tested anew on every call, links and roots included. A candidate whose links lead out of
// them counts as absent under that root, like a dangling link, and the later roots are still tried.
// Nothing for an invalid path or when no candidate exists.
std::optional<PackFile> find_pack_file(const PackRoots& roots, std::string_view rel);

// The size of the regular file found, from the descriptor opened (never of a file elsewhere), or why
// there is none (its open error, "Is a directory", "not a regular file").
Result<std::uint64_t> size_of(const PackFile& found);

// The whole file, or why it cannot be read (its open error, "Is a directory", ...).
Result<SharedBuffer> read_file(const PackFile& found);
Result<std::string> read_file_to_string(const PackFile& found);

}  // namespace kelvarin
