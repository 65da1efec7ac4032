// A file compiled into the program, zlib-compressed; the table is generated at build time.
#pragma once

#include <cstddef>

namespace kelvarin::embedded {

struct EmbeddedFile {
  const char* name;  // absolute path on the application origin, e.g. "/index.html"
  const unsigned char* compressed;
  std::size_t compressed_size;
  std::size_t size;  // once inflated
};

extern const EmbeddedFile kPageFiles[];
extern const std::size_t kPageFileCount;

}  // namespace kelvarin::embedded
