// Immutable byte buffers shared between the file reader, the music cache and the web view's responses.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>

namespace kelvarin {

// Owns a block of bytes. It is filled once by its creator and then only read, through a SharedBuffer.
class Buffer {
 public:
  // Leaves the bytes uninitialised: the creator writes all of them before sharing the buffer.
  static std::unique_ptr<Buffer> allocate(std::size_t size);
  static std::shared_ptr<const Buffer> copy_of(std::string_view bytes);

  ~Buffer();
  Buffer(const Buffer&) = delete;
  Buffer& operator=(const Buffer&) = delete;

  const std::uint8_t* data() const { return data_; }
  std::size_t size() const { return size_; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data_), size_}; }

  // For the creator only, before the buffer is shared.
  std::uint8_t* mutable_data() { return data_; }
  // Changes the size keeping the first min(old, new) bytes; new bytes are uninitialised.
  void resize(std::size_t size);

 private:
  Buffer() = default;
  std::uint8_t* data_ = nullptr;
  std::size_t size_ = 0;
};

using SharedBuffer = std::shared_ptr<const Buffer>;

// A window onto a shared buffer; copying a Slice copies no bytes.
struct Slice {
  SharedBuffer buffer;
  std::size_t offset = 0;
  std::size_t length = 0;

  static Slice whole(SharedBuffer buffer);
  const std::uint8_t* data() const;
  std::size_t size() const { return length; }
  std::string_view view() const { return {reinterpret_cast<const char*>(data()), length}; }
};

}  // namespace kelvarin
