/*
 * Turns the command line into AutomationArgs, stopping at the first error, and appends trace lines
 * to a file under a lock.
 */
#include "automation.h"

namespace kelvarin {

Result<AutomationArgs> parse_automation_args(int argc, char** argv) {
  AutomationArgs parsed;
  for (int i = 1; i < argc; ++i) {
    const std::string_view arg = argv[i];
    // Taking a value advances the loop's own i, so the value is not parsed again as an argument.
    auto value = [&]() -> std::optional<std::filesystem::path> {
      if (i + 1 >= argc) return std::nullopt;
      return std::filesystem::path(argv[++i]);
    };
    if (arg == "--automation") {
      parsed.automation = true;
    } else if (arg == "--data-dir" || arg == "--trace-file") {
      auto path = value();
      if (!path) {
        return Error{"missing value for " + std::string(arg)};
      }
      (arg == "--data-dir" ? parsed.data_dir : parsed.trace_file) = std::move(path);
    } else if (i == argc - 1 && !arg.starts_with("--")) {
      parsed.link = std::string(arg);
    } else {
      return Error{"unknown option " + std::string(arg)};
    }
  }
  return parsed;
}

Trace::Trace(const std::filesystem::path& file) : out_(file, std::ios::app) {}

void Trace::line(std::string_view text) {
  std::lock_guard lock(mutex_);
  out_ << text << '\n';
  // Flushed under the lock, so a test can read the line once this returns.
  out_.flush();
}

}  // namespace kelvarin
