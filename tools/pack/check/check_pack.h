// `kelvarin-pack check`: validates the packs under a pack root.
#pragma once

#include <filesystem>
#include <map>
#include <ostream>
#include <string>
#include <vector>

#include "progress_fn.h"

namespace kelvarin::pack {

struct Problem {
  std::string file;   // pack-relative, such as "pack30/data/b_5.enc"
  std::string place;  // where in the document, such as "\"1003\".warps[2].to"; may be empty
  std::string message;
};

std::string format_problem(const Problem& p);

// At most this many problems are kept (and printed) per file; the rest are only counted, so that a hostile
// document with millions of faults cannot exhaust memory.
inline constexpr std::size_t kProblemsKeptPerFile = 200;

struct CheckReport {
  bool pack_root = false;
  std::string root_message;                           // why the directory is not a pack root
  std::vector<Problem> problems;                      // the kept ones, file by file
  std::map<std::string, std::size_t> problem_counts;  // all of them, per file
  std::size_t index_entries = 0, records = 0, documents = 0;
};

// progress counts the documents read, of all those found.
CheckReport check_pack_root(const std::filesystem::path& dir, const ProgressFn& progress = {});

// Prints the problems (a bounded number per file) and a summary; returns the exit status: 0 clean,
// 1 problems, 2 not a pack root.
int print_report(const CheckReport& report, std::ostream& out);

}  // namespace kelvarin::pack
