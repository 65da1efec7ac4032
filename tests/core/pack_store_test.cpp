/*
 * Checks how pack files are found and read across four roots, searched in the order data
 * directory, its "files" subdirectory, install directory, development directory. The tests put
 * real files into a temporary directory, build an AppState over it with make_app_state, and then
 * ask find_pack_file or read_pack_json for a relative path. They cover which root wins, that
 * nothing is remembered between lookups, that the size belongs to the opened file, and which paths
 * are refused before any root is searched. The last tests cover the fallbacks of make_app_state
 * itself.
 */
#include "pack_store.h"

#include <gtest/gtest.h>

#include <vector>

#include "app_state.h"
#include "read_pack_json.h"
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
  // Removing the name leaves the already opened file intact. The replacement has 33 bytes, so a
  // size of 11, the length of the first content, can only come from the open file.
  std::filesystem::remove(found->path);
  write_file(found->path, "a longer file under the same name");
  std::uint64_t size = 0;
  // size_of returns an error code, which is false on success, and hands the size back through its
  // second argument.
  EXPECT_FALSE(size_of(*found, size));
  EXPECT_EQ(size, 11u);
  std::filesystem::create_directories(at(kData, "pack30/img"));
  const auto directory = find_pack_file(*state, "pack30/img");
  ASSERT_TRUE(directory);
  // Finding a directory succeeds; the error appears only when its size is asked for.
  EXPECT_EQ(size_of(*directory, size), std::error_code(EISDIR, std::system_category()));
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
