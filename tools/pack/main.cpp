// kelvarin-pack: makes the demo world and checks pack directories.
#include <charconv>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <iostream>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "check/check_pack.h"
#include "cli/progress.h"
#include "cli/usage_error.h"
#include "world/world_cli.h"
#include "world_model.h"
#include "write_pack.h"

namespace fs = std::filesystem;
using namespace kelvarin::pack;

namespace {

#ifndef KELVARIN_VERSION
// Used when the build defines no version. It must be a string literal, because main() joins it to
// the text before it at compile time.
#define KELVARIN_VERSION "unknown"
#endif

constexpr const char* kUsage =
    "usage: kelvarin-pack demo OUT_DIR [--maps N] [--seed S] [--force]\n"
    "       kelvarin-pack check DIR\n"
    "       kelvarin-pack search DIR QUERY [--limit N] [--json]\n"
    "       kelvarin-pack route DIR FROM TO [--json]\n"
    "       kelvarin-pack --help | --version\n"
    "\n"
    "demo   writes the demo world (OUT_DIR/pack30, OUT_DIR/pack60); the same seed gives the same bytes. It\n"
    "       replaces an earlier demo world only while its files are as written, or with --force\n"
    "check  validates the packs under a pack root; exit 0 clean, 1 problems found, 2 not a pack root\n"
    "search finds maps, NPCs, monsters, items and dungeons of both packs, as the host's world search does\n"
    "route  the way from map FROM to map TO through gates that open; exit 1 when there is none\n"
    "\n"
    "Progress is shown on standard error when it is a terminal. See kelvarin-pack(1).\n";

// The whole argument must be a number that fits T: "12x", "+5", an empty string and an overflowing
// value give nothing.
template <typename T>
std::optional<T> parse_number(std::string_view text) {
  T value{};
  auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), value);
  if (ec != std::errc{} || end != text.data() + text.size()) return std::nullopt;
  return value;
}

// Only a directory that an earlier run made (it carries the marker) is replaced, and only when every file in
// its packs is still as that run wrote it; --force replaces changed and added files too. Anything else is
// left alone.
bool prepare_output(const fs::path& out, bool force) {
  std::error_code ec;
  bool ours = fs::exists(out / kDemoMarker, ec);
  bool packs = false;
  // symlink_status counts a dangling link as present too, so it is not overlooked.
  for (const char* pack : {"pack30", "pack60"})
    packs = packs || fs::exists(fs::symlink_status(out / pack, ec));
  // Comes before the test of force, so --force does not override it: without the marker, existing
  // packs stay.
  if (packs && !ours) {
    std::cerr << "kelvarin-pack: " << out.string()
              << " holds pack30/ or pack60/ not made by kelvarin-pack demo; remove them first\n";
    return false;
  }
  if (packs && !force) {
    // The manifest is read here, before a new run starts the marker afresh. When it holds no
    // manifest, foreign_files falls back on comparing file times with the marker's.
    const std::vector<ForeignFile> foreign = foreign_files(out, read_manifest(out / kDemoMarker));
    if (!foreign.empty()) {
      constexpr std::size_t kNamed = 20;
      std::cerr << "kelvarin-pack: " << out.string() << " holds " << foreign.size()
                << (foreign.size() == 1 ? " file" : " files")
                << " that kelvarin-pack demo did not write as they are now; nothing was replaced:\n";
      // With 25 foreign files, 20 are named and the line after the loop says "... and 5 more".
      for (std::size_t k = 0; k < foreign.size() && k < kNamed; ++k) {
        std::cerr << "  " << foreign[k].rel << " (" << foreign[k].why << ")\n";
      }
      if (foreign.size() > kNamed) std::cerr << "  ... and " << (foreign.size() - kNamed) << " more\n";
      std::cerr << "kelvarin-pack: move them away, or run again with --force to replace them\n";
      return false;
    }
  }
  for (const char* pack : {"pack30", "pack60"}) {
    // A pack that does not exist is no error, and a link is removed without touching its target.
    // The marker stays, so a run stopped after this point still finds the folder marked as its
    // own.
    fs::remove_all(out / pack, ec);
    if (ec) {
      std::cerr << "kelvarin-pack: cannot remove " << (out / pack).string() << ": " << ec.message() << "\n";
      return false;
    }
  }
  fs::create_directories(out, ec);
  if (ec) {
    std::cerr << "kelvarin-pack: cannot create " << out.string() << ": " << ec.message() << "\n";
    return false;
  }
  return true;
}

// Returns 2 for bad arguments, 1 when the output is refused or writing fails, and 0 on success.
// When an option is repeated, the last value counts.
int run_demo(int argc, char** argv) {
  if (argc < 3) return usage_error("demo needs OUT_DIR, the folder to write the world into");
  WorldOptions options;
  fs::path out = argv[2];
  // Keeps `demo --force` from creating a folder named --force.
  if (std::string_view(argv[2]).starts_with("-")) {
    return usage_error("demo: OUT_DIR comes first, before " + std::string(argv[2]));
  }
  bool force = false;
  for (int k = 3; k < argc; ++k) {
    std::string_view arg = argv[k];
    if (arg == "--force") {
      force = true;
    } else if ((arg == "--maps" || arg == "--seed") && k + 1 < argc) {
      // Steps over the value, so the loop does not read it as an option of its own.
      std::string_view value = argv[++k];
      if (arg == "--maps") {
        auto n = parse_number<int>(value);
        if (!n || *n < 1 || *n > kMaxMapCount) {
          return usage_error("demo: --maps takes a number from 1 to " + std::to_string(kMaxMapCount));
        }
        options.maps = *n;
      } else {
        // from_chars accepts no minus sign for an unsigned type, so "-1" is refused rather than
        // wrapped to a huge seed.
        auto s = parse_number<std::uint64_t>(value);
        if (!s) {
          return usage_error("demo: --seed takes a non-negative integer");
        }
        options.seed = *s;
      }
    } else if (arg == "--maps" || arg == "--seed") {
      // Reached when the option is the last argument, since the branch above needs one more after
      // it.
      return usage_error("demo: " + std::string(arg) + " needs a value");
    } else {
      return usage_error("demo: unknown argument " + std::string(arg));
    }
  }
  // Runs after the whole command line has been accepted, because it deletes the old packs: a
  // mistyped option must not cost the user a world.
  if (!prepare_output(out, force)) return 1;
  // Started before build_world, so the time shown covers building the world as well as writing it.
  auto start = std::chrono::steady_clock::now();
  try {
    World world = build_world(options);
    Progress progress("kelvarin-pack demo: writing files");
    write_world(world, out, {}, progress.callback());
    // Clears the progress line first; otherwise the summary would start in the middle of it on a
    // terminal.
    progress.finish();
    double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    // index[0] belongs to pack30 and index[1] to pack60; the first number is their sum.
    std::printf("kelvarin-pack: wrote %zu maps (pack30 %zu, pack60 %zu) and %zu pictures to %s in %.1f s\n",
                world.index[0].size() + world.index[1].size(), world.index[0].size(), world.index[1].size(),
                world.pictures.size(), out.string().c_str(), seconds);
  } catch (const std::exception& e) {
    std::cerr << "kelvarin-pack: " << e.what() << "\n";
    return 1;
  }
  return 0;
}

int run_check(int argc, char** argv) {
  if (argc < 3) return usage_error("check needs DIR, the pack root to check");
  if (argc > 3) return usage_error("check takes only DIR; unexpected argument " + std::string(argv[3]));
  Progress progress("kelvarin-pack check: reading documents");
  CheckReport report = check_pack_root(argv[2], progress.callback());
  progress.finish();
  // The value from print_report becomes the exit status of the program, which scripts rely on as
  // the usage text gives it.
  return print_report(report, std::cout);
}

}  // namespace

int main(int argc, char** argv) {
  // "--help" anywhere asks for help: `demo --help` must never take it for the folder to write a world into.
  for (int k = 1; k < argc; ++k) {
    // The scan covers option values as well, so `demo out --seed -h` prints the usage and writes
    // nothing.
    if (std::string_view(argv[k]) == "--help" || std::string_view(argv[k]) == "-h") {
      std::cout << kUsage;
      return 0;
    }
  }
  // Accepted just on its own; with further arguments, --version ends up as an unknown subcommand.
  if (argc == 2 && std::string_view(argv[1]) == "--version") {
    std::cout << "kelvarin-pack " KELVARIN_VERSION "\n";
    return 0;
  }
  // The subcommands get the full argument list, so their first operand is argv[2].
  if (argc >= 2 && std::string_view(argv[1]) == "demo") return run_demo(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "check") return run_check(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "search") return run_world_search(argc, argv);
  if (argc >= 2 && std::string_view(argv[1]) == "route") return run_world_route(argc, argv);
  // Must come before the last return, which builds a string from argv[1]; without arguments that
  // pointer is null.
  if (argc < 2) return usage_error("no subcommand given (demo, check, search or route)");
  return usage_error("unknown subcommand '" + std::string(argv[1]) + "' (demo, check, search or route)");
}
