// Opening a path below a directory so that nothing on the way, links included, leads out of it, with no
// window between the check and the open.
#pragma once

#include <string_view>

namespace kelvarin {

// Opens rel below dir_fd with the open(2) flags given (O_CLOEXEC and O_NOCTTY are added). rel is
// relative with "/" between components; relative links met on the way are followed while they stay below
// dir_fd. Returns the descriptor, or -1 with errno: ENOENT or ENOTDIR when nothing is there, EXDEV when rel
// or a link on the way leads out of dir_fd or a link is absolute, ELOOP after too many links, and the
// system's own errors otherwise. Uses openat2 with RESOLVE_BENEATH where the kernel has it.
int open_beneath(int dir_fd, std::string_view rel, int flags);

// For tests: true makes open_beneath take the portable walk even where openat2 exists.
void force_portable_beneath_walk(bool on);

}  // namespace kelvarin
