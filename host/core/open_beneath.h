// Opening a path below a directory so that nothing on the way, links included, leads out of it, with no
// window between the check and the open.
#pragma once

#include <sys/types.h>

#include <functional>
#include <string_view>
#include <vector>

namespace kelvarin {

// A directory by identity, as fstat names it.
struct DirId {
  dev_t dev = 0;
  ino_t ino = 0;
  friend bool operator==(const DirId&, const DirId&) = default;
};

// The directories a file may lie at or below besides dir_fd, asked for only when a link leads out of it.
using TrustedDirs = std::function<std::vector<DirId>()>;

// Opens rel below dir_fd with the open(2) flags given (O_CLOEXEC and O_NOCTTY are added). rel is
// relative with "/" between components; relative links met on the way are followed while they stay below
// dir_fd. Returns the descriptor, or -1 with errno: ENOENT or ENOTDIR when nothing is there, EXDEV when rel
// or a link on the way leads out of dir_fd or a link is absolute, ELOOP after too many links, and the
// system's own errors otherwise. Uses openat2 with RESOLVE_BENEATH where the kernel has it.
int open_beneath(int dir_fd, std::string_view rel, int flags);

// As open_beneath, but a link that leads out of dir_fd (an absolute one, or one that climbs above it) is
// followed, and what it reaches is opened only when it lies at or below dir_fd or a directory of trusted:
// the test is made on the directory descriptor that holds it, before it is opened, so nothing outside is
// ever opened for real. EXDEV when it lies elsewhere, as open_beneath.
int open_within(int dir_fd, std::string_view rel, int flags, const TrustedDirs& trusted);

// For tests: true makes open_beneath and open_within take the portable walk even where openat2 exists.
void force_portable_beneath_walk(bool on);

}  // namespace kelvarin
