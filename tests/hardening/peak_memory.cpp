/*
 * Reads the current process's memory figures out of Linux procfs: both getters look up one named
 * line of the status text through a shared helper, and the reset writes to a second procfs file.
 */
#include "peak_memory.h"

#include <fstream>
#include <sstream>
#include <string>

namespace kelvarin::hardening {

namespace {

std::optional<std::uint64_t> status_field_kib(const std::string& name) {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind(name + ":", 0) != 0) continue;
    std::istringstream fields(line.substr(name.size() + 1));
    std::uint64_t kib = 0;
    // The kernel prints these fields in kB, so 2048 is returned as 2097152 bytes.
    if (fields >> kib) return kib * 1024;
  }
  return std::nullopt;
}

}  // namespace

std::optional<std::uint64_t> peak_resident_bytes() { return status_field_kib("VmHWM"); }
std::optional<std::uint64_t> virtual_size_bytes() { return status_field_kib("VmSize"); }

bool reset_peak_resident() {
  // NOTE: Linux proc(5), /proc/pid/clear_refs: writing "5" resets the peak resident set size.
  std::ofstream clear("/proc/self/clear_refs");
  clear << "5";
  // Closing flushes the buffered "5", so a refused write shows in the stream state tested next.
  clear.close();
  return static_cast<bool>(clear);
}

}  // namespace kelvarin::hardening
