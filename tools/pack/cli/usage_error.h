// An argument error of the command line: what was wrong first, then where the usage is.
#pragma once

#include <iostream>
#include <string_view>

namespace kelvarin::pack {

// Prints "kelvarin-pack: WHAT" and a pointer to --help on standard error; returns the exit status 2.
inline int usage_error(std::string_view what) {
  std::cerr << "kelvarin-pack: " << what << "\nTry 'kelvarin-pack --help' for the usage.\n";
  return 2;
}

}  // namespace kelvarin::pack
