/*
 * Generates the files the benchmarks read and owns the temporary directory that holds them. The
 * first call that needs the fixture builds a single shared instance, which writes the bucket
 * document, the large image and the track; later calls reuse it, and its destructor removes the
 * directory. Pool images are added only when a benchmark asks for a size. Content comes from fixed
 * seeds: the document is assembled as JSON text by small append helpers, while images and track
 * are a short header followed by noise.
 */
#include "fixture.h"

#include <simdjson.h>
#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <fstream>
#include <set>
#include <stdexcept>
#include <system_error>

namespace kelvarin::bench {

namespace {

using namespace std::string_view_literals;
// Only the first bytes matter: they decide the content type.
constexpr std::string_view kPngSignature = "\x89PNG\r\n\x1a\n"sv;
// The sv suffix keeps the embedded zero bytes, giving 16 characters. Converted from a plain
// literal, the view would end after RIFF.
constexpr std::string_view kWaveHeader = "RIFF\0\0\0\0WAVEfmt "sv;

// xorshift64*: deterministic content, so every run reads the same bytes.
class Random {
 public:
  // The seed must not be zero: shifts and xors of zero stay zero, and every number would then be
  // 0.
  explicit Random(std::uint64_t seed) : state_(seed) {}
  std::uint64_t next() {
    state_ ^= state_ >> 12;
    state_ ^= state_ << 25;
    state_ ^= state_ >> 27;
    return state_ * 0x2545F4914F6CDD1DULL;
  }
  // Gives 0 to n - 1; n must be positive, since 0 would divide by zero.
  int below(int n) { return static_cast<int>(next() % static_cast<std::uint64_t>(n)); }

 private:
  std::uint64_t state_;
};

// Writes one to three bytes, so c must not exceed 0xFFFF. For example U+4E2D takes the last branch
// and becomes E4 B8 AD.
void append_utf8(std::string& out, char32_t c) {
  if (c < 0x80) {
    out += static_cast<char>(c);
  } else if (c < 0x800) {
    out += static_cast<char>(0xC0 | (c >> 6));
    out += static_cast<char>(0x80 | (c & 0x3F));
  } else {
    out += static_cast<char>(0xE0 | (c >> 12));
    out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (c & 0x3F));
  }
}

// A JSON string of CJK ideographs, 2 to 9 of them.
void append_name(std::string& out, Random& random) {
  out += '"';
  const int length = 2 + random.below(8);
  for (int i = 0; i < length; ++i)
    append_utf8(out, static_cast<char32_t>(0x4E00 + random.below(0x9FA5 - 0x4E00)));
  out += '"';
}

// Leaves a comma behind the value, which the caller must remove or overwrite when the object or
// list ends. The key is written without escaping, so it must not contain quotes or backslashes.
void append_field(std::string& out, const char* key, int value) {
  out += '"';
  out += key;
  out += "\":";
  out += std::to_string(value);
  out += ',';
}

void append_name_field(std::string& out, const char* key, Random& random) {
  out += '"';
  out += key;
  out += "\":";
  append_name(out, random);
  out += ',';
}

// Drops the comma left by the last field, since JSON allows none before the closing brace.
void close_object(std::string& out) {
  if (out.back() == ',') out.pop_back();
  out += '}';
}

// One Map detail record of about target bytes: the usual lists, then NPCs until the size is reached.
void append_record(std::string& out, int id, std::size_t target, Random& random) {
  // The output already holds earlier records, so the size of this one is measured from here.
  const std::size_t start = out.size();
  out += '{';
  append_field(out, "id", id);
  append_name_field(out, "n", random);
  out += "\"c\":\"野外与迷宫\",\"img\":\"pack30/map/" + std::to_string(id) + ".png\",";
  append_field(out, "mx", -4096);
  append_field(out, "my", -3072);
  append_field(out, "cw", 8192);
  append_field(out, "ch", 6144);
  append_name_field(out, "bgmn", random);
  out += "\"warps\":[";
  for (int w = 0; w < 24; ++w) {
    out += '{';
    append_field(out, "x", random.below(200));
    append_field(out, "y", random.below(200));
    append_name_field(out, "name", random);
    append_field(out, "to", 1000 + random.below(200));
    append_field(out, "tx", random.below(200));
    append_field(out, "ty", random.below(200));
    append_field(out, "has", 1);
    close_object(out);
    out += ',';
  }
  // Overwrites the comma after the last element. This relies on the list having at least one
  // element; with none it would overwrite the opening bracket.
  out.back() = ']';
  out += ",\"enc\":[";
  for (int e = 0; e < 12; ++e) {
    out += '{';
    append_field(out, "x1", random.below(100));
    append_field(out, "y1", random.below(100));
    // The first corner lies in 0 to 99 and the second in 100 to 199, so x2 and y2 are always the
    // larger. The levels below are kept in order the same way: 1 to 40, then 41 to 80.
    append_field(out, "x2", 100 + random.below(100));
    append_field(out, "y2", 100 + random.below(100));
    out += "\"m\":[";
    for (int m = 0; m < 4; ++m) {
      out += '{';
      append_name_field(out, "n", random);
      append_field(out, "lv1", 1 + random.below(40));
      append_field(out, "lv2", 41 + random.below(40));
      close_object(out);
      out += ',';
    }
    out.back() = ']';
    out += '}';
    out += ',';
  }
  out.back() = ']';
  out += ",\"gath\":[],\"dung\":[],\"npcs\":[";
  // Runs at least once even for a target of 0, so there is always a trailing comma for the closing
  // bracket to replace.
  do {
    out += '{';
    append_name_field(out, "n", random);
    append_field(out, "x", random.below(200));
    append_field(out, "y", random.below(200));
    close_object(out);
    out += ',';
  } while (out.size() - start < target);
  out.back() = ']';
  out += '}';
}

// Builds 200 records, ids 1000 to 1199, in one object keyed by id.
std::string bucket_document() {
  Random random(0x6b656c766172696eULL);
  std::string out = "{";
  for (int id = 1000; id < 1200; ++id) {
    // The bytes still missing are shared among the records still to come, so a record that
    // overshoots makes the later ones smaller. The first share is 5,242,879 / 200 = 26,214. The
    // comparison stops the unsigned subtraction from wrapping once the size is passed.
    const std::size_t left = kBucketBytes > out.size() ? kBucketBytes - out.size() : 0;
    const std::size_t target = left / static_cast<std::size_t>(1200 - id);
    out += "\"" + std::to_string(id) + "\":";
    // Asks for 64 bytes less than the share, because the key and the NPC that crosses the target
    // come on top.
    append_record(out, id, target > 64 ? target - 64 : 0, random);
    out += ',';
  }
  out.back() = '}';
  return out;
}

// The size must be at least the header's length, or the resize cuts the header. A tail shorter
// than 8 bytes stays zero.
std::string noise(std::string_view header, std::size_t size, std::uint64_t seed) {
  std::string out(header);
  out.resize(size);
  Random random(seed);
  for (std::size_t i = header.size(); i + 8 <= size; i += 8) {
    const std::uint64_t word = random.next();
    // Takes the low byte first by shifting, so the content does not depend on the machine's byte
    // order.
    for (int b = 0; b < 8; ++b) out[i + b] = static_cast<char>(word >> (8 * b));
  }
  return out;
}

void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream file(path, std::ios::binary | std::ios::trunc);
  file.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  // One check covers a failed open as well as a failed write, since either leaves the stream in a
  // failed state.
  if (!file) throw std::runtime_error("cannot write " + path.string());
}

class Fixture {
 public:
  Fixture() {
    const char* tmp = std::getenv("TMPDIR");
    // An unset or empty TMPDIR falls back to /tmp. mkdtemp replaces the six X characters in place,
    // so root_ is taken from the string only afterwards.
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/kelvarin-bench-XXXXXX";
    if (!::mkdtemp(pattern.data())) throw std::system_error(errno, std::system_category(), "mkdtemp");
    root_ = pattern;

    const std::string bucket = bucket_document();
    simdjson::dom::parser parser;
    // Parsed once here so that a mistake in the append helpers stops the run instead of reaching a
    // benchmark.
    if (parser.parse(bucket).error()) throw std::runtime_error("generated bucket document is not JSON");
    write_file(root_ / kBucketRel, bucket);
    write_file(root_ / kImageRel, noise(kPngSignature, kImageBytes, 2));
    write_file(root_ / kTrackRel, noise(kWaveHeader, kTrackBytes, 3));
  }
  // Takes the error_code overload because an exception leaving a destructor would end the program.
  ~Fixture() {
    std::error_code ignored;
    std::filesystem::remove_all(root_, ignored);
  }
  const std::filesystem::path& root() const { return root_; }
  void ensure_pool_images(std::size_t bytes) {
    // insert reports whether the size is new, so a second request for the same size returns
    // without writing.
    if (!pool_sizes_.insert(bytes).second) return;
    for (int i = 0; i < kPoolImages; ++i) {
      // Seeds 100 to 163 give each image its own content.
      write_file(root_ / pool_image_rel(bytes, i), noise(kPngSignature, bytes, 100 + i));
    }
  }

 private:
  std::filesystem::path root_;
  std::set<std::size_t> pool_sizes_;
};

// Nothing is written until the first call. Being a static local, the instance is destroyed at
// normal exit, which removes the files.
Fixture& fixture() {
  static Fixture instance;
  return instance;
}

}  // namespace

// The size is part of the name, so sets of different sizes can coexist: 262144 and 3 give
// pack30/sprite/262144_3.png.
std::string pool_image_rel(std::size_t bytes, int index) {
  return "pack30/sprite/" + std::to_string(bytes) + "_" + std::to_string(index) + ".png";
}

const std::filesystem::path& fixture_root() { return fixture().root(); }

// The fixture itself writes nothing below install or dev.
std::unique_ptr<AppState> fixture_state() {
  return make_app_state(fixture_root(), fixture_root() / "install", fixture_root() / "dev");
}

void ensure_pool_images(std::size_t bytes) { fixture().ensure_pool_images(bytes); }

}  // namespace kelvarin::bench
