// The pack-relative path check and the lookup built on it: an accepted path never leaves its root.
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include "core/app_state.h"
#include "fuzz_check.h"
#include "core/pack_store.h"

namespace fs = std::filesystem;

namespace {

bool is_separator(char c) { return c == '/' || c == '\\'; }

// The rule as stated for pack-relative paths: relative, no drive letter or device prefix, no ".."
// component with either separator, and no NUL (which would cut the name short at the system call).
bool reference_valid(std::string_view rel) {
  if (!rel.empty() && is_separator(rel.front())) return false;
  if (rel.size() >= 2 && rel[1] == ':' && ((rel[0] | 0x20) >= 'a' && (rel[0] | 0x20) <= 'z')) return false;
  if (rel.find('\0') != std::string_view::npos) return false;
  std::string component;
  for (std::size_t i = 0; i <= rel.size(); ++i) {
    if (i == rel.size() || is_separator(rel[i])) {
      if (component == "..") return false;
      component.clear();
    } else {
      component += rel[i];
    }
  }
  return true;
}

// Joins as a platform that takes both separators would, then normalises lexically: the result must stay
// at or below the root.
bool stays_under(const fs::path& root, std::string_view rel) {
  std::string joined = root.native() + "/" + std::string(rel);
  for (char& c : joined) {
    if (c == '\\') c = '/';
  }
  const fs::path inside = fs::path(joined).lexically_normal().lexically_relative(root.lexically_normal());
  return !inside.empty() && *inside.begin() != "..";
}

// A small tree of pack roots beside a secret file that no lookup may reach.
struct Tree {
  fs::path top;
  fs::path secret;
  std::unique_ptr<kelvarin::AppState> state;

  Tree() {
    std::string pattern = (fs::temp_directory_path() / "kelvarin-fuzz-XXXXXX").string();
    FUZZ_CHECK(::mkdtemp(pattern.data()) != nullptr, "mkdtemp failed");
    top = pattern;
    secret = top / "secret";
    std::ofstream(secret) << "secret";
    for (const char* dir :
         {"data/files/pack30/data", "data/pack30/bgm", "install/pack60/data", "dev/pack60/img"}) {
      fs::create_directories(top / dir);
    }
    for (const char* file :
         {"data/pack30/data/index.enc", "data/files/pack30/data/b_1.enc", "install/pack60/data/index.enc",
          "dev/pack60/img/a.png", "data/pack30/bgm/m.enc"}) {
      std::ofstream(top / file) << "x";
    }
    state = kelvarin::make_app_state(top / "data", top / "install", top / "dev");
  }
  ~Tree() {
    std::error_code ignored;
    fs::remove_all(top, ignored);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const Tree tree;
  const std::string_view rel(reinterpret_cast<const char*>(data), size);
  const kelvarin::AppState& state = *tree.state;
  const fs::path roots[] = {state.data_dir, state.data_dir / "files", state.install_dir, state.dev_dir};

  const bool valid = kelvarin::is_valid_pack_rel_path(rel);
  FUZZ_CHECK(valid == reference_valid(rel), "path of %zu bytes: check says %d, rule says %d", size, valid,
             !valid);
  if (valid) {
    for (const fs::path& root : roots) {
      FUZZ_CHECK(stays_under(root, rel), "accepted path of %zu bytes leaves %s", size, root.c_str());
    }
  }

  const auto found = kelvarin::find_pack_file(state, rel);
  if (!found) return 0;
  FUZZ_CHECK(valid, "a rejected path of %zu bytes was found at %s", size, found->path.c_str());
  bool is_candidate = false;
  for (const fs::path& root : roots)
    is_candidate |= found->path.native() == root.native() + "/" + std::string(rel);
  FUZZ_CHECK(is_candidate, "found %s, which is no root joined with the path", found->path.c_str());
  std::error_code ignored;
  FUZZ_CHECK(!fs::equivalent(found->path, tree.secret, ignored), "the lookup reached the secret file");
  return 0;
}
