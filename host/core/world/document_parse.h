// Reading one document from disk and turning it into a DocumentChunk with simdjson.
#pragma once

#include <simdjson.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/world/document_chunk.h"
#include "core/result.h"
#include "core/world/world_index.h"

namespace kelvarin::world {

// One thread's reusable buffers: the file's bytes (with simdjson's padding) and the parser.
struct ParseScratch {
  std::vector<char> bytes;
  simdjson::dom::parser parser;
};

// Reads the file whole (the one already open, else the path); the identity comes from the same open file.
// Fails with the reason.
Result<DocumentIdentity> read_document(const LocatedDocument& found, std::string rel, ParseScratch& scratch,
                                       std::size_t& length);

// Malformed parts met while reading a document: counted, the first one described.
struct Problems {
  std::size_t count = 0;
  std::string first;
  void add(std::string what) {
    if (count++ == 0) first = std::move(what);
  }
};

// A Pack index document: fails when it is not JSON or has no `index` array, as the page's boot does.
Result<DocumentChunk> parse_index_document(ParseScratch& scratch, std::size_t length, std::uint8_t pack,
                                           Problems& problems);
// A Bucket document: fails when it is not a JSON object. Records of other buckets are left out; bad
// records and members are skipped and counted.
Result<DocumentChunk> parse_bucket_document(ParseScratch& scratch, std::size_t length, std::uint8_t pack,
                                            std::int32_t bucket, Problems& problems);

}  // namespace kelvarin::world
