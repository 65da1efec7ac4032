// The pack format's rules that the host, `kelvarin-pack check` and `kelvarin-pack demo` must agree on, stated
// once: docs/pack-format.md gives the same numbers. Documents are validated as UTF-8 by validate_utf8
// ("utf8.h"), the one validator of the three.
#pragma once

#include <cstdint>
#include <string>

#include "core/utf8.h"

namespace kelvarin::pack_format {

// Map detail records are filed in Bucket documents of this many ids: map id lies in b_{id / span}.enc.
inline constexpr std::int64_t kBucketSpan = 200;
template <typename Id>
constexpr Id bucket_of(Id id) {
  return static_cast<Id>(id / kBucketSpan);
}

// Pack slot 0 is pack "30", slot 1 pack "60".
constexpr const char* pack_id(int slot) { return slot == 0 ? "30" : "60"; }

// A map without an index entry is read from pack "60" from this id up, from pack "30" below.
inline constexpr std::int64_t kUnlistedPack60From = 50000;
constexpr int unlisted_pack_slot(std::int64_t id) { return id >= kUnlistedPack60From ? 1 : 0; }

// The largest document the host hands to the page. The engine holds a string of at most 2^31-1 UTF-16
// units, and on its way the text exists several times over (the host's string, the engine's copy, the
// message to the web process and the page's own), so the limit stays well below the engine's.
inline constexpr std::uintmax_t kMaxDocumentBytes = std::uintmax_t{1} << 29;  // 512 MiB

// "pack30/data/index.enc", "pack60/data/b_250.enc": pack-relative paths of a slot's documents.
std::string index_document(int slot);
std::string bucket_document(int slot, std::int64_t bucket);

}  // namespace kelvarin::pack_format
