/*
 * Serves the embedded page files from memory: a URL path is matched against the table of names,
 * and the index found picks the name and the inflated bytes. The table is filled as a whole by the
 * first lookup and only read after that.
 */
#include "core/page_assets.h"

#include <zlib.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "core/embed/embedded_file.h"

namespace kelvarin {

namespace {

// Parallel arrays: names[i] belongs to bytes[i], so both must grow together and in the same order.
struct InflatedPage {
  std::vector<std::string_view> names;
  std::vector<SharedBuffer> bytes;
};

SharedBuffer inflate(const embedded::EmbeddedFile& file) {
  auto buffer = Buffer::allocate(file.size);
  uLongf size = static_cast<uLongf>(file.size);
  // size goes in as the buffer's capacity and comes back as the bytes written, so a stream shorter
  // than declared is caught below as well.
  const int rc =
      uncompress(buffer->mutable_data(), &size, file.compressed, static_cast<uLong>(file.compressed_size));
  if (rc != Z_OK || size != file.size) {
    // Only a broken build gets here; serve nothing rather than garbage.
    std::fprintf(stderr, "kelvarin: embedded page file %s is corrupt (zlib %d)\n", file.name, rc);
    // The entry stays in the table with no bytes, which keeps the indexes of names and bytes in
    // step.
    buffer->resize(0);
  }
  return buffer;
}

// Inflated once, on first use; a function-local static makes that thread-safe.
const InflatedPage& inflated_page() {
  static const InflatedPage page = [] {
    InflatedPage result;
    for (std::size_t i = 0; i < embedded::kPageFileCount; ++i) {
      result.names.emplace_back(embedded::kPageFiles[i].name);
      result.bytes.push_back(inflate(embedded::kPageFiles[i]));
    }
    return result;
  }();
  return page;
}

std::string as_key(std::string_view path) {
  if (path.starts_with('/')) return std::string(path);
  return "/" + std::string(path);
}

}  // namespace

std::optional<std::size_t> resolve_page_asset(std::string_view url_path,
                                              std::span<const std::string_view> names) {
  std::string path = as_key(url_path);
  if (path.size() > 1 && path.ends_with('/')) path.pop_back();
  // For "/a/" these are "/a", "/a.html", "/a/index.html" and "/index.html".
  const std::string candidates[] = {path, path + ".html", path + "/index.html", "/index.html"};
  for (const auto& candidate : candidates) {
    const auto found = std::find(names.begin(), names.end(), candidate);
    if (found != names.end()) return static_cast<std::size_t>(found - names.begin());
  }
  return std::nullopt;
}

std::string_view page_asset_mime(std::string_view name) {
  if (name.ends_with(".html")) return "text/html; charset=utf-8";
  if (name.ends_with(".js")) return "text/javascript; charset=utf-8";
  return "application/octet-stream";
}

PageAsset lookup_page_asset(std::string_view url_path) {
  const InflatedPage& page = inflated_page();
  const auto index = resolve_page_asset(url_path, page.names);
  // Reached only when the table lacks "/index.html" too; the answer is then an empty page.
  if (!index) return {"/index.html", page_asset_mime("/index.html"), Buffer::copy_of({})};
  const std::string_view name = page.names[*index];
  return {name, page_asset_mime(name), page.bytes[*index]};
}

}  // namespace kelvarin
