/*
 * Generates one small world on disk the first time it is asked for and hands out copies of it for
 * tests to damage. Edits go from file to JSON and back to file, after which the checker's findings
 * are returned as printed lines. The shared world must never be edited itself.
 */
#include "pack_fixture.h"

#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "check/check_pack.h"
#include "world_model.h"
#include "write_pack.h"

namespace kelvarin::pack::testing {

namespace fs = std::filesystem;

TempDir::TempDir() {
  // mkdtemp overwrites the X characters in place, so path_ is taken from the string only after the
  // call.
  std::string pattern = (fs::temp_directory_path() / "kelvarin-pack-test-XXXXXX").string();
  if (!mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
  path_ = pattern;
}

TempDir::~TempDir() {
  std::error_code ec;
  // The error_code overload keeps a failed removal from throwing out of the destructor.
  fs::remove_all(path_, ec);
}

const fs::path& fixture_world() {
  static TempDir dir;
  static bool made = [] {
    WorldOptions options;
    options.maps = 1;  // the core maps only
    options.tiny_pictures = true;
    write_world(build_world(options), dir.path(), {2});
    return true;
  }();
  (void)made;
  return dir.path();
}

void copy_fixture_to(const fs::path& dir) {
  fs::copy(fixture_world(), dir, fs::copy_options::recursive | fs::copy_options::overwrite_existing);
}

void edit_json(const fs::path& file, const std::function<void(OrderedJson&)>& edit) {
  // The ordered type keeps members in file order; text that is not JSON throws here.
  OrderedJson doc = OrderedJson::parse(read_text(file));
  edit(doc);
  write_text(file, doc.dump());
}

void write_text(const fs::path& file, const std::string& text) {
  std::ofstream out(file, std::ios::binary | std::ios::trunc);
  out << text;
}

std::string read_text(const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  std::stringstream s;
  s << in.rdbuf();
  return s.str();
}

std::vector<std::string> problem_lines(const fs::path& dir) {
  std::vector<std::string> lines;
  for (const Problem& p : check_pack_root(dir).problems) lines.push_back(format_problem(p));
  return lines;
}

}  // namespace kelvarin::pack::testing
