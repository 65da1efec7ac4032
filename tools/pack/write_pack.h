// Turns a world into pack directories: the JSON documents, the pictures, the sprites and the music.
#pragma once

#include <filesystem>
#include <map>
#include <string>

#include "demo_manifest.h"
#include "progress_fn.h"
#include "world_model.h"

namespace kelvarin::pack {

struct WriteOptions {
  int threads = 0;  // 0: one per hardware thread
};

// The Pack index document of pack slot 0 ("30") or 1 ("60").
std::string index_document(const World& world, int slot);
// Bucket number -> Bucket document, for one pack.
std::map<int, std::string> bucket_documents(const World& world, int slot);

// Writes OUT/pack30 and OUT/pack60 (which must not exist yet) and the marker file with the manifest of what
// was written; progress counts the files (or small groups of them) written, of all.
void write_world(const World& world, const std::filesystem::path& out, const WriteOptions& options = {},
                 const ProgressFn& progress = {});

}  // namespace kelvarin::pack
