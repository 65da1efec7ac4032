// Checks across documents: index entries against records, gates against their destinations, inbound lists
// against the gates, music against the track files.
#pragma once

#include "doc_walk.h"
#include "facts.h"

namespace kelvarin::pack {

void check_links(const PackFacts (&packs)[2], AssetFiles& files, ProblemSink& sink);

}  // namespace kelvarin::pack
