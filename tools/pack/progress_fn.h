// How long runs of the generator and the checker tell their caller how far they have come.
#pragma once

#include <cstddef>
#include <functional>

namespace kelvarin::pack {

// Called with the units done so far and the total, from any thread; may be empty.
using ProgressFn = std::function<void(std::size_t done, std::size_t total)>;

}  // namespace kelvarin::pack
