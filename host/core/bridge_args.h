// The one reader of the page bridge's arguments: every command checks its arguments with these, so a wrong
// one is always told the same way: invalid args `KEY` for command `NAME`: WHAT.
#pragma once

#include <cstdint>
#include <nlohmann/json.hpp>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace kelvarin::bridge {

// The rejection for the argument key of command.
Error invalid_arg(std::string_view command, std::string_view key, const std::string& what);

// A required argument, of any type.
Result<const nlohmann::json*> required_arg(const nlohmann::json& args, std::string_view command, const char* key);
Result<std::string> string_arg(const nlohmann::json& args, std::string_view command, const char* key);
Result<std::int64_t> integer_arg(const nlohmann::json& args, std::string_view command, const char* key);
// value (the argument key) as an integer within [low, high]; numbers written with a fraction are refused.
Result<std::int64_t> integer_in(const nlohmann::json& value, std::string_view command, const char* key,
                                std::int64_t low, std::int64_t high);
// An optional list of strings (absent or null: empty); entries that are not strings are left out.
Result<std::vector<std::string>> optional_strings_arg(const nlohmann::json& args, std::string_view command,
                                                      const char* key);

}  // namespace kelvarin::bridge
