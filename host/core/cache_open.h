// Opening the files of our own caches (data_dir/cache/…): a cache is input like a pack, so nothing in it
// may lead elsewhere or block the program.
#pragma once

#include <fcntl.h>

#include <filesystem>
#include <string_view>

#include "core/file_read.h"
#include "core/result.h"

namespace kelvarin {

// Opens rel (components separated by "/", no "." or ".."), below root without following any link on
// the way or at its end, without blocking on a FIFO, and only when it is a regular file. Returns the
// descriptor (O_NONBLOCK cleared), or -1 with errno: ELOOP for a link at the end (ENOTDIR on the way),
// EXDEV for a ".." or absolute rel, EINVAL for anything but a regular file (EISDIR for a directory),
// ENOENT when nothing is there, and the system's own errors otherwise.
// root itself is opened as named.
int open_cache_file(const std::filesystem::path& root, std::string_view rel, int flags = O_RDONLY);

// The whole file, opened as above.
Result<SharedBuffer> read_cache_file(const std::filesystem::path& root, std::string_view rel);

// True for the name of a temporary file that a process of ours left: `marker` followed by the decimal
// pid of a process that no longer runs (then "-" and anything). The pid of this process is never stale.
bool stale_temporary(std::string_view name, std::string_view marker);

}  // namespace kelvarin
