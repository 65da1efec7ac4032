/*
 * Reads typed members out of parsed JSON and reports what is missing, mistyped or, for asset
 * paths, unusable. The Walker readers share one pattern: get finds the member, the reader tests
 * its type, and an empty result means there is no usable value. A missing optional member gives
 * the same empty result without a report, so callers cannot tell it from a faulty one. Asset
 * members go on from text to asset_ok, which tests the form of the path before AssetFiles looks at
 * the disk.
 */
#include "doc_walk.h"

#include <cmath>
#include <system_error>

#include "pack_paths.h"

namespace kelvarin::pack {

namespace {

constexpr double kSafeInteger = 9007199254740991.0;  // 2^53 - 1, the largest the page's numbers hold exactly

}  // namespace

// The first answer for a path is kept, Missing included, so files added or removed during a run go
// unnoticed. The lookup follows symbolic links, counts any error as Missing, and calls whatever
// exists and is not a directory a File.
AssetFiles::State AssetFiles::state(const std::string& rel) {
  auto found = cache_.find(rel);
  if (found != cache_.end()) return found->second;
  std::error_code ec;
  auto st = std::filesystem::status(root_ / rel, ec);
  State s = ec || !std::filesystem::exists(st)  ? State::Missing
            : std::filesystem::is_directory(st) ? State::Directory
                                                : State::File;
  cache_.emplace(rel, s);
  return s;
}

std::string show_text(std::string_view text) {
  constexpr std::size_t kLimit = 60;
  bool cut = text.size() > kLimit;
  if (cut) {
    // The cut at 60 bytes may split a character, so trailing continuation bytes go first and then
    // their lead byte. If byte 60 is the first half of a two-byte letter, 59 bytes remain. A
    // complete multi-byte character at the end is dropped as well.
    text = text.substr(0, kLimit);
    while (!text.empty() && (static_cast<unsigned char>(text.back()) & 0xC0) == 0x80) text.remove_suffix(1);
    if (!text.empty() && static_cast<unsigned char>(text.back()) >= 0xC0) text.remove_suffix(1);
  }
  // dump adds the quotes and escapes control characters. The replace handler puts U+FFFD for
  // malformed UTF-8, where the default handler would throw.
  std::string out = Json(std::string(text)).dump(-1, ' ', false, Json::error_handler_t::replace);
  // Goes in before the closing quote, so the dots appear inside it.
  if (cut) out.insert(out.size() - 1, "...");
  return out;
}

std::string type_name(const Json& j) {
  switch (j.type()) {
    case Json::value_t::null:
      return "null";
    case Json::value_t::boolean:
      return j.get<bool>() ? "true" : "false";
    case Json::value_t::string:
      return "a string";
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned:
    case Json::value_t::number_float:
      return "the number " + j.dump();
    case Json::value_t::array:
      return "an array";
    case Json::value_t::object:
      return "an object";
    default:
      return "a value of another kind";
  }
}

bool is_set_flag(const Json& j) {
  if (j.is_boolean()) return j.get<bool>();
  if (j.is_number()) return j.get<double>() != 0;
  // Any non-empty text counts as set, even "0" or "false".
  if (j.is_string()) return !j.get_ref<const std::string&>().empty();
  return false;
}

std::optional<std::int64_t> as_safe_integer(const Json& j) {
  // nlohmann's is_number_integer is also true for unsigned values, which need the separate branch
  // below.
  if (j.is_number_integer() && !j.is_number_unsigned()) {
    auto v = j.get<std::int64_t>();
    // Converting before taking the absolute value avoids overflow on the smallest int64. Rounding
    // cannot let a value slip under the limit, as 2^53 itself converts exactly.
    if (std::abs(static_cast<double>(v)) <= kSafeInteger) return v;
    return std::nullopt;
  }
  if (j.is_number_unsigned()) {
    auto v = j.get<std::uint64_t>();
    if (static_cast<double>(v) <= kSafeInteger) return static_cast<std::int64_t>(v);
    return std::nullopt;
  }
  if (j.is_number_float()) {
    double v = j.get<double>();
    // The range test must come before the cast, which is undefined for values int64 cannot hold.
    // So 3.0 gives 3, while 3.5 and 1e300 give nothing.
    if (std::isfinite(v) && std::floor(v) == v && std::abs(v) <= kSafeInteger)
      return static_cast<std::int64_t>(v);
  }
  return std::nullopt;
}

const Json* Walker::get(const Json& obj, const std::string& place, const char* key, bool required) {
  auto it = obj.find(key);
  if (it == obj.end()) {
    // Reported at the parent's place, as the member has none; type faults are reported at the
    // member itself.
    if (required) report(place, std::string("missing required member \"") + key + "\"");
    return nullptr;
  }
  // Points into obj, so it is valid only while the document lives unchanged. A member holding null
  // counts as present, and the typed readers then report it as mistyped.
  return &*it;
}

std::optional<std::string> Walker::text(const Json& obj, const std::string& place, const char* key,
                                        bool required) {
  const Json* v = get(obj, place, key, required);
  if (!v) return std::nullopt;
  if (!v->is_string()) {
    report(at(place, key), "expected a string, found " + type_name(*v));
    return std::nullopt;
  }
  return v->get<std::string>();
}

std::optional<std::int64_t> Walker::integer(const Json& obj, const std::string& place, const char* key,
                                            bool required) {
  const Json* v = get(obj, place, key, required);
  if (!v) return std::nullopt;
  if (auto i = as_safe_integer(*v)) return i;
  // as_safe_integer has already refused the value, so a whole number here must be out of range:
  // 1e300 gets this message, 3.5 the other.
  if (v->is_number() && std::isfinite(v->get<double>()) && std::floor(v->get<double>()) == v->get<double>()) {
    report(at(place, key), v->dump() + " is not an integer the page can hold exactly (beyond 2^53)");
  } else {
    report(at(place, key), "expected an integer, found " + type_name(*v));
  }
  return std::nullopt;
}

std::optional<double> Walker::number(const Json& obj, const std::string& place, const char* key,
                                     bool required) {
  const Json* v = get(obj, place, key, required);
  if (!v) return std::nullopt;
  if (!v->is_number()) {
    report(at(place, key), "expected a number, found " + type_name(*v));
    return std::nullopt;
  }
  return v->get<double>();
}

const Json* Walker::array(const Json& obj, const std::string& place, const char* key, bool required) {
  const Json* v = get(obj, place, key, required);
  if (!v) return nullptr;
  if (!v->is_array()) {
    report(at(place, key), "expected an array, found " + type_name(*v));
    return nullptr;
  }
  return v;
}

// The asset path rules: docs/pack-format.md#asset-paths.
bool Walker::asset_ok(const std::string& place, const std::string& rel, AssetFiles& files) {
  // The tests run from form to disk and stop at the first failure, so a bad path yields one
  // problem and the later tests can rely on the earlier ones.
  if (rel.empty()) {
    report(place, "empty asset path");
    return false;
  }
  if (!is_valid_pack_rel_path(rel)) {
    report(place, show_text(rel) + " is not a valid pack-relative path");
    return false;
  }
  // The slash is part of the prefix, so "pack300/a" is refused too.
  if (rel.rfind("pack30/", 0) != 0 && rel.rfind("pack60/", 0) != 0) {
    report(place, show_text(rel) + " does not begin with pack30/ or pack60/");
    return false;
  }
  if (url_escaped_byte(rel)) {
    report(place, show_text(rel) + " holds characters an asset URL escapes; the host looks paths up literally"
                                   " and will not find it (use ASCII letters, digits and -._~/)");
    return false;
  }
  switch (files.state(rel)) {
    case AssetFiles::State::File:
      return true;
    case AssetFiles::State::Directory:
      report(place, show_text(rel) + " names a directory, not a file");
      return false;
    case AssetFiles::State::Missing:
      report(place, show_text(rel) + " names no file");
      return false;
  }
  return false;
}

std::optional<std::string> Walker::asset(const Json& obj, const std::string& place, const char* key,
                                         bool required, AssetFiles& files) {
  auto rel = text(obj, place, key, required);
  if (!rel) return std::nullopt;
  // text and asset_ok each report their own failures, so callers need not add a problem when the
  // result is empty.
  if (!asset_ok(at(place, key), *rel, files)) return std::nullopt;
  return rel;
}

}  // namespace kelvarin::pack
