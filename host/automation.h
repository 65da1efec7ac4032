// The automation build (kelvarin-automation) is driven by WebKitWebDriver for the end-to-end tests. Its
// command line is its options, then optionally a link to start on, as the normal program's is.
#pragma once

#include <filesystem>
#include <fstream>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace kelvarin {

struct AutomationArgs {
  bool automation = false;                          // --automation: accept a WebDriver session
  std::optional<std::filesystem::path> data_dir;    // --data-dir DIR: instead of the XDG data directory
  std::optional<std::filesystem::path> trace_file;  // --trace-file FILE: one line per answered request
  std::optional<std::string> link;                  // the last argument, when not an option: a link to start on
};

// Fails for an unknown option, a missing value, or an argument other than the last that is no option.
Result<AutomationArgs> parse_automation_args(int argc, char** argv);

// Lines such as "qzasset 200 pack30/img/a.png -", "media 206 pack30/bgm/m1.enc bytes=0-" and
// "bridge read_pack_json ok", so a test can see what the host answered. Safe from any thread.
class Trace {
 public:
  explicit Trace(const std::filesystem::path& file);
  void line(std::string_view text);

 private:
  std::mutex mutex_;
  std::ofstream out_;
};

}  // namespace kelvarin
