// Tests compare a command's text whichever side it is on: the document, or the message it failed with.
#pragma once

#include <string>

#include "core/result.h"

namespace kelvarin {

inline const std::string& text_of(const Result<std::string>& result) {
  return result.ok() ? result.value() : result.error();
}

}  // namespace kelvarin
