/*
 * Turns the text of a kelvarin:map link into JSON for the page, carrying either the parsed numbers
 * or the reason for refusal. link_detail calls the parser and folds both outcomes into one object,
 * which start_url_with_link percent-encodes into a fragment and link_event_script places in a
 * script. Separately, application_id_for hashes a data folder's path into an application id. The
 * functions share no mutable state.
 */
#include "shell/place_link.h"

#include <charconv>
#include <cstdio>
#include <limits>
#include <nlohmann/json.hpp>

namespace kelvarin::shell {

namespace {

constexpr std::string_view kScheme = "kelvarin:";
constexpr std::string_view kMapPrefix = "kelvarin:map/";
constexpr const char* kNotOurForm = "链接不是 kelvarin:map/{编号} 的形式";
constexpr const char* kBadMap = "链接中的地图编号无效";
constexpr const char* kBadPlace = "链接中的坐标无效，应为 ?x={x}&y={y}";

// Only text is lowered, so prefix must already be lower case.
bool starts_with_ignoring_case(std::string_view text, std::string_view prefix) {
  if (text.size() < prefix.size()) return false;
  for (std::size_t i = 0; i < prefix.size(); ++i) {
    const auto lower = [](char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c - 'A' + 'a') : c; };
    if (lower(text[i]) != prefix[i]) return false;
  }
  return true;
}

// Decimal digits, a minus sign first where allowed; nothing else, within 32 bits.
std::optional<std::int64_t> number_of(std::string_view text, bool may_be_negative) {
  std::string_view digits = text;
  if (may_be_negative && digits.starts_with('-')) digits.remove_prefix(1);
  // Ten digits always fit in 64 bits, so the from_chars result needs no check. Leading zeros
  // count: 00000000001 is refused for its length.
  if (digits.empty() || digits.size() > 10) return std::nullopt;
  for (char c : digits) {
    if (c < '0' || c > '9') return std::nullopt;
  }
  std::int64_t value = 0;
  std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // Compared before the sign is put back, so the lowest number accepted is -2147483647.
  if (value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
  return digits.size() == text.size() ? value : -value;
}

}  // namespace

bool is_link_argument(std::string_view argument) { return starts_with_ignoring_case(argument, kScheme); }

Result<PlaceLink> parse_place_link(std::string_view text) {
  // Only the scheme ignores case: KELVARIN:map/5 passes, kelvarin:MAP/5 does not. The first test
  // also guards substr, which throws when the start lies past the end.
  if (!starts_with_ignoring_case(text, kScheme) || text.substr(kScheme.size()).substr(0, 4) != "map/") {
    return Error{kNotOurForm};
  }
  std::string_view rest = text.substr(kMapPrefix.size());
  const std::size_t query_at = rest.find('?');
  const std::string_view id_text = rest.substr(0, query_at);
  if (id_text.find_first_of("/#") != std::string_view::npos) return Error{kNotOurForm};
  PlaceLink link;
  const auto id = number_of(id_text, false);
  if (!id) return Error{kBadMap};
  link.map = *id;
  if (query_at == std::string_view::npos) return link;
  std::string_view query = rest.substr(query_at + 1);
  while (true) {
    const std::size_t amp = query.find('&');
    const std::string_view pair = query.substr(0, amp);
    const std::size_t eq = pair.find('=');
    // A bare ?, or a trailing & as in ?x=1&y=2&, leaves an empty pair and ends here.
    if (eq == std::string_view::npos) return Error{kBadPlace};
    const std::string_view key = pair.substr(0, eq);
    // An unknown key borrows link.x only to give the reference a target; the next test returns
    // before anything is written. That test also refuses a repeated key, whose slot is already
    // filled.
    auto& slot = key == "x" ? link.x : key == "y" ? link.y : link.x;
    if ((key != "x" && key != "y") || slot) return Error{kBadPlace};
    slot = number_of(pair.substr(eq + 1), true);
    if (!slot) return Error{kBadPlace};
    if (amp == std::string_view::npos) break;
    query.remove_prefix(amp + 1);
  }
  if (!link.x || !link.y) return Error{kBadPlace};
  return link;
}

std::string link_detail(std::string_view text) {
  nlohmann::json detail = {{"link", std::string(text)}};
  const Result<PlaceLink> link = parse_place_link(text);
  if (link) {
    detail["map"] = link.value().map;
    // Testing x is enough for y too, since the parser refuses a link with just one.
    if (link.value().x) {
      detail["x"] = *link.value().x;
      detail["y"] = *link.value().y;
    }
  } else {
    detail["error"] = link.error();
  }
  // With its default error handler, dump throws on bytes that are not UTF-8.
  return detail.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
}

std::string start_url_with_link(std::string_view origin_url, std::string_view text) {
  // encodeURIComponent's set: letters, digits and - _ . ! ~ * ' ( ) stay as they are.
  static constexpr std::string_view kKept = "-_.!~*'()";
  std::string url = std::string(origin_url) + "#link=";
  // The unsigned type keeps bytes above 127 from being formatted as negative numbers: 0xE9 becomes
  // %E9.
  for (unsigned char c : link_detail(text)) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
        kKept.find(static_cast<char>(c)) != std::string_view::npos) {
      url += static_cast<char>(c);
    } else {
      char escaped[4];
      std::snprintf(escaped, sizeof escaped, "%%%02X", c);
      url += escaped;
    }
  }
  return url;
}

std::string link_event_script(std::string_view text) {
  return "window.dispatchEvent(new CustomEvent('kelvarin-link', {detail: " + link_detail(text) + "}));";
}

std::string application_id_for(std::string_view base_id, const std::filesystem::path& data_dir) {
  std::error_code error;
  // Resolving symbolic links and dots gives different spellings of one folder the same id; the
  // folder need not exist yet.
  std::filesystem::path absolute =
      std::filesystem::weakly_canonical(std::filesystem::absolute(data_dir), error);
  if (error) absolute = data_dir;
  // FNV-1a, 64 bits: stable across runs and builds, unlike std::hash.
  std::uint64_t hash = 14695981039346656037ull;
  for (unsigned char c : absolute.native()) {
    hash ^= c;
    hash *= 1099511628211ull;
  }
  char element[20];
  std::snprintf(element, sizeof element, "D%016llx", static_cast<unsigned long long>(hash));
  return std::string(base_id) + "." + element;
}

}  // namespace kelvarin::shell
