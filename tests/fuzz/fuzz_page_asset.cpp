// The page-asset lookup: every path gets one of the two embedded files, and the right one.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "core/page_assets.h"

namespace {

constexpr std::string_view kPage = "/index.html";
constexpr std::string_view kLoader = "/qz-pack-loader.js";

// A URL path names the loader only as "/qz-pack-loader.js", with or without one trailing "/"; every
// other path falls back to the page.
bool reference_names_loader(std::string_view path) {
  std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  return key == kLoader;
}

// The same rule over a richer table, where the ".html" and "/index.html" tries can hit.
constexpr std::array<std::string_view, 5> kTable = {"/index.html", "/qz-pack-loader.js", "/a/index.html",
                                                    "/b.html", "/c"};

std::size_t reference_resolve(std::string_view path) {
  std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  for (const std::string& candidate : {key, key + ".html", key + "/index.html"}) {
    for (std::size_t i = 0; i < kTable.size(); ++i) {
      if (kTable[i] == candidate) return i;
    }
  }
  return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  static const kelvarin::PageAsset page = kelvarin::lookup_page_asset(kPage);
  static const kelvarin::PageAsset loader = kelvarin::lookup_page_asset(kLoader);
  const std::string_view path(reinterpret_cast<const char*>(data), size);

  const kelvarin::PageAsset got = kelvarin::lookup_page_asset(path);
  FUZZ_CHECK(got.path == kPage || got.path == kLoader, "path of %zu bytes gave asset \"%.*s\"", size,
             static_cast<int>(got.path.size()), got.path.data());
  const kelvarin::PageAsset& want = reference_names_loader(path) ? loader : page;
  FUZZ_CHECK(got.path == want.path, "path of %zu bytes gave %.*s instead of %.*s", size,
             static_cast<int>(got.path.size()), got.path.data(), static_cast<int>(want.path.size()),
             want.path.data());
  FUZZ_CHECK(got.mime == want.mime && got.bytes && got.bytes->view() == want.bytes->view(),
             "asset %.*s came with other bytes or type", static_cast<int>(got.path.size()), got.path.data());

  const auto index = kelvarin::resolve_page_asset(path, kTable);
  FUZZ_CHECK(index.has_value() && *index == reference_resolve(path), "rule gave %zd for a path of %zu bytes",
             index ? static_cast<std::ptrdiff_t>(*index) : -1, size);
  return 0;
}
