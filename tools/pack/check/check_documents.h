// Checks of one document at a time: its shape, member types and asset paths. What the cross-document checks
// need is recorded in PackFacts.
#pragma once

#include "doc_walk.h"
#include "facts.h"

namespace kelvarin::pack {

void check_index_document(const Json& doc, int slot, Walker& walk, PackFacts& facts);
void check_bucket_document(const Json& doc, int slot, int bucket, Walker& walk, AssetFiles& files,
                           PackFacts& facts);

}  // namespace kelvarin::pack
