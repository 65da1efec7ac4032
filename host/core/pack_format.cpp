/*
 * Builds the pack-relative paths of a slot's documents, with the directory part taken from
 * pack_id.
 */
#include "core/pack_format.h"

namespace kelvarin::pack_format {

std::string index_document(int slot) { return std::string("pack") + pack_id(slot) + "/data/index.enc"; }

// bucket is a number as bucket_of gives it, not a map id.
std::string bucket_document(int slot, std::int64_t bucket) {
  return std::string("pack") + pack_id(slot) + "/data/b_" + std::to_string(bucket) + ".enc";
}

}  // namespace kelvarin::pack_format
