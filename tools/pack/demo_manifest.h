// What `kelvarin-pack demo` wrote into a folder, recorded in the marker file, so that a later run replaces
// only files that are still as it wrote them and never destroys a hand-edited world.
#pragma once

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace kelvarin::pack {

// Name of the marker file in the output folder; it holds the manifest.
inline constexpr const char* kDemoMarker = ".kelvarin-demo-world";

// Appends to the marker as files are written: "pending PATH" before a file is written, then
// "xxh3 HASH SIZE PATH" once it is complete, so that a run stopped half-way still says which files are its.
// finish() replaces that log with the list sorted by path, so that the same world gives the same marker.
class ManifestWriter {
 public:
  explicit ManifestWriter(const std::filesystem::path& out);  // starts the marker afresh
  ManifestWriter(const ManifestWriter&) = delete;
  ManifestWriter& operator=(const ManifestWriter&) = delete;

  void pending(const std::string& rel);
  void written(const std::string& rel, const void* data, std::size_t size);
  void finish();  // throws when the marker could not be written

 private:
  void line(const std::string& text);
  std::filesystem::path path_;
  std::mutex mutex_;
  std::ofstream out_;
  std::map<std::string, std::string> written_;  // path -> its line
};

struct ManifestEntry {
  bool complete = false;  // false: the run may have stopped while writing it
  std::uint64_t hash = 0;
  std::uintmax_t size = 0;
};

// Pack-root-relative path ("pack30/data/index.enc") -> what was written there. Nothing when the marker holds
// no manifest (an older kelvarin-pack wrote it) or cannot be read.
std::optional<std::map<std::string, ManifestEntry>> read_manifest(const std::filesystem::path& marker);

// A file under OUT/pack30 or OUT/pack60 that replacing the world would destroy.
struct ForeignFile {
  std::string rel;
  std::string why;  // "changed", "added", "not a regular file"
};

// The files a new run must not replace without --force. With no manifest (an older marker), a file that is
// newer than the marker counts as changed: the tool writes the marker last.
std::vector<ForeignFile> foreign_files(const std::filesystem::path& out,
                                       const std::optional<std::map<std::string, ManifestEntry>>& manifest);

}  // namespace kelvarin::pack
