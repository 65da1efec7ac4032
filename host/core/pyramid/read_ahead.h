// A row reader that decodes ahead on a thread of its own, so that decoding a PNG overlaps with reducing
// and encoding the rows before it (decoding is the one part of a build that cannot be split).
#pragma once

#include <condition_variable>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/pyramid/image_reader.h"

namespace kelvarin::pyramid {

class ReadAheadRows final : public RowReader {
 public:
  // Holds up to about `buffer_bytes` of decoded rows (at least a few rows).
  ReadAheadRows(std::unique_ptr<RowReader> source, std::size_t buffer_bytes);
  ~ReadAheadRows() override;  // stops the decoding thread

  Result<bool> read_row(std::uint8_t* row) override;

 private:
  void decode();

  std::unique_ptr<RowReader> source_;
  std::size_t stride_;
  std::size_t capacity_;       // rows in the ring
  std::vector<std::uint8_t> ring_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::uint32_t decoded_ = 0;  // rows decoded so far
  std::uint32_t taken_ = 0;    // rows handed out so far
  std::string error_;
  bool closing_ = false;
  std::thread thread_;
};

}  // namespace kelvarin::pyramid
