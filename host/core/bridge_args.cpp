/*
 * Checks the JSON arguments of bridge commands and turns them into C++ values, or into an error
 * worded for the page. The required readers go through required_arg and pass its error on
 * unchanged, then check the type themselves. Nothing is converted between types: the text "5" is
 * not an integer here.
 */
#include "core/bridge_args.h"

namespace kelvarin::bridge {

Error invalid_arg(std::string_view command, std::string_view key, const std::string& what) {
  return Error{"invalid args `" + std::string(key) + "` for command `" + std::string(command) + "`: " + what};
}

// The pointer leads into args, so args must outlive it. A key that is present with null counts as
// given and fails later, in the type check.
Result<const nlohmann::json*> required_arg(const nlohmann::json& args, std::string_view command, const char* key) {
  // Arguments that are not an object get the same message as a missing key. The check must come
  // first, because indexing a const object with an absent key is undefined.
  if (!args.is_object() || !args.contains(key)) {
    return invalid_arg(command, key, "command " + std::string(command) + " missing required key " + key);
  }
  return &args[key];
}

Result<std::string> string_arg(const nlohmann::json& args, std::string_view command, const char* key) {
  auto value = required_arg(args, command, key);
  if (!value) return value.failure();
  if (!value.value()->is_string()) {
    return invalid_arg(command, key, std::string("invalid type: ") + value.value()->type_name() + ", expected a string");
  }
  return value.value()->get<std::string>();
}

Result<std::int64_t> integer_arg(const nlohmann::json& args, std::string_view command, const char* key) {
  auto value = required_arg(args, command, key);
  if (!value) return value.failure();
  if (!value.value()->is_number_integer()) {
    return invalid_arg(command, key,
                       std::string("invalid type: ") + value.value()->type_name() + ", expected an integer");
  }
  return value.value()->get<std::int64_t>();
}

Result<std::int64_t> integer_in(const nlohmann::json& value, std::string_view command, const char* key,
                                std::int64_t low, std::int64_t high) {
  const std::string expected = "expected an integer from " + std::to_string(low) + " to " + std::to_string(high);
  if (!value.is_number_integer()) {
    return invalid_arg(command, key, std::string("invalid type: ") + value.type_name() + ", " + expected);
  }
  // Large unsigned numbers are compared before the signed conversion: 18446744073709551615 would
  // turn into -1 and pass for a range of -1 to 10.
  if (value.is_number_unsigned() && value.get<std::uint64_t>() > static_cast<std::uint64_t>(high)) {
    return invalid_arg(command, key, "invalid value: " + value.dump() + ", " + expected);
  }
  const auto n = value.get<std::int64_t>();
  if (n < low || n > high) return invalid_arg(command, key, "invalid value: " + value.dump() + ", " + expected);
  return n;
}

Result<std::vector<std::string>> optional_strings_arg(const nlohmann::json& args, std::string_view command,
                                                      const char* key) {
  std::vector<std::string> values;
  // Arguments that are not an object also count as an absent list, unlike in required_arg.
  if (!args.is_object() || !args.contains(key) || args[key].is_null()) return values;
  const nlohmann::json& value = args[key];
  if (!value.is_array()) {
    return invalid_arg(command, key, std::string("invalid type: ") + value.type_name() + ", expected a sequence");
  }
  for (const nlohmann::json& item : value) {
    if (item.is_string()) values.push_back(item.get<std::string>());
  }
  return values;
}

}  // namespace kelvarin::bridge
