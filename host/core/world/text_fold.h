// Query and name folding as the page's map list does it: String.prototype.trim, then toLowerCase.
#pragma once

#include <string>
#include <string_view>

namespace kelvarin::world {

// s without the leading and trailing characters that JavaScript's trim() removes (white space and line
// terminators, U+FEFF included). s must be UTF-8; bytes of a bad sequence are kept.
std::string_view js_trim(std::string_view s);

// The full Unicode lower-case mapping of the root locale, as toLowerCase() gives it (final sigma in
// context, İ to i̇); ASCII-only text takes a fast path. Bad UTF-8 is passed through unchanged.
std::string fold_case(std::string_view s);

// js_trim, then fold_case: the form a query is matched in.
std::string fold_query(std::string_view q);

}  // namespace kelvarin::world
