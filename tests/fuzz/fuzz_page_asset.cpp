// The page-asset lookup: every path gets one of the embedded files, and the right one.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "fuzz_check.h"
#include "core/embed/embedded_file.h"
#include "core/page_assets.h"

namespace {

constexpr std::string_view kPage = "/index.html";

// A URL path names an embedded file by its name, with or without one trailing "/"; every other path falls
// back to the page. (No embedded name ends in ".html" but the page, so the ".html" tries cannot hit here.)
std::string_view reference_name(std::string_view path) {
  std::string key = path.starts_with('/') ? std::string(path) : "/" + std::string(path);
  if (key.size() > 1 && key.back() == '/') key.pop_back();
  for (std::size_t i = 0; i < kelvarin::embedded::kPageFileCount; ++i) {
    const std::string_view name = kelvarin::embedded::kPageFiles[i].name;
    if (name == key || std::string(name) == key + ".html" || std::string(name) == key + "/index.html") return name;
  }
  return kPage;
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
  const std::string_view path(reinterpret_cast<const char*>(data), size);

  const kelvarin::PageAsset got = kelvarin::lookup_page_asset(path);
  const kelvarin::PageAsset want = kelvarin::lookup_page_asset(reference_name(path));
  FUZZ_CHECK(want.path == reference_name(path), "the embedded file %.*s is not found by its own name",
             static_cast<int>(want.path.size()), want.path.data());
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
