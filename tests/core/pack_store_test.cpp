#include "core/pack_store.h"

#include <gtest/gtest.h>

#include <functional>
#include <vector>

#include "core/app_state.h"
#include "core/asset_scheme.h"
#include "core/open_beneath.h"
#include "core/read_pack_json.h"
#include "test_support.h"
#include "result_text.h"

namespace kelvarin {
namespace {

using testing::TempDir;
using testing::write_file;

// Where the lookup found rel, if anywhere.
std::optional<std::filesystem::path> found_at(const AppState& state, std::string_view rel) {
  auto found = find_pack_file(state, rel);
  if (!found) return std::nullopt;
  return std::move(found->path);
}

// Listed in search order. The numeric value is also written into test files, so their content
// tells which root they came from.
enum Root { kData, kFiles, kInstall, kDev };

// Four pack roots under one temporary directory, laid out as a real installation would have them.
class PackRoots : public ::testing::Test {
 protected:
  // The roots exist before start-up, which resolves them.
  PackRoots() {
    // Creating data/files creates data as well, so all four roots exist.
    for (const char* root : {"data/files", "install", "dev"}) std::filesystem::create_directories(tmp / root);
    state = make_app_state(tmp / "data", tmp / "install", tmp / "dev");
  }
  std::filesystem::path root(Root r) const {
    switch (r) {
      case kData:
        return tmp / "data";
      case kFiles:
        return tmp / "data/files";
      case kInstall:
        return tmp / "install";
      case kDev:
        return tmp / "dev";
    }
    // Reached only by a value outside the enum; each case above returns.
    return {};
  }
  // Joined literally, as the store joins, so names holding "\" or ":" land where the store would look.
  std::filesystem::path at(Root r, std::string_view rel) const {
    // The path operator "/" would drop the root when rel is absolute. Joining strings keeps the
    // root in front of whatever rel holds.
    return root(r).native() + "/" + std::string(rel);
  }

  // Declared before state and so destroyed after it, which keeps the directory object alive as
  // long as the state whose roots lie below it.
  TempDir tmp;
  std::unique_ptr<AppState> state;
};

// data_dir/files made while Kelvarin runs (a player copying packs in) is searched from then on.
TEST(PackRootsLate, ARootMadeAfterStartUpIsFound) {
  // Set up without the fixture, because the fixture creates the roots before the state is made,
  // and here they must be missing at that moment.
  TempDir tmp;
  const auto state = make_app_state(tmp / "data", tmp / "install", tmp / "dev");
  EXPECT_FALSE(found_at(*state, "pack30/data/index.enc"));
  write_file(tmp / "data/files/pack30/data/index.enc", "{}");
  EXPECT_EQ(found_at(*state, "pack30/data/index.enc"), tmp / "data/files/pack30/data/index.enc");
}

// A pack folder, or a whole root, that is a link (packs kept on another disk) made, repointed and removed
// while Kelvarin runs, on both ways of opening below a root: every lookup, through both entry points, sees
// the link as it is at that moment.
TEST(PackRootsLinks, ALinkIsSeenAsItIsNowThroughItsWholeLife) {
  TempDir tmp;
  namespace fs = std::filesystem;
  for (const char* disk : {"disk-a", "disk-b", "disk-c"}) {
    write_file(tmp / disk / "pack60/data/index.enc", std::string("\"") + disk + "\"");
    write_file(tmp / disk / "dev/pack30/data/index.enc", std::string("\"dev on ") + disk + "\"");
  }
  fs::create_directories(tmp / "install");
  const auto state = make_app_state(tmp / "data", tmp / "install", tmp / "dev");

  // What both entry points serve for rel: the text, or "not found" when both find nothing.
  const auto served = [&state](const std::string& rel, const std::string& pack) -> std::string {
    const Result<std::string> doc = read_pack_json(*state, pack, rel);
    const Response r = asset_worker_stage(*state, asset_request_stage(*state, "/" + rel, std::nullopt));
    if (!doc.ok()) {
      EXPECT_EQ(r.status, 404) << rel;
      return text_of(doc).starts_with("未找到文件: ") ? "not found" : text_of(doc);
    }
    EXPECT_EQ(r.status, 200) << rel;
    EXPECT_EQ(r.body.view(), text_of(doc)) << rel;
    return text_of(doc);
  };
  // Replaces a link in one step, as `ln -sfn` does.
  const auto repoint = [&tmp](const fs::path& link, const fs::path& target) {
    fs::create_symlink(target, tmp / "new-link");
    fs::rename(tmp / "new-link", link);
  };
  struct Step {
    std::function<void()> change;
    const char* pack60;  // what pack60/data/index.enc serves then
    const char* dev;     // what the dev root's pack30/data/index.enc serves then
    const char* what;
  };
  const fs::path pack_link = tmp / "data/pack60";
  const fs::path dev_link = tmp / "dev";
  const Step life[] = {
      {[] {}, "not found", "not found", "absent"},
      {[&] {
         fs::create_symlink(tmp / "disk-a/pack60", pack_link);
         fs::create_symlink(tmp / "disk-a/dev", dev_link);
       },
       "\"disk-a\"", "\"dev on disk-a\"", "linked"},
      {[&] {
         repoint(pack_link, tmp / "disk-b/pack60");
         repoint(dev_link, tmp / "disk-b/dev");
       },
       "\"disk-b\"", "\"dev on disk-b\"", "repointed in one step"},
      {[&] {
         fs::remove(pack_link);
         fs::create_symlink("../disk-c/pack60", pack_link);
         fs::remove(dev_link);
         fs::create_symlink("disk-c/dev", dev_link);
       },
       "\"disk-c\"", "\"dev on disk-c\"", "removed and made again, relative"},
      {[&] {
         fs::rename(tmp / "disk-c/pack60", tmp / "disk-c/pack60-old");
         write_file(tmp / "disk-c/pack60/data/index.enc", "\"new folder on disk-c\"");
         fs::rename(tmp / "disk-c/dev", tmp / "disk-c/dev-old");
         write_file(tmp / "disk-c/dev/pack30/data/index.enc", "\"new dev on disk-c\"");
       },
       "\"new folder on disk-c\"", "\"new dev on disk-c\"", "the folder behind the link replaced"},
      {[&] {
         fs::remove(pack_link);
         fs::remove(dev_link);
       },
       "not found", "not found", "removed"},
      {[&] {
         fs::create_directories(pack_link);
         write_file(pack_link / "data/index.enc", "\"a folder of its own\"");
       },
       "\"a folder of its own\"", "not found", "a real folder in the link's place"},
  };
  for (const bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "portable walk" : "openat2");
    force_portable_beneath_walk(walk);
    for (const Step& step : life) {
      step.change();
      EXPECT_EQ(served("pack60/data/index.enc", "60"), step.pack60) << step.what;
      EXPECT_EQ(served("pack30/data/index.enc", "30"), step.dev) << step.what;
    }
    fs::remove_all(pack_link);
    for (const char* disk : {"disk-c/pack60", "disk-c/dev"}) {
      fs::remove_all(tmp / disk);
      fs::rename(tmp / (std::string(disk) + "-old"), tmp / disk);
    }
  }
  force_portable_beneath_walk(false);
}

TEST_F(PackRoots, FirstRootHoldingThePathWins) {
  struct Case {
    std::vector<Root> holders;
    Root expected;
  };
  const Case cases[] = {
      {{kData, kFiles, kInstall, kDev}, kData},
      {{kFiles, kInstall, kDev}, kFiles},
      {{kInstall, kDev}, kInstall},
      {{kDev}, kDev},
      {{kData, kDev}, kData},
      {{kFiles, kInstall}, kFiles},
  };
  int n = 0;
  for (const auto& c : cases) {
    // Each case gets its own file name, so files left by earlier cases cannot answer for it.
    const std::string rel = "pack30/data/case" + std::to_string(n++) + ".enc";
    // The quotes make the body a valid JSON string, such as "root 2" for the install root, so
    // read_pack_json can be checked on the same file.
    for (const Root r : c.holders) write_file(at(r, rel), "\"root " + std::to_string(r) + "\"");
    EXPECT_EQ(found_at(*state, rel), at(c.expected, rel)) << rel;
    const Result<std::string> result = read_pack_json(*state, "30", rel);
    EXPECT_TRUE(result.ok());
    EXPECT_EQ(text_of(result), "\"root " + std::to_string(c.expected) + "\"") << rel;
  }
}

// The data directory exists and holds pack60, but that does not tie pack30 to it: the search
// starts again from the first root for each file.
TEST_F(PackRoots, EachFileIsLookedUpOnItsOwn) {
  write_file(at(kInstall, "pack30/data/index.enc"), "{\"pack\":30}");
  write_file(at(kData, "pack60/data/index.enc"), "{\"pack\":60}");
  EXPECT_EQ(text_of(read_pack_json(*state, "30", "pack30/data/index.enc")), "{\"pack\":30}");
  EXPECT_EQ(text_of(read_pack_json(*state, "60", "pack60/data/index.enc")), "{\"pack\":60}");
}

// A directory in an earlier root counts as a match, so the regular file of the same name in the
// install root is never reached.
TEST_F(PackRoots, ADirectoryEndsTheSearch) {
  std::filesystem::create_directories(at(kFiles, "pack30/data/b_1.enc"));
  write_file(at(kInstall, "pack30/data/b_1.enc"), "{}");
  EXPECT_EQ(found_at(*state, "pack30/data/b_1.enc"), at(kFiles, "pack30/data/b_1.enc"));
  // The empty path names the first root itself.
  EXPECT_EQ(found_at(*state, ""), at(kData, ""));
}

// The size comes from the file opened, never from whatever the name leads to now.
TEST_F(PackRoots, TheSizeIsTheOpenedFilesOwn) {
  write_file(at(kData, "pack30/data/index.enc"), "{\"pack\":30}");
  const auto found = find_pack_file(*state, "pack30/data/index.enc");
  ASSERT_TRUE(found);
  std::filesystem::remove(found->path);
  write_file(found->path, "a longer file under the same name");
  const auto size = size_of(*found);
  ASSERT_TRUE(size);
  EXPECT_EQ(size.value(), 11u);
  std::filesystem::create_directories(at(kData, "pack30/img"));
  const auto directory = find_pack_file(*state, "pack30/img");
  ASSERT_TRUE(directory);
  const auto directory_size = size_of(*directory);
  ASSERT_FALSE(directory_size);
  EXPECT_EQ(directory_size.code(), std::error_code(EISDIR, std::system_category()));
}

TEST_F(PackRoots, ExistenceIsTestedOnEveryCall) {
  const std::string rel = "pack60/data/b_250.enc";
  EXPECT_EQ(found_at(*state, rel), std::nullopt);
  write_file(at(kDev, rel), "[]");
  EXPECT_EQ(found_at(*state, rel), at(kDev, rel));
  // The data directory comes before the development one, so this newer file must take over at
  // once. Remembering the earlier hit, or the miss before it, would fail this test.
  write_file(at(kData, rel), "[]");
  EXPECT_EQ(found_at(*state, rel), at(kData, rel));
  std::filesystem::remove(at(kData, rel));
  std::filesystem::remove(at(kDev, rel));
  EXPECT_EQ(found_at(*state, rel), std::nullopt);
}

// Each invalid path has a real file at the place it would reach if it were accepted.
TEST_F(PackRoots, InvalidPathsNameNoFileWhateverExistsThere) {
  // Placed beside the roots, where "../outside.enc" would lead from the data directory.
  write_file(tmp / "outside.enc", "outside");
  write_file(at(kData, "x.enc"), "x");
  write_file(at(kData, "pack30/data/index.enc"), "{}");
  struct Case {
    std::string rel;
    std::string why;
  };
  // The last row passes its length, 5 + 1 + 4 + 11 = 21, since the literal would otherwise end at
  // the NUL and become the valid name "x.enc".
  const Case cases[] = {
      {"/x.enc", "leading slash (root//x.enc is root/x.enc)"},
      {(tmp / "outside.enc").string(), "absolute path"},
      {"\\x.enc", "leading backslash"},
      {"C:x.enc", "drive letter"},
      {"c:\\x.enc", "drive letter with backslash"},
      {"\\\\?\\x.enc", "device prefix"},
      {"\\\\.\\x.enc", "device prefix"},
      {"../outside.enc", ".. first"},
      {"pack30/../x.enc", ".. in the middle"},
      {"pack30/data/..", ".. last"},
      {"pack30\\..\\x.enc", ".. between backslashes"},
      {"..", ".. alone"},
      {std::string("x.enc\0/../outside.enc", 21), "NUL inside"},
  };
  for (const auto& c : cases) {
    // Names with "\" or ":" are ordinary file names here: give the literal name a file too.
    if (c.rel.find_first_of(std::string_view("/\0", 2)) == std::string::npos && c.rel != "..") {
      // With a real file under the literal name, an empty lookup shows that the path was refused,
      // not merely that nothing was there.
      write_file(at(kData, c.rel), "literal");
    }
    // The check and the lookup are tested side by side, so a lookup that skipped the check would
    // show.
    EXPECT_FALSE(is_valid_pack_rel_path(c.rel)) << c.why;
    EXPECT_EQ(found_at(*state, c.rel), std::nullopt) << c.why;
  }
}

// These come close to the refused forms. Only a component that is exactly ".." is refused, so
// "..x" and "x.." pass, and a colon matters only after a single leading letter, so "ab:c", "1:x"
// and "pack30/a:b" pass.
TEST(PackRelPath, AcceptsRelativePathsThatStayBelowTheRoot) {
  for (const std::string_view rel :
       {"pack30/data/index.enc", "", "a", "pack30/./data", "pack30/..x/y", "x../y", "pack30/a%20b.png",
        "pack30\\data\\index.enc", "ab:c", "1:x", "pack30/a:b", "pack30//data"}) {
    EXPECT_TRUE(is_valid_pack_rel_path(rel)) << rel;
  }
}

TEST(MakeAppState, AppliesFallbacksAndCreatesTheDataDirectory) {
  TempDir tmp;
  const auto state = make_app_state(tmp / "a/b/data", std::nullopt, tmp / "dev");
  EXPECT_TRUE(std::filesystem::is_directory(tmp / "a/b/data"));
  EXPECT_EQ(state->install_dir, "../../kelvarin-app/www-packed");
  EXPECT_EQ(state->dev_dir, tmp / "dev");
  EXPECT_FALSE(std::filesystem::exists(tmp / "dev"));  // used as given, never created
  EXPECT_FALSE(state->bgm_cache.entry);

  // With no data directory given, the current directory is used.
  EXPECT_EQ(make_app_state(std::nullopt, tmp / "i", tmp / "d")->data_dir, ".");
}

TEST(MakeAppState, IgnoresADataDirectoryThatCannotBeCreated) {
  TempDir tmp;
  // A regular file stands where a parent directory would be needed, so creating file/data must
  // fail. The state is still made with the path as given, and lookups simply find nothing.
  write_file(tmp / "file", "");
  const auto state = make_app_state(tmp / "file/data", tmp / "install", tmp / "dev");
  EXPECT_EQ(state->data_dir, tmp / "file/data");
  EXPECT_EQ(found_at(*state, "pack30/data/index.enc"), std::nullopt);
}

}  // namespace
}  // namespace kelvarin
