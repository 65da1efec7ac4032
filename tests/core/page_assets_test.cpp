/*
 * Checks how a URL path becomes an embedded page file. The first test drives the bare rule with a
 * list of names made up here; the others go through lookup_page_asset, which adds the path, MIME
 * type and decompressed bytes. Those bytes are compared with the files under KELVARIN_PAGE_DIR, so
 * the build must embed the same state of that folder as the test reads. The last test expects
 * sixteen threads to get one shared buffer.
 */
#include "core/page_assets.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "test_support.h"

namespace kelvarin {
namespace {

TEST(PageAssetRule, TriesThePathThenHtmlThenIndexThenThePage) {
  // The rule answers with an index into this array. There is no "/docs.html" here, so "/docs"
  // passes over the ".html" step and lands on "/docs/index.html".
  const std::string_view names[] = {"/index.html", "/qz-pack-loader.js", "/help.html", "/docs/index.html",
                                    "/docs.html.html"};
  struct Case {
    std::string_view url_path;
    std::string_view expected;
  };
  const Case cases[] = {
      {"/", "/index.html"},
      {"", "/index.html"},
      {"/index.html", "/index.html"},
      {"/index", "/index.html"},
      {"/qz-pack-loader.js", "/qz-pack-loader.js"},
      {"/qz-pack-loader.js/", "/qz-pack-loader.js"},
      {"qz-pack-loader.js", "/qz-pack-loader.js"},
      {"/help", "/help.html"},
      {"/help/", "/help.html"},
      {"/docs", "/docs/index.html"},
      {"/docs/", "/docs/index.html"},
      {"/docs.html", "/docs.html.html"},  // ".html" is tried before "/index.html"
      {"/no/such/route", "/index.html"},
      {"/QZ-PACK-LOADER.JS", "/index.html"},
      {"/qz-pack-loader.js?x=1", "/index.html"},  // the caller strips the query
  };
  for (const auto& c : cases) {
    const auto found = resolve_page_asset(c.url_path, names);
    ASSERT_TRUE(found) << c.url_path;
    EXPECT_EQ(names[*found], c.expected) << c.url_path;
  }
  // Without "/index.html" in the list the last fallback has nothing to name, so the result is
  // nullopt.
  const std::string_view no_page[] = {"/qz-pack-loader.js"};
  EXPECT_EQ(resolve_page_asset("/missing", no_page), std::nullopt);
}

TEST(PageAssets, ServesTheEmbeddedFilesDecompressed) {
  const std::string page = testing::read_whole(KELVARIN_PAGE_DIR "/index.html");
  ASSERT_FALSE(page.empty());
  for (const std::string_view path : {"/", "/index.html", "/unknown/route"}) {
    const PageAsset asset = lookup_page_asset(path);
    EXPECT_EQ(asset.path, "/index.html");
    EXPECT_EQ(asset.mime, "text/html; charset=utf-8");
    ASSERT_TRUE(asset.bytes);
    // Compared inside EXPECT_TRUE, so a mismatch prints two sizes and not two whole pages.
    EXPECT_TRUE(asset.bytes->view() == page)
        << path << ": " << asset.bytes->size() << " bytes, not " << page.size();
  }
  // Module scripts, at the top and in an area folder: an engine runs a module only with a JavaScript type.
  for (const std::string_view path : {"/main.js", "/core/pack-loader.js"}) {
    const std::string module = testing::read_whole(KELVARIN_PAGE_DIR + std::string(path));
    ASSERT_FALSE(module.empty()) << path;
    const PageAsset script = lookup_page_asset(path);
    EXPECT_EQ(script.path, path);
    EXPECT_EQ(script.mime, "text/javascript; charset=utf-8");
    ASSERT_TRUE(script.bytes);
    EXPECT_TRUE(script.bytes->view() == module) << path << ": " << script.bytes->size() << " bytes, not " << module.size();
  }
}

TEST(PageAssets, InflatesOnceForAllThreads) {
  std::vector<const Buffer*> seen(16);
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < seen.size(); ++i) {
    // Each thread writes its own element of a vector that no longer grows, so no lock is needed.
    threads.emplace_back([&seen, i] { seen[i] = lookup_page_asset("/").bytes.get(); });
  }
  for (auto& t : threads) t.join();
  for (const Buffer* b : seen) EXPECT_EQ(b, seen[0]);
}

}  // namespace
}  // namespace kelvarin
