/*
 * Holds bytes in malloc'ed memory that a creator sizes and fills through Buffer and then shares
 * read-only, with Slice as a view of a part.
 */
#include "core/shared_buffer.h"

#include <cstdlib>
#include <cstring>
#include <new>

namespace kelvarin {

std::unique_ptr<Buffer> Buffer::allocate(std::size_t size) {
  std::unique_ptr<Buffer> buffer(new Buffer());
  buffer->resize(size);
  return buffer;
}

SharedBuffer Buffer::copy_of(std::string_view bytes) {
  auto buffer = allocate(bytes.size());
  if (!bytes.empty()) std::memcpy(buffer->mutable_data(), bytes.data(), bytes.size());
  return buffer;
}

Buffer::~Buffer() { std::free(data_); }

void Buffer::resize(std::size_t size) {
  // What realloc does with size 0 differs between C libraries, so that case is settled here.
  if (size == 0) {
    std::free(data_);
    data_ = nullptr;
    size_ = 0;
    return;
  }
  // realloc, unlike a vector's resize, does not zero-fill bytes that a read overwrites anyway.
  void* grown = std::realloc(data_, size);
  // The old block is still valid then, and data_ and size_ still describe it.
  if (grown == nullptr) throw std::bad_alloc();
  data_ = static_cast<std::uint8_t*>(grown);
  size_ = size;
}

Slice Slice::whole(SharedBuffer buffer) {
  const std::size_t size = buffer ? buffer->size() : 0;
  return Slice{std::move(buffer), 0, size};
}

// Gives a non-null pointer even without bytes, for callers that pass it on with length 0.
const std::uint8_t* Slice::data() const {
  static constexpr std::uint8_t kNothing[1] = {0};
  return buffer && buffer->data() ? buffer->data() + offset : kNothing;
}

}  // namespace kelvarin
