/*
 * Runs the whole check of a pack root and prints its result. check_pack_root first finds which
 * packs exist and lists their Bucket documents, so that the progress total is known before
 * anything is loaded. It then loads and checks each document by itself, collecting facts per pack,
 * and only afterwards compares the facts of both packs through check_links. All problems go
 * through one sink into the report, which is sorted by file at the end and handed to print_report.
 */
#include "check_pack.h"

#include <algorithm>
#include <charconv>
#include <map>
#include <system_error>

#include "check_documents.h"
#include "check_links.h"
#include "json_load.h"
#include "core/pack_format.h"

namespace kelvarin::pack {

namespace fs = std::filesystem;

namespace {

using pack_format::pack_id;

// "b_12.enc" -> 12; nothing for other names. Leading zeros are refused: the page would ask for "b_12.enc".
std::optional<int> bucket_number(const std::string& name) {
  // Seven characters is the shortest name possible: "b_", one digit and ".enc".
  if (name.size() < 7 || name.rfind("b_", 0) != 0 || name.substr(name.size() - 4) != ".enc")
    return std::nullopt;
  std::string digits = name.substr(2, name.size() - 6);
  // Nine digits at most keep the value within int, since 999999999 is below 2147483647. A lone "0"
  // is accepted, while "012" is refused.
  if (digits.empty() || digits.size() > 9 || (digits.size() > 1 && digits[0] == '0')) return std::nullopt;
  int v = 0;
  auto [end, ec] = std::from_chars(digits.data(), digits.data() + digits.size(), v);
  // from_chars stops quietly at the first character it cannot use, so the end test is what refuses
  // "b_1x.enc".
  if (ec != std::errc{} || end != digits.data() + digits.size()) return std::nullopt;
  return v;
}

// Sort key keeping a pack's index first and its Bucket documents in numeric order.
std::tuple<std::string, int, long, std::string> file_order(const std::string& file) {
  // The first six characters are the pack directory, such as "pack30".
  std::string pack = file.substr(0, std::min<std::size_t>(file.size(), 6));
  auto slash = file.rfind('/');
  std::string name = slash == std::string::npos ? file : file.substr(slash + 1);
  if (name == "index.enc") return {pack, 0, 0, file};
  // Numeric order puts b_5.enc before b_12.enc, which plain text order would reverse. Names that
  // are neither index nor Bucket document come last in their pack. The full file name ends the
  // key, so problems of one file stay together.
  if (auto b = bucket_number(name)) return {pack, 1, *b, file};
  return {pack, 2, 0, file};
}

// The byte-order mark is reported apart from the load status, so a document that has one but
// loaded well is still checked further.
bool document_ok(const LoadedDocument& doc, const std::string& file, ProblemSink& sink) {
  if (doc.byte_order_mark) {
    sink.add(file, "", "starts with a UTF-8 byte-order mark, which the page's JSON parser rejects");
  }
  if (doc.status == LoadedDocument::Status::Ok) return true;
  sink.add(file, "", doc.message);
  return false;
}

// The Bucket documents of a pack, in numeric order; reports files that look like one but are not.
std::vector<std::pair<int, std::string>> list_buckets(const fs::path& root, const std::string& pack,
                                                      ProblemSink& sink) {
  std::error_code ec;
  std::vector<std::pair<int, std::string>> buckets;
  // The error_code overloads keep a missing data directory from throwing; the list is then empty.
  for (fs::directory_iterator it(root / pack / "data", ec), end; !ec && it != end; it.increment(ec)) {
    std::string name = it->path().filename().string();
    // The index is loaded by name in check_pack, so it does not belong in this list.
    if (name == "index.enc") continue;
    if (auto b = bucket_number(name)) {
      buckets.emplace_back(*b, name);
    } else if (name.rfind("b_", 0) == 0) {
      sink.add(pack + "/data/" + name, "",
               "not a Bucket document name (b_{number}.enc); the page never reads it");
    }
  }
  // Directory iteration has no defined order. Sorting makes the order of checks, and with it the
  // report, repeatable.
  std::sort(buckets.begin(), buckets.end());
  return buckets;
}

// total has to be complete before the first step(), or the callback would see it change. done
// moves only when a callback is set.
struct DocumentCounter {
  const ProgressFn& progress;
  std::size_t done = 0, total = 0;
  void step() {
    if (progress) progress(++done, total);
  }
};

void check_pack(const fs::path& root, int slot, const std::vector<std::pair<int, std::string>>& buckets,
                PackFacts& facts, AssetFiles& files, ProblemSink& sink, CheckReport& report,
                DocumentCounter& counter) {
  const std::string pack = std::string("pack") + pack_id(slot);
  const std::string index_file = pack + "/data/index.enc";
  LoadedDocument index = load_document(root / index_file);
  ++report.documents;
  if (document_ok(index, index_file, sink)) {
    Walker walk(sink, index_file);
    check_index_document(index.value, slot, walk, facts);
  }
  report.index_entries += facts.entries.size();
  counter.step();

  for (const auto& [number, name] : buckets) {
    const std::string file = pack + "/data/" + name;
    LoadedDocument doc = load_document(root / file);
    ++report.documents;
    bool ok = document_ok(doc, file, sink);
    // Failed documents are recorded too. check_links relies on the difference between false, a
    // document that exists but was not usable, and no key at all, a document that does not exist.
    facts.buckets[number] = ok;
    if (ok) {
      Walker walk(sink, file);
      check_bucket_document(doc.value, slot, number, walk, files, facts);
    }
    counter.step();
  }
  report.records += facts.records.size();
}

}  // namespace

// With a place it reads "pack30/data/b_5.enc: "1003".warps[2].to: message"; an empty place drops
// the middle part.
std::string format_problem(const Problem& p) {
  return p.place.empty() ? p.file + ": " + p.message : p.file + ": " + p.place + ": " + p.message;
}

CheckReport check_pack_root(const fs::path& dir, const ProgressFn& progress) {
  CheckReport report;
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) {
    report.root_message = dir.string() + " is not a directory";
    return report;
  }
  PackFacts packs[2];
  for (int slot = 0; slot < 2; ++slot) {
    packs[slot].present = fs::is_directory(dir / (std::string("pack") + pack_id(slot)), ec);
  }
  // One pack is enough to go on. The other is then reported as an ordinary problem, not as a wrong
  // directory.
  if (!packs[0].present && !packs[1].present) {
    report.root_message = dir.string() + " is not a pack root: it holds neither pack30/ nor pack60/";
    return report;
  }
  report.pack_root = true;
  ProblemSink sink(report);
  AssetFiles files(dir);
  std::vector<std::pair<int, std::string>> buckets[2];
  DocumentCounter counter{progress};
  // A separate first pass over both packs, counting one index plus the Bucket documents of each. A
  // pack with 4 of them adds 5.
  for (int slot = 0; slot < 2; ++slot) {
    if (!packs[slot].present) continue;
    buckets[slot] = list_buckets(dir, std::string("pack") + pack_id(slot), sink);
    counter.total += 1 + buckets[slot].size();
  }
  for (int slot = 0; slot < 2; ++slot) {
    if (!packs[slot].present) {
      sink.add(std::string("pack") + pack_id(slot) + "/", "", "missing; the page reads both packs");
      continue;
    }
    check_pack(dir, slot, buckets[slot], packs[slot], files, sink, report, counter);
  }
  // Needs the facts of both packs, since a gate in one may lead to a map in the other.
  check_links(packs, files, sink);
  // Link problems were added after all document problems, so sorting brings each file's problems
  // together. The stable sort keeps them in the order they were found within a file.
  std::stable_sort(report.problems.begin(), report.problems.end(), [](const Problem& a, const Problem& b) {
    return file_order(a.file) < file_order(b.file);
  });
  return report;
}

int print_report(const CheckReport& report, std::ostream& out) {
  if (!report.pack_root) {
    out << "kelvarin-pack check: " << report.root_message << "\n";
    return 2;
  }
  std::size_t total = 0;
  for (const Problem& p : report.problems) out << format_problem(p) << "\n";
  // The counts include problems the sink did not keep. A file with 250 problems has 200 printed
  // above and gets a line for the other 50.
  for (const auto& [file, n] : report.problem_counts) {
    total += n;
    if (n > kProblemsKeptPerFile)
      out << file << ": ... and " << (n - kProblemsKeptPerFile) << " more problems\n";
  }
  const std::size_t files = report.problem_counts.size();
  std::string scope = std::to_string(report.index_entries) + " index entries, " +
                      std::to_string(report.records) + " records, " + std::to_string(report.documents) +
                      " documents";
  // The verdict rests on the full counts, not on the number of lines printed.
  if (total == 0) {
    out << "kelvarin-pack check: no problems (" << scope << ")\n";
    return 0;
  }
  out << "kelvarin-pack check: " << total << (total == 1 ? " problem" : " problems") << " in " << files
      << (files == 1 ? " file" : " files") << " (" << scope << ")\n";
  return 1;
}

}  // namespace kelvarin::pack
