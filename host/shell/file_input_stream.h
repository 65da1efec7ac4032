// A GInputStream over a part of an open pack file, for answers too long to be read before they are sent.
#pragma once

#include <gio/gio.h>

#include "core/file_read.h"

namespace kelvarin::shell {

// Reads the stream's part of the file with pread, from whichever thread GIO reads on. A file that has
// shrunk below the promised length fails the read with G_IO_ERROR_FAILED ("file shrank while being
// read"): the answer breaks off as an error and never reads as complete. Returns a new reference.
GInputStream* file_input_stream_new(FileStream stream);

}  // namespace kelvarin::shell
