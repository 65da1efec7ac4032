// Reading one record's members: picked out in one pass, checked for their types, the first missing one
// described. The page's rules for numbers (whole, 32 bits) and flags live here.
#pragma once

#include <simdjson.h>

#include <cmath>
#include <cstdint>
#include <initializer_list>
#include <limits>
#include <new>
#include <optional>
#include <string>
#include <string_view>

namespace kelvarin::world {

using simdjson::dom::array;
using simdjson::dom::element;
using simdjson::dom::object;

// A JSON number that is a whole number in 32 bits (12.0 counts: the page sees the number 12).
inline std::optional<std::int32_t> int32_of(element value) {
  constexpr auto kLow = std::numeric_limits<std::int32_t>::min();
  constexpr auto kHigh = std::numeric_limits<std::int32_t>::max();
  switch (value.type()) {
    case simdjson::dom::element_type::INT64: {
      const std::int64_t i = value.get_int64().value_unsafe();
      if (i < kLow || i > kHigh) return {};
      return static_cast<std::int32_t>(i);
    }
    case simdjson::dom::element_type::UINT64: {
      const std::uint64_t u = value.get_uint64().value_unsafe();
      if (u > static_cast<std::uint64_t>(kHigh)) return {};
      return static_cast<std::int32_t>(u);
    }
    case simdjson::dom::element_type::DOUBLE: {
      const double d = value.get_double().value_unsafe();
      if (std::floor(d) != d || d < kLow || d > kHigh) return {};
      return static_cast<std::int32_t>(d);
    }
    default:
      return {};
  }
}

// The page's flag: true, a non-zero number or a non-empty string.
inline bool flag_of(element value) {
  switch (value.type()) {
    case simdjson::dom::element_type::BOOL: return bool(value.get_bool().value_unsafe());
    case simdjson::dom::element_type::INT64: return value.get_int64().value_unsafe() != 0;
    case simdjson::dom::element_type::UINT64: return value.get_uint64().value_unsafe() != 0;
    case simdjson::dom::element_type::DOUBLE: return value.get_double().value_unsafe() != 0;
    case simdjson::dom::element_type::STRING: return !value.get_string().value_unsafe().empty();
    default: return false;
  }
}

// The members each kind of record is read for; Fields picks them out in one pass, and key() names one
// by its place in the list, worked out at compile time.
struct KeyList {
  std::string_view names[8];
  std::size_t count = 0;
  consteval KeyList(std::initializer_list<std::string_view> keys) {
    for (std::string_view k : keys) names[count++] = k;
  }
};
consteval std::size_t key(const KeyList& list, std::string_view name) {
  for (std::size_t i = 0; i < list.count; ++i) {
    if (list.names[i] == name) return i;
  }
  throw "not a key of this record";
}
constexpr KeyList kRecordKeys{"n", "c", "warps", "npcs", "enc", "gath", "dung"};
constexpr KeyList kWarpKeys{"x", "y", "name", "to", "tx", "ty", "has"};
constexpr KeyList kNpcKeys{"n", "x", "y", "a"};
constexpr KeyList kZoneKeys{"x1", "y1", "x2", "y2", "m", "lv1"};
constexpr KeyList kMonsterKeys{"n", "lv1", "lv2", "a"};
constexpr KeyList kGatherKeys{"t", "x1", "y1", "x2", "y2", "it"};
constexpr KeyList kItemKeys{"n", "i"};
constexpr KeyList kDungeonKeys{"n", "fl", "x", "y", "tn", "has", "to"};
constexpr KeyList kIndexKeys{"id", "n", "c", "pk"};

// Reads required and optional members of one record in a single pass over its members (a record's own
// key lookups would scan it once per member); the first missing one becomes the problem text.
class Fields {
 public:
  static constexpr std::size_t kMaxKeys = 8;

  Fields(object record, const char* what, const KeyList& keys)
      : what_(what), keys_(keys.names), count_(keys.count) {
    // Writers put members in one order: the key after the last one found is tried first.
    std::size_t guess = 0;
    for (simdjson::dom::key_value_pair member : record) {
      const std::string_view name = member.key;
      if (guess < count_ && !has(guess) && same(name, keys_[guess])) {
        take(guess++, member.value);
        continue;
      }
      for (std::size_t i = 0; i < count_; ++i) {
        if (!has(i) && same(name, keys_[i])) {
          take(i, member.value);
          guess = i + 1;
          break;
        }
      }
    }
  }
  bool ok() const { return missing_.empty(); }
  const std::string& missing() const { return missing_; }
  std::string name(std::size_t key) const { return std::string(keys_[key]); }

  std::int32_t integer(std::size_t key) {
    if (const element* value = find(key)) {
      if (auto i = int32_of(*value)) return *i;
    }
    fail(key, "an integer");
    return 0;
  }
  std::string_view text(std::size_t key) {
    std::string_view s;
    const element* value = find(key);
    if (!value || value->get_string().get(s) != simdjson::SUCCESS) fail(key, "a string");
    return s;
  }
  std::optional<std::string_view> optional_text(std::size_t key) {
    std::string_view s;
    const element* value = find(key);
    if (!value || value->get_string().get(s) != simdjson::SUCCESS) return {};
    return s;
  }
  array list(std::size_t key) {
    array a;
    const element* value = find(key);
    if (!value || value->get_array().get(a) != simdjson::SUCCESS) fail(key, "an array");
    return a;
  }
  bool get_list(std::size_t key, array& out) const {
    const element* value = find(key);
    return value && value->get_array().get(out) == simdjson::SUCCESS;
  }
  bool flag(std::size_t key) const {
    const element* value = find(key);
    return value && flag_of(*value);
  }

 private:
  // Keys are a few ASCII letters: a plain loop beats a call to memcmp.
  static bool same(std::string_view a, std::string_view b) {
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
      if (a[i] != b[i]) return false;
    }
    return true;
  }
  bool has(std::size_t key) const { return (found_ >> key) & 1u; }
  void take(std::size_t key, element value) {
    ::new (&values_[key].value) element(value);
    found_ |= 1u << key;
  }
  const element* find(std::size_t key) const {
    return key < count_ && has(key) ? &values_[key].value : nullptr;
  }
  void fail(std::size_t key, const char* type) {
    if (missing_.empty()) missing_ = std::string(what_) + " without " + type + " `" + std::string(keys_[key]) + "`";
  }
  // One of these is made per record: nothing here is zeroed or copied up front, a value is written only
  // when its member is found (the found bits say which).
  union Slot {
    Slot() {}
    element value;
  };
  const char* what_;
  const std::string_view* keys_;  // a KeyList's names, which outlive every record
  std::size_t count_;
  std::uint32_t found_ = 0;
  Slot values_[kMaxKeys];
  std::string missing_;
};

}  // namespace kelvarin::world
