// The process's memory figures from /proc/self/status, and a reset of its peak resident size.
#pragma once

#include <cstdint>
#include <optional>

namespace kelvarin::hardening {

// Resident-set high-water mark (VmHWM) and virtual size (VmSize), in bytes.
std::optional<std::uint64_t> peak_resident_bytes();
std::optional<std::uint64_t> virtual_size_bytes();

// Sets the high-water mark back to the current resident size; false where the kernel refuses.
bool reset_peak_resident();

}  // namespace kelvarin::hardening
