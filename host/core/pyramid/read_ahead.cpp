/*
 * Decodes rows on a second thread into a ring buffer, from which read_row hands them out in order.
 * Under one mutex, decoded_ and taken_ count the rows put in and taken out, and each side waits on
 * changed_ for the other. Pixels are written and copied outside the lock, as the counts keep both
 * sides off the same slot.
 */
#include "core/pyramid/read_ahead.h"

#include <algorithm>
#include <cstring>

#include "core/pyramid/low_priority_pool.h"

namespace kelvarin::pyramid {

namespace {
constexpr std::size_t kMinRows = 4;
}  // namespace

ReadAheadRows::ReadAheadRows(std::unique_ptr<RowReader> source, std::size_t buffer_bytes)
    : source_(std::move(source)) {
  info_ = source_->info();
  stride_ = std::size_t{info_.width} * info_.channels;
  capacity_ = std::clamp<std::size_t>(buffer_bytes / std::max<std::size_t>(stride_, 1), kMinRows, info_.height);
  ring_.resize(capacity_ * stride_);
  // Started last, because decode() uses the info, stride and ring set above.
  thread_ = std::thread([this] { decode(); });
}

ReadAheadRows::~ReadAheadRows() {
  {
    std::lock_guard lock(mutex_);
    closing_ = true;
  }
  changed_.notify_all();
  thread_.join();
}

void ReadAheadRows::decode() {
  lower_this_thread_priority();
  for (std::uint32_t y = 0; y < info_.height; ++y) {
    {
      std::unique_lock lock(mutex_);
      // With capacity_ 4 and taken_ 2, row 5 may be decoded (5 - 2 = 3), but row 6 waits.
      changed_.wait(lock, [&] { return closing_ || y - taken_ < capacity_; });
      if (closing_) return;
    }
    // Row y's slot is free: the consumer has taken row y - capacity_ and touches only rows below decoded_.
    auto read = source_->read_row(ring_.data() + (y % capacity_) * stride_);
    std::lock_guard lock(mutex_);
    if (!read) {
      error_ = read.error();
      changed_.notify_all();
      return;
    }
    decoded_ = y + 1;
    changed_.notify_all();
  }
}

Result<bool> ReadAheadRows::read_row(std::uint8_t* row) {
  std::unique_lock lock(mutex_);
  if (taken_ >= info_.height) return Error{"read past the last row"};
  changed_.wait(lock, [&] { return decoded_ > taken_ || !error_.empty(); });
  // Rows decoded before a failure are still handed out; the error comes after them.
  if (decoded_ <= taken_) return Error{error_};
  const std::uint8_t* slot = ring_.data() + (taken_ % capacity_) * stride_;
  lock.unlock();
  // taken_ goes up only after this copy, so the decoder cannot reuse the slot meanwhile. This
  // relies on one caller at a time.
  std::memcpy(row, slot, stride_);
  lock.lock();
  ++taken_;
  changed_.notify_all();
  return true;
}

}  // namespace kelvarin::pyramid
