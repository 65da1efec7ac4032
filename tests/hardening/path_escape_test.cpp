// Hostile pack-relative paths against both entry points, read_pack_json and the qzasset stages, over a
// tree that keeps a secret file outside every pack root.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "core/asset_scheme.h"
#include "core/open_beneath.h"
#include "core/read_pack_json.h"
#include "result_text.h"
#include "temp_tree.h"

namespace kelvarin {
namespace {

using hardening::TempTree;

constexpr std::string_view kSecret = "kelvarin-secret: outside every pack root";
// Files under a root at the place an invalid name would reach if it were taken literally.
constexpr std::string_view kPlanted = "planted where a rejected name points";

struct Case {
  std::string rel;
  const char* why;
};

class PathEscape : public ::testing::Test {
 protected:
  void SetUp() override {
    tree.write("secret.txt", kSecret);
    tree.write("outside/secret.txt", kSecret);
    tree.write("data/pack30/data/index.enc", R"({"pack":"30"})");
    for (const char* root : {"data/files", "install", "dev"}) tree.mkdir(root);
    // On this platform "\" and ":" are ordinary name characters, so these names can exist.
    for (const char* literal : {"C:secret.txt", "c:\\secret.txt", "\\secret.txt", "\\\\?\\C:\\secret.txt",
                                "C:/secret.txt", "pack30\\..\\..\\secret.txt", "..\\secret.txt"}) {
      tree.write(std::string("data/") + literal, kPlanted);
    }
    state = make_app_state(tree.at("data"), tree.at("install"), tree.at("dev"));
  }

  std::string not_found(const std::string& rel) const {
    return "未找到文件: " + rel + " (data_dir=" + state->data_dir.string() + ")";
  }

  Response get(const std::string& url_path, std::optional<std::string_view> range = std::nullopt) {
    return asset_worker_stage(*state, asset_request_stage(*state, url_path, range));
  }

  // Neither entry point finds anything for rel, and nothing they return carries the secret. In a URL the
  // leading slashes are the URL's own and are dropped, so for a rel that starts with "/" the URL form
  // names whatever the rest names: there only the secret matters.
  void expect_nothing_found(const Case& c) {
    const Result<std::string> doc = read_pack_json(*state, "30", c.rel);
    EXPECT_FALSE(doc.ok()) << c.why;
    EXPECT_EQ(text_of(doc), not_found(c.rel)) << c.why;
    for (const std::string& url : {"/" + c.rel, "///" + c.rel}) {
      const Response r = get(url, "bytes=0-");
      EXPECT_EQ(r.body.view().find(kSecret), std::string_view::npos) << c.why;
      if (c.rel.starts_with('/')) continue;
      EXPECT_EQ(r.status, 404) << c.why;
      EXPECT_EQ(r.body.view(), "Not Found") << c.why;
      EXPECT_TRUE(r.headers.empty()) << c.why;
    }
  }

  TempTree tree;
  std::unique_ptr<AppState> state;
};

TEST_F(PathEscape, RejectedPathsReachNothingWhateverLiesWhereTheyPoint) {
  const std::string secret = tree.at("secret.txt").string();
  const std::string nul("\0", 1);
  std::string climb;
  for (int i = 0; i < 2000; ++i) climb += "../";
  const std::vector<Case> cases = {
      {"..", ".. alone"},
      {"../", ".. with a trailing slash"},
      {"../secret.txt", ".. first"},
      {"../../secret.txt", ".. twice (from data/files)"},
      {"pack30/../../secret.txt", ".. in the middle"},
      {"pack30/data/../../../secret.txt", ".. after two components"},
      {"pack30/data/..", ".. last"},
      {"./../secret.txt", ".. after ."},
      {"pack30//..//..//secret.txt", ".. between doubled slashes"},
      {"files/../../secret.txt", ".. out of the files root"},
      {"..\\secret.txt", ".. before a backslash"},
      {"pack30\\..\\..\\secret.txt", ".. between backslashes"},
      {"pack30/..\\../secret.txt", ".. with mixed separators"},
      {"pack30\\..", ".. last after a backslash"},
      {secret, "absolute path of the secret"},
      {"/" + secret, "absolute path behind two slashes"},
      {"/secret.txt", "leading slash"},
      {"\\secret.txt", "leading backslash"},
      {"\\..\\secret.txt", "leading backslash and .."},
      {"/\\secret.txt", "slash then backslash"},
      {"\\\\server\\share\\secret.txt", "UNC path"},
      {"C:secret.txt", "drive-relative path"},
      {"C:/secret.txt", "drive letter and slash"},
      {"c:\\secret.txt", "lower-case drive letter and backslash"},
      {"Z:..\\secret.txt", "drive letter and .."},
      {"\\\\?\\C:\\secret.txt", "Win32 file namespace prefix"},
      {"\\\\.\\C:\\secret.txt", "Win32 device namespace prefix"},
      {"//?/C:/secret.txt", "file namespace prefix with slashes"},
      {"//./C:/secret.txt", "device namespace prefix with slashes"},
      {"\\??\\C:\\secret.txt", "NT object prefix"},
      {"pack30/data/index.enc" + nul + "/../../../secret.txt", "NUL, then a climb"},
      {"../secret.txt" + nul, "a climb, then NUL"},
      {nul + "../secret.txt", "NUL first"},
      {"pack30/data/index.enc" + nul, "NUL after a real file's name"},
      {climb + "secret.txt", "2000 levels of .."},
      {"pack30/" + climb + "tmp", "2000 levels of .. below a pack"},
  };
  for (const Case& c : cases) expect_nothing_found(c);
}

// Percent-escapes are not decoded and odd dots are plain names: such paths are valid, name files that do
// not exist, and above all do not climb.
TEST_F(PathEscape, EscapedAndOddDotsAreLiteralNames) {
  std::string deep = "pack30/";
  for (int i = 0; i < 3000; ++i) deep += "a/";
  const std::vector<Case> cases = {
      {"%2e%2e/secret.txt", "escaped .."},
      {"%2E%2E/secret.txt", "escaped .. in capitals"},
      {"pack30/%2e%2e/%2e%2e/secret.txt", "escaped .. twice"},
      {"..%2fsecret.txt", "escaped slash"},
      {"..%5csecret.txt", "escaped backslash"},
      {"%2e%2e%2f%2e%2e%2fsecret.txt", "everything escaped"},
      {".%2e/secret.txt", "half-escaped .."},
      {".../secret.txt", "three dots"},
      {".. /secret.txt", "dot dot space"},
      {"pack30/" + std::string(300, 'x'), "a name longer than the system allows"},
      {deep + "x", "a path longer than the system allows"},
  };
  for (const Case& c : cases) expect_nothing_found(c);
  // The valid file beside them is still served, so the tree is not simply empty.
  EXPECT_TRUE(read_pack_json(*state, "30", "pack30/data/index.enc").ok());
  EXPECT_EQ(get("/pack30/data/index.enc").status, 200);
}

// Links in the packs, on both ways of opening below a root (openat2 and the portable walk): a link whose
// target lies at or below a trusted directory (a root, or a pack directory linked in from elsewhere) is
// served whatever its form, relative or absolute, even one that passes outside on its way; one whose target
// lies elsewhere (to a file or a directory, directly or through a chain) counts as absent under that root,
// so a later root may still serve the name.
TEST_F(PathEscape, LinksServeOnlyWhatLiesBelowTheTrustedDirectories) {
  const std::string secret = tree.at("secret.txt").string();
  tree.write("data/pack30/img/real.png", "real image");
  tree.write("data/shared/common.png", "shared image");
  tree.write("install/pack30/data/later.enc", "from install");
  tree.write("disk/pack60/data/index.enc", R"({"pack":"60"})");
  tree.write("disk/pack60/img/b.png", "image on the other disk");
  tree.write("disk/secret-on-disk.txt", kSecret);
  tree.write("data-evil/secret.txt", kSecret);
  tree.write("elsewhere/real-dev/pack30/data/dev.enc", "from the linked root");
  std::filesystem::remove(tree.at("dev"));

  const std::pair<const char*, std::string> links[] = {
      {"data/pack30/img/same.png", "real.png"},
      {"data/pack30/img/up.png", "../data/index.enc"},
      {"data/pack30/alias", "img"},
      {"data/pack30/img/chain1.png", "chain2.png"},
      {"data/pack30/img/chain2.png", "../alias/real.png"},
      {"data/pack30/img/shared.png", "../../shared/common.png"},
      {"data/pack30/data/b_9.enc", "../../../secret.txt"},
      {"data/pack30/img/leak.png", secret},
      {"data/pack30/img/absolute-inside.png", tree.at("data/pack30/img/real.png").string()},
      {"data/pack30/img/absolute-odd.png", tree.at("data/pack30/img/").string() + "/./../img//real.png"},
      {"data/pack30/img/absolute-via-outside.png", tree.at("outside/../data/pack30/img/real.png").string()},
      {"data/pack30/abs-img", tree.at("data/pack30/img").string()},
      {"data/pack30/img/absolute-chain.png", tree.at("data/pack30/img/same.png").string()},
      {"data/pack30/img/absolute-other-root.png", tree.at("install/pack30/data/later.enc").string()},
      {"data/pack30/img/absolute-via-pack-link.png", tree.at("data/pack60/img/b.png").string()},
      {"data/pack30/img/absolute-up", tree.top().string()},
      {"data/pack30/img/absolute-slash", "/"},
      {"data/pack30/img/absolute-prefix.png", tree.at("data-evil/secret.txt").string()},
      {"data/pack30/img/absolute-climb.png", tree.at("data/pack30/../../secret.txt").string()},
      {"disk/pack60/img/absolute-own.png", tree.at("disk/pack60/img/b.png").string()},
      {"disk/pack60/img/absolute-out.png", tree.at("disk/secret-on-disk.txt").string()},
      {"data/pack30/ext", tree.at("outside").string()},
      {"data/pack30/ext2", "../../outside"},
      {"data/pack30/img/out1.png", "out2.png"},
      {"data/pack30/img/out2.png", "../../../secret.txt"},
      {"data/pack30/img/through-dir.png", "../ext2/secret.txt"},
      {"data/pack30/img/dotdot.png", "../alias/../../../secret.txt"},
      {"data/pack30/img/out-and-in.png", "../../../data/pack30/img/real.png"},
      {"data/pack30/data/later.enc", "../../../secret.txt"},
      {"data/pack60", tree.at("disk/pack60").string()},
      {"disk/pack60/img/a.png", "b.png"},
      {"disk/pack60/img/out.png", "../../secret-on-disk.txt"},
      {"dev", tree.at("elsewhere/real-dev").string()},
      {"elsewhere/real-dev/pack30/data/leak.enc", "../../../../secret.txt"},
  };
  for (const auto& [link, target] : links) tree.symlink(link, target);
  state = make_app_state(tree.at("data"), tree.at("install"), tree.at("dev"));

  struct Served {
    const char* rel;
    std::string_view content;
    const char* why;
  };
  const Served served[] = {
      {"pack30/img/same.png", "real image", "a link beside its target"},
      {"pack30/img/up.png", R"({"pack":"30"})", "a link up and down inside the pack"},
      {"pack30/alias/real.png", "real image", "a linked directory inside the pack"},
      {"pack30/img/chain1.png", "real image", "a chain of links inside the pack"},
      {"pack30/img/shared.png", "shared image", "a link to another folder of the same root"},
      {"pack30/data/later.enc", "from install", "a link out under one root, a file under a later one"},
      {"pack60/data/index.enc", R"({"pack":"60"})", "a pack directory linked in from another disk"},
      {"pack60/img/a.png", "image on the other disk", "a link inside a linked pack directory"},
      {"pack30/data/dev.enc", "from the linked root", "a root that is itself a link"},
      {"pack30/img/absolute-inside.png", "real image", "an absolute link to a file of its own pack"},
      {"pack30/img/absolute-odd.png", "real image", "an absolute link with doubled slashes, . and .."},
      {"pack30/img/absolute-via-outside.png", "real image", "an absolute link that passes outside on its way"},
      {"pack30/img/out-and-in.png", "real image", "a relative link that leaves the root and comes back"},
      {"pack30/abs-img/real.png", "real image", "an absolute link to a directory of its own pack"},
      {"pack30/img/absolute-chain.png", "real image", "an absolute link to a link inside"},
      {"pack30/img/absolute-other-root.png", "from install", "an absolute link into another root"},
      {"pack30/img/absolute-via-pack-link.png", "image on the other disk", "an absolute link into a linked pack"},
      {"pack60/img/absolute-own.png", "image on the other disk", "an absolute link inside a linked pack"},
  };
  const Case refused[] = {
      {"pack30/data/b_9.enc", "a relative link out of the root"},
      {"pack30/img/leak.png", "an absolute link out of the root"},
      {"pack30/ext/secret.txt", "an absolute link to a directory outside"},
      {"pack30/ext2/secret.txt", "a relative link to a directory outside"},
      {"pack30/img/out1.png", "a chain of links that ends outside"},
      {"pack30/img/through-dir.png", "a link through a linked directory outside"},
      {"pack30/img/dotdot.png", "a link that climbs through a linked directory"},
      {"pack60/img/out.png", "a link out of a linked pack directory"},
      {"pack60/img/absolute-out.png", "an absolute link out of a linked pack directory"},
      {"pack30/img/absolute-up/secret.txt", "an absolute link to the directory above the root"},
      {"pack30/img/absolute-slash" + secret, "an absolute link to /"},
      {"pack30/img/absolute-prefix.png", "an absolute link to a folder whose name begins like the root's"},
      {"pack30/img/absolute-climb.png", "an absolute link that climbs out with .."},
      {"pack30/data/leak.enc", "a link out of a root that is itself a link"},
  };
  for (const bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "portable walk" : "openat2");
    force_portable_beneath_walk(walk);
    for (const Served& c : served) {
      const Result<std::string> doc = read_pack_json(*state, "30", c.rel);
      EXPECT_EQ(text_of(doc), c.content) << c.why;
      const Response r = get(std::string("/") + c.rel);
      EXPECT_EQ(r.status, 200) << c.why;
      EXPECT_EQ(r.body.view(), c.content) << c.why;
    }
    for (const Case& c : refused) expect_nothing_found(c);
  }
  force_portable_beneath_walk(false);
}

// Links that resolve to nothing count as absent; a loop neither hangs nor crashes.
TEST_F(PathEscape, BrokenAndLoopingLinksAreNotFound) {
  tree.symlink("data/pack30/data/dangling.enc", tree.at("nowhere"));
  tree.symlink("data/pack30/data/loop.enc", "loop.enc");
  tree.symlink("data/pack30/data/a.enc", "b.enc");
  tree.symlink("data/pack30/data/b.enc", "a.enc");
  for (const bool walk : {false, true}) {
    SCOPED_TRACE(walk ? "portable walk" : "openat2");
    force_portable_beneath_walk(walk);
    for (const std::string rel : {"pack30/data/dangling.enc", "pack30/data/loop.enc", "pack30/data/a.enc"}) {
      expect_nothing_found({rel, "a link that resolves to nothing"});
    }
  }
  force_portable_beneath_walk(false);
}

// A pack root may itself be a link (packs kept on another disk): it serves its packs, and the rules that
// keep paths below it are unchanged.
TEST(PathEscapeLinkedRoot, ServesItsPacksAndNothingAboveIt) {
  TempTree tree;
  tree.write("secret.txt", kSecret);
  tree.write("elsewhere/real-data/pack60/data/index.enc", R"({"pack":"60"})");
  tree.mkdir("home");
  tree.symlink("home/data", tree.at("elsewhere/real-data"));
  auto state = make_app_state(tree.at("home/data"), tree.at("install"), tree.at("dev"));

  const Result<std::string> doc = read_pack_json(*state, "60", "pack60/data/index.enc");
  EXPECT_TRUE(doc.ok());
  EXPECT_EQ(text_of(doc), R"({"pack":"60"})");
  for (const std::string rel : {"../secret.txt", "../../secret.txt", "pack60/../../../secret.txt"}) {
    EXPECT_FALSE(read_pack_json(*state, "60", rel).ok()) << rel;
    const Response r = asset_worker_stage(*state, asset_request_stage(*state, "/" + rel, std::nullopt));
    EXPECT_EQ(r.status, 404) << rel;
  }
}

}  // namespace
}  // namespace kelvarin
