// Each case breaks one thing in a copy of the generated fixture and expects the checker to name it.
#include <gtest/gtest.h>

#include <sstream>

#include "check/check_pack.h"
#include "pack_fixture.h"

namespace kelvarin::pack::testing {
namespace {

namespace fs = std::filesystem;

// One row of the table: a way to damage a private copy of the fixture and the line that must
// result. Other lines may be printed as well; only this one is looked for.
struct BrokenCase {
  // Becomes the test's name in GoogleTest, so it must be unique and hold only letters, digits and
  // underscores.
  const char* name;
  std::function<void(const fs::path&)> breakage;
  const char* expected;  // a substring of one printed line; "*" stands for any text (coordinates that move
                         // whenever the generator changes)
};

// Splits the pattern at its stars and looks for the pieces in order, each after the end of the one
// before. For "column *: invalid" and the line "column 12: invalid", the first piece ends at 7 and
// the second is found at 9, so it matches. Taking the earliest hit leaves the most text for later
// pieces, so no backtracking is needed. A star may also stand for nothing.
bool matches(const std::string& line, std::string_view pattern) {
  std::size_t at = 0;
  while (true) {
    std::size_t star = pattern.find('*');
    // With no star left, substr(0, npos) takes the rest of the pattern. The first search starts at
    // 0 but may hit anywhere, so the line's beginning is not pinned.
    std::size_t found = line.find(pattern.substr(0, star), at);
    if (found == std::string::npos) return false;
    at = found + pattern.substr(0, star).size();
    // The last piece was found; whatever follows it in the line is ignored.
    if (star == std::string_view::npos) return true;
    pattern.remove_prefix(star + 1);
  }
}

// Edits a single record of one bucket and leaves the rest of the document alone. The id must name
// a record the bucket already holds, since the callbacks change members they expect to find.
void on_record(const fs::path& dir, const char* bucket, const char* id,
               const std::function<void(OrderedJson&)>& fn) {
  edit_json(dir / bucket, [&](OrderedJson& doc) { fn(doc[id]); });
}

// The bucket most cases damage. The ids and buckets in these cases fit id / 200 rounded down: 1000
// and 1187 give 5, 199 gives 0 and 50000 gives 250.
const char* const kB5 = "pack30/data/b_5.enc";
const char* const kIndex30 = "pack30/data/index.enc";

// Some rows pin positions worked out from the text they write. In bucket_not_json the second comma
// is column 5 of "  2,,", and ▶ is printed just before it. In truncated_utf8_at_the_end ten bytes
// come before the cut character, which is byte 10 because bytes count from 0. In number_too_large
// the number fills columns 17 to 24 and the error is placed on its last character. Columns, unlike
// those bytes, count from 1.
std::vector<BrokenCase> broken_cases() {
  return {
      {"bucket_not_json", [](const fs::path& d) { write_text(d / kB5, "{\n  \"1000\": [1,\n  2,,\n]}"); },
       "pack30/data/b_5.enc: line 3, column 5: invalid JSON: * the line reads   2,▶,"},
      {"index_truncated",
       [](const fs::path& d) {
         // Half the text surely ends inside the JSON value. Where exactly depends on the fixture's
         // size, so the expected line stops before the column number.
         std::string text = read_text(d / kIndex30);
         write_text(d / kIndex30, text.substr(0, text.size() / 2));
       },
       "pack30/data/index.enc: line 1, column"},
      {"index_not_object", [](const fs::path& d) { write_text(d / kIndex30, "[]"); },
       "pack30/data/index.enc: expected a JSON object, found an array"},
      {"index_without_index_array",
       [](const fs::path& d) { edit_json(d / kIndex30, [](OrderedJson& j) { j.erase("index"); }); },
       "pack30/data/index.enc: missing required member \"index\""},
      {"required_member_missing",
       [](const fs::path& d) { on_record(d, kB5, "1000", [](OrderedJson& r) { r.erase("img"); }); },
       "pack30/data/b_5.enc: \"1000\": missing required member \"img\""},
      {"list_missing",
       [](const fs::path& d) { on_record(d, kB5, "1004", [](OrderedJson& r) { r.erase("dung"); }); },
       "pack30/data/b_5.enc: \"1004\": missing required member \"dung\""},
      {"member_of_wrong_type",
       [](const fs::path& d) { on_record(d, kB5, "1000", [](OrderedJson& r) { r["n"] = 5; }); },
       "pack30/data/b_5.enc: \"1000\".n: expected a string, found the number 5"},
      {"gate_target_as_string",
       [](const fs::path& d) {
         // The digits are right and only the type is wrong: a numeric string is not accepted as a
         // map id.
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["warps"][0]["to"] = "1001"; });
       },
       "\"1000\".warps[0].to: expected an integer, found a string"},
      {"monster_level_fraction",
       [](const fs::path& d) {
         // For a number of the wrong kind the message quotes the value; for a string it names only
         // the type.
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["enc"][0]["m"][1]["lv1"] = 2.5; });
       },
       "\"1000\".enc[0].m[1].lv1: expected an integer, found the number 2.5"},
      {"index_id_as_string",
       [](const fs::path& d) {
         // Position 1 is map 1000 in the generated index, and the cases below that edit index[1]
         // rely on that order.
         edit_json(d / kIndex30, [](OrderedJson& j) { j["index"][1]["id"] = "1000"; });
       },
       "pack30/data/index.enc: index[1].id: expected an integer, found a string"},
      {"index_id_beyond_exact_numbers",
       [](const fs::path& d) {
         // This is 2^54 + 1. A double holds every integer only up to 2^53, so the page would read
         // this one as 2^54, a different id.
         edit_json(d / kIndex30, [](OrderedJson& j) { j["index"][1]["id"] = 18014398509481985ull; });
       },
       "index[1].id: 18014398509481985 is not an integer the page can hold exactly"},
      {"index_id_listed_twice",
       [](const fs::path& d) {
         // The copy lands at index[29], so the expected line also depends on the generated index
         // having 29 entries. A new map there moves this number.
         edit_json(d / kIndex30, [](OrderedJson& j) { j["index"].push_back(j["index"][1]); });
       },
       "index[29].id: map 1000 is listed twice (also index[1])"},
      {"record_under_wrong_member_name",
       [](const fs::path& d) {
         edit_json(d / kB5, [](OrderedJson& j) {
           // The record still says id 1001. Since 1187 belongs to the same bucket as 1001, the
           // bucket is right and the member name is what disagrees.
           j["1187"] = j["1001"];
           j.erase("1001");
         });
       },
       "pack30/data/b_5.enc: \"1187\".id: is 1001, but the record is filed under \"1187\""},
      {"record_in_wrong_bucket",
       [](const fs::path& d) {
         // Carries the record from one document to the other; both inner callbacks reach it by
         // reference.
         OrderedJson moved;
         edit_json(d / kB5, [&](OrderedJson& j) {
           // The copy has to come before the erase, which destroys the record in the bucket.
           moved = j["1004"];
           j.erase("1004");
         });
         edit_json(d / "pack30/data/b_6.enc", [&](OrderedJson& j) { j["1004"] = moved; });
       },
       "pack30/data/b_6.enc: \"1004\": map 1004 belongs in b_5.enc, not b_6.enc"},
      {"index_entry_without_record",
       [](const fs::path& d) { edit_json(d / kB5, [](OrderedJson& j) { j.erase("1005"); }); },
       "pack30/data/index.enc: index[6]: map 1005 has no record in pack30/data/b_5.enc"},
      {"index_entry_whose_bucket_is_missing",
       [](const fs::path& d) { fs::remove(d / "pack30/data/b_0.enc"); },
       "index[0]: map 199 has no record in pack30/data/b_0.enc (the document does not exist)"},
      {"record_without_index_entry",
       [](const fs::path& d) {
         // Erases by position, so the ids in the expected line hold only while entry 7 is map
         // 1006. The record itself stays in its bucket.
         edit_json(d / kIndex30, [](OrderedJson& j) { j["index"].erase(7); });  // 1006
       },
       "pack30/data/b_5.enc: \"1006\": map 1006 has no index entry"},
      {"record_in_the_pack_the_entry_does_not_name",
       [](const fs::path& d) { edit_json(d / kIndex30, [](OrderedJson& j) { j["index"][1]["pk"] = "60"; }); },
       "pack30/data/b_5.enc: \"1000\": the index entry of map 1000 (pack30/data/index.enc index[1]) sends "
       "the page "
       "to pack60"},
      {"pk_that_is_no_pack",
       [](const fs::path& d) { edit_json(d / kIndex30, [](OrderedJson& j) { j["index"][1]["pk"] = "90"; }); },
       "index[1].pk: is \"90\", not \"30\" or \"60\""},
      {"count_disagrees",
       [](const fs::path& d) { edit_json(d / kIndex30, [](OrderedJson& j) { j["index"][1]["nc"] = 3; }); },
       "pack30/data/index.enc: index[1].nc: is 3 but map 1000 has 8 NPC records"},
      {"count_missing",
       [](const fs::path& d) { edit_json(d / kIndex30, [](OrderedJson& j) { j["index"][1].erase("wc"); }); },
       "index[1]: has no \"wc\" but map 1000 has 9 Warp records"},
      {"count_of_a_list_that_shrank",
       [](const fs::path& d) {
         // Emptied rather than erased: the member is still present, so what remains wrong is the
         // index's count.
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["dung"] = OrderedJson::array(); });
       },
       "index[1].dc: is 1 but map 1000 has 0 Dungeon entrance records"},
      {"asset_path_climbing_out",
       [](const fs::path& d) {
         // Starts with pack30/, so a check of the prefix alone would let it pass; the ..
         // components are what refuse it.
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["img"] = "pack30/../../etc/passwd"; });
       },
       "\"1000\".img: \"pack30/../../etc/passwd\" is not a valid pack-relative path"},
      {"asset_path_absolute",
       [](const fs::path& d) {
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["npcs"][1]["a"] = "/etc/hosts"; });
       },
       "\"1000\".npcs[1].a: \"/etc/hosts\" is not a valid pack-relative path"},
      {"asset_path_with_drive_letter",
       [](const fs::path& d) {
         // The path itself holds single backslashes. The printed line doubles each one, which is
         // why the expected text needs four in the source.
         on_record(d, kB5, "1000",
                   [](OrderedJson& r) { r["gath"][0]["it"][0]["i"] = "C:\\icons\\fish.png"; });
       },
       "\"1000\".gath[0].it[0].i: \"C:\\\\icons\\\\fish.png\" is not a valid pack-relative path"},
      {"asset_path_outside_the_packs",
       [](const fs::path& d) {
         // Well formed as a relative path, so it passes the check the rows above fail and is
         // stopped by the next one.
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["img"] = "map/1000.png"; });
       },
       "\"1000\".img: \"map/1000.png\" does not begin with pack30/ or pack60/"},
      {"asset_path_a_url_escapes",
       [](const fs::path& d) {
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["npcs"][1]["a"] = "pack30/sprite/青岚 1.png"; });
       },
       "\"1000\".npcs[1].a: \"pack30/sprite/青岚 1.png\" holds characters an asset URL escapes"},
      {"asset_names_no_file", [](const fs::path& d) { fs::remove(d / "pack30/map/1004.png"); },
       "pack30/data/b_5.enc: \"1004\".img: \"pack30/map/1004.png\" names no file"},
      {"asset_names_a_directory",
       [](const fs::path& d) { on_record(d, kB5, "1000", [](OrderedJson& r) { r["img"] = "pack30/map"; }); },
       "\"1000\".img: \"pack30/map\" names a directory, not a file"},
      {"monster_icon_missing", [](const fs::path& d) { fs::remove(d / "pack30/icon/mon_01.png"); },
       "\"1000\".enc[0].m[1].a: \"pack30/icon/mon_01.png\" names no file"},
      {"gate_opens_a_map_without_record",
       [](const fs::path& d) {
         // Only the flag changes; the gate already leads to 7777. The unbroken fixture gives no
         // problems, so a gate to an unknown map is reported only once has is set.
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["warps"][6]["has"] = true; });
       },
       "pack30/data/b_5.enc: \"1000\".warps[6].to: map 7777 has no record"},
      {"gate_opens_a_map_without_image", [](const fs::path& d) { fs::remove(d / "pack30/map/1004.png"); },
       "\"1004\".img: so 1 gate or dungeon leads to map 1004, which cannot be shown: \"1000\".warps[3]"},
      {"gate_arrives_off_the_map",
       [](const fs::path& d) {
         // Far beyond the picture on one axis. The other coordinate is the generator's, hence the
         // star.
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["warps"][0]["tx"] = 99999; });
       },
       "\"1000\".warps[0].tx: arrival point (99999, *) lies outside the image of map 1001"},
      {"gate_pk_that_disagrees",
       [](const fs::path& d) {
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["warps"][0]["pk"] = "60"; });
       },
       "\"1000\".warps[0].pk: is \"60\" but map 1001 is read from pack 30"},
      {"dungeon_opens_a_map_without_record",
       [](const fs::path& d) {
         on_record(d, kB5, "1002", [](OrderedJson& r) {
           // The number 1 counts as set, and so does the string in the next row: has need not be a
           // boolean true.
           r["dung"][0]["has"] = 1;
           r["dung"][0]["to"] = 4711;
         });
       },
       "pack30/data/b_5.enc: \"1002\".dung[0].to: map 4711 has no record"},
      {"dungeon_has_without_target",
       [](const fs::path& d) {
         // The fixture's entry has no target, so setting the flag is enough to make it contradict
         // itself.
         on_record(d, kB5, "1022", [](OrderedJson& r) { r["dung"][0]["has"] = "yes"; });
       },
       "\"1022\".dung[0]: has is set but \"to\" is missing"},
      {"inbound_entry_no_gate_backs",
       [](const fs::path& d) {
         on_record(d, kB5, "1000",
                   [](OrderedJson& r) { r["inw"][0]["fx"] = r["inw"][0]["fx"].get<int>() + 1; });
       },
       "\"1000\".inw[0]: no gate on map 1001 at (*) leads to map 1000"},
      {"inbound_entry_from_nowhere",
       [](const fs::path& d) {
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["inw"][0]["from"] = 4711; });
       },
       "\"1000\".inw[0].from: map 4711 has no record, so no gate backs this entry"},
      {"inbound_entry_with_another_name",
       [](const fs::path& d) {
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["inw"][0]["name"] = "别处"; });
       },
       "\"1000\".inw[0].name: is \"别处\" but map 1001 is named \"青岚原野\""},
      {"track_file_missing", [](const fs::path& d) { fs::remove(d / "pack30/bgm/qzbgm_m1.enc"); },
       "pack30/data/index.enc: bgmList[0].file: track pack30/bgm/qzbgm_m1.enc is missing"},
      {"map_track_missing",
       [](const fs::path& d) { on_record(d, kB5, "1000", [](OrderedJson& r) { r["bgm"] = "nosuch.WAV"; }); },
       "\"1000\".bgm: track pack30/bgm/nosuch.enc is missing"},
      {"expansion_map_track_only_in_base_pack",
       [](const fs::path& d) {
         // The file exists in pack30, but an expansion map's track is looked for in pack60 first,
         // so the line names the pack60 path.
         on_record(d, "pack60/data/b_250.enc", "50000", [](OrderedJson& r) { r["bgm"] = "qzbgm_m1.wav"; });
       },
       "pack60/data/b_250.enc: \"50000\".bgm: track pack60/bgm/qzbgm_m1.enc is missing (the player looks in "
       "pack 60 "
       "first)"},
      {"document_not_utf8",
       [](const fs::path& d) {
         std::string text = read_text(d / kB5);
         // Overwrites the first byte of the name with 0xFF, which occurs nowhere in UTF-8. The
         // bucket must contain this name, since the position found is used directly.
         text[text.find("青岚镇")] = '\xff';
         write_text(d / kB5, text);
       },
       "pack30/data/b_5.enc: not UTF-8: invalid UTF-8 at byte"},
      {"truncated_utf8_at_the_end",
       [](const fs::path& d) { write_text(d / "pack30/data/b_9.enc", "{\"1888\": \"\xe9\xbe"); },
       "pack30/data/b_9.enc: not UTF-8: invalid UTF-8 at byte 10 (2 bytes)"},
      {"byte_order_mark",
       [](const fs::path& d) { write_text(d / kIndex30, "\xef\xbb\xbf" + read_text(d / kIndex30)); },
       "pack30/data/index.enc: starts with a UTF-8 byte-order mark"},
      {"document_above_the_hosts_limit",  // sparse: no disk is spent
       [](const fs::path& d) { fs::resize_file(d / "pack30/data/b_9.enc", std::uintmax_t{600} << 20); },
       "pack30/data/b_9.enc: too large: 629145600 bytes, above the host's limit of 536870912 bytes"},
      {"deep_nesting",
       [](const fs::path& d) { write_text(d / "pack30/data/b_9.enc", std::string(200000, '[')); },
       "pack30/data/b_9.enc: nesting deeper than 64 levels"},
      {"number_too_large",
       [](const fs::path& d) { write_text(d / "pack30/data/b_9.enc", "{\"1888\": {\"id\": 1e999999}}"); },
       "pack30/data/b_9.enc: line 1, column 24: invalid JSON: number overflow parsing '1e999999'"},
      {"point_off_the_image",
       [](const fs::path& d) {
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["npcs"][0]["x"] = -5000; });
       },
       "\"1000\".npcs[0].x: (-5000, *) lies outside the map image"},
      {"levels_upside_down",
       [](const fs::path& d) {
         // The generated lowest level is 3, and the expected line quotes it.
         on_record(d, kB5, "1000", [](OrderedJson& r) { r["enc"][0]["m"][1]["lv2"] = 0; });
       },
       "\"1000\".enc[0].m[1].lv2: highest level 0 is below the lowest, 3"},
      {"image_width_zero",
       [](const fs::path& d) { on_record(d, kB5, "1000", [](OrderedJson& r) { r["cw"] = 0; }); },
       "\"1000\".cw: must be greater than 0"},
      {"bucket_name_with_leading_zero",
       [](const fs::path& d) { write_text(d / "pack30/data/b_05.enc", "{}"); },
       "pack30/data/b_05.enc: not a Bucket document name"},
      {"expansion_pack_missing", [](const fs::path& d) { fs::remove_all(d / "pack60"); }, "pack60/: missing"},
  };
}

// GoogleTest finds this by argument-dependent lookup, so it must stay in BrokenCase's namespace.
// Without it a failing case would be described by the raw bytes of the struct.
void PrintTo(const BrokenCase& c, std::ostream* os) { *os << c.name; }

// Holds no state; it exists to give the test below its row through GetParam.
class BrokenPackTest : public ::testing::TestWithParam<BrokenCase> {};

// The order matters: copy, then break, then check. Every row starts from a fresh copy, so a
// breakage may delete whole folders without touching the shared fixture or other cases.
TEST_P(BrokenPackTest, NamesTheProblem) {
  TempDir dir;
  copy_fixture_to(dir.path());
  GetParam().breakage(dir.path());
  auto lines = problem_lines(dir.path());
  bool found = false;
  // One matching line is enough, wherever it stands; follow-on lines are allowed here and counted
  // in the cascade test instead.
  for (const auto& line : lines) found = found || matches(line, GetParam().expected);
  std::string all;
  for (const auto& line : lines) all += "  " + line + "\n";
  EXPECT_TRUE(found) << "expected a line containing:\n  " << GetParam().expected << "\ngot:\n" << all;
}

// The generator puts the row's name in the test's name, so one case can be picked with a filter.
INSTANTIATE_TEST_SUITE_P(Cases, BrokenPackTest, ::testing::ValuesIn(broken_cases()),
                         [](const auto& info) { return std::string(info.param.name); });

// A broken document or picture is reported with its cause, then one line for all it kept from being checked,
// never as a flood of follow-ons.
struct CascadeCase {
  // Printed only in failure messages, so unlike BrokenCase's name it may contain spaces.
  const char* name;
  std::function<void(const fs::path&)> breakage;
  // The number of patterns is checked too, so an extra line from the checker fails the case even
  // if all the expected ones are there.
  std::vector<const char*> lines;  // every line printed, in order
};

// Puts the comma before the last closing bracket, turning a final }]} into },]}. The file must
// contain a bracket: insert throws when rfind finds none.
void add_trailing_comma(const fs::path& file) {
  std::string text = read_text(file);
  text.insert(text.rfind(']'), ",");
  write_text(file, text);
}

TEST(CheckPackTest, OneBrokenThingGivesItsCauseAndOneLine) {
  // A local, so the lambda using it has to capture; kB5 and kIndex30 are at namespace scope and
  // need no capture.
  const char* const kIndex60 = "pack60/data/index.enc";
  const CascadeCase cases[] = {
      {"trailing comma in an index",
       [&](const fs::path& d) { add_trailing_comma(d / kIndex60); },
       {"pack60/data/index.enc: line 1, column *: invalid JSON: *unexpected ']'*; the line reads …*,▶]}",
        "pack60/data/index.enc: could not be used, so * checks that need it were not made (which "
        "records have index entries*"}},
      {"picture missing",
       [](const fs::path& d) { fs::remove(d / "pack30/map/1001.png"); },
       {"pack30/data/b_5.enc: \"1001\".img: \"pack30/map/1001.png\" names no file",
        "pack30/data/b_5.enc: \"1001\".img: so * gates and dungeons lead to map 1001, which cannot be shown: "
        "\"1000\".warps[0], *"}},
      {"bucket truncated",
       [](const fs::path& d) {
         std::string text = read_text(d / kB5);
         write_text(d / kB5, text.substr(0, text.size() / 2));
       },
       {"pack30/data/b_5.enc: line 1, column *: invalid JSON: *; the line reads …*▶",
        "pack30/data/b_5.enc: could not be used, so * checks that need it were not made (the index entries, "
        "gates*"}},
      {"bucket empty",
       [](const fs::path& d) { write_text(d / kB5, ""); },
       {"pack30/data/b_5.enc: is empty: a document holds one JSON value",
        "pack30/data/b_5.enc: could not be used, so *"}},
      {"index only white space",
       [](const fs::path& d) { write_text(d / kIndex30, "\n  \n"); },
       {"pack30/data/index.enc: holds only white space: a document holds one JSON value",
        "pack30/data/index.enc: could not be used, so *"}},
  };
  for (const CascadeCase& c : cases) {
    TempDir dir;
    copy_fixture_to(dir.path());
    c.breakage(dir.path());
    auto lines = problem_lines(dir.path());
    std::string all;
    for (const auto& line : lines) all += "  " + line + "\n";
    // Equal sizes must be certain before the loop, which indexes both lists with one counter. A
    // mismatch ends the whole test, so later cases are not run.
    ASSERT_EQ(lines.size(), c.lines.size()) << c.name << ":\n" << all;
    for (std::size_t k = 0; k < lines.size(); ++k) {
      EXPECT_TRUE(matches(lines[k], c.lines[k]))
          << c.name << ": line " << k << " is not " << c.lines[k] << ":\n"
          << all;
    }
  }
}

// The baseline for the broken cases: because the untouched fixture gives no lines, any line seen
// after a breakage comes from that breakage.
TEST(CheckPackTest, GeneratedWorldIsClean) {
  auto lines = problem_lines(fixture_world());
  // front() would be invalid on an empty list, but the message is built only when the check fails,
  // and then there is at least one line.
  EXPECT_TRUE(lines.empty()) << lines.size() << " problems, the first: " << lines.front();
}

// Runs the check and the report together and returns the report's status. The text goes to a
// string stream instead of the terminal, and a caller that wants only the status leaves out
// printed.
int exit_status(const fs::path& dir, std::string* printed = nullptr) {
  std::ostringstream out;
  int status = print_report(check_pack_root(dir), out);
  if (printed) *printed = out.str();
  return status;
}

// 0 means no problems, 1 means problems were found, and 2 means the path is no pack root, so
// nothing could be checked.
TEST(CheckPackTest, ExitStatusSaysCleanProblemsOrNoPackRoot) {
  std::string printed;
  EXPECT_EQ(exit_status(fixture_world(), &printed), 0);
  // Counts the entries of the generated world; adding a map to the generator changes the 42.
  EXPECT_NE(printed.find("no problems (42 index entries"), std::string::npos) << printed;

  TempDir broken;
  copy_fixture_to(broken.path());
  fs::remove(broken.path() / "pack30/map/1004.png");
  EXPECT_EQ(exit_status(broken.path(), &printed), 1);
  // One deleted picture gives two problems: the image that names no file, and the gate leading to
  // a map that cannot be shown. Both are filed under b_5.enc, hence one file.
  EXPECT_NE(printed.find("kelvarin-pack check: 2 problems in 1 file"), std::string::npos) << printed;

  TempDir empty;
  EXPECT_EQ(exit_status(empty.path(), &printed), 2);
  EXPECT_NE(printed.find("holds neither pack30/ nor pack60/"), std::string::npos) << printed;
  // A path that does not exist and a path to a plain file both give the same status as an empty
  // folder.
  EXPECT_EQ(exit_status(empty.path() / "nothing-here"), 2);
  EXPECT_EQ(exit_status(fixture_world() / "pack30/data/index.enc"), 2);
}

// The report caps what it prints for one file and sums up the rest in a closing "... and" line,
// while the exit status still says there were problems.
TEST(CheckPackTest, ManyProblemsInOneFileArePrintedBoundedly) {
  TempDir dir;
  copy_fixture_to(dir.path());
  edit_json(dir.path() / kB5, [](OrderedJson& j) {
    // The nested braces build an object from name and value pairs. The new records hold only a
    // name and a point, and the index's NPC count no longer fits either.
    for (int k = 0; k < 300; ++k) j["1000"]["npcs"].push_back({{"n", k}, {"x", 0}, {"y", 0}});
  });
  std::string printed;
  EXPECT_EQ(exit_status(dir.path(), &printed), 1);
  EXPECT_NE(printed.find("pack30/data/b_5.enc: ... and "), std::string::npos);
  // The bound covers the whole report and is lower than the 300 records added, so printing a line
  // for each would fail.
  EXPECT_LT(std::count(printed.begin(), printed.end(), '\n'), 260);
}

}  // namespace
}  // namespace kelvarin::pack::testing
