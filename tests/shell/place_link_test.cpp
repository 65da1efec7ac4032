// Links to a place: what parses, what is refused and why, and what the page is handed.
#include "shell/place_link.h"

#include <gtest/gtest.h>

#include <nlohmann/json.hpp>
#include <string>

namespace kelvarin::shell {
namespace {

// The tests compare these three texts with parse_place_link's error in full, so a reworded message
// must change here too. They split refusals by the part at fault: the shape of the link, the map
// number, then the coordinates.
constexpr const char* kNotOurForm = "链接不是 kelvarin:map/{编号} 的形式";
constexpr const char* kBadMap = "链接中的地图编号无效";
constexpr const char* kBadPlace = "链接中的坐标无效，应为 ?x={x}&y={y}";

// A link carries both coordinates or neither, in either order, and the scheme may be in capitals.
// Map numbers run from 0 to 2147483647; coordinates may also be negative, down to -2147483647
// here.
TEST(PlaceLink, GoodLinks) {
  const struct {
    const char* text;
    std::int64_t map;
    // Empty means the link named no point, which differs from zero: ?x=-3&y=0 must give a y that
    // holds 0.
    std::optional<std::int64_t> x, y;
  } cases[] = {
      {"kelvarin:map/1000", 1000, {}, {}},
      {"kelvarin:map/2000?x=85&y=46", 2000, 85, 46},
      {"kelvarin:map/2000?y=46&x=85", 2000, 85, 46},
      {"kelvarin:map/7?x=-3&y=0", 7, -3, 0},
      {"KELVARIN:map/1000", 1000, {}, {}},
      // Unknown ids are the page's to judge.
      {"kelvarin:map/0", 0, {}, {}},
      {"kelvarin:map/2147483647?x=2147483647&y=-2147483647", 2147483647, 2147483647, -2147483647},
  };
  for (const auto& c : cases) {
    const auto got = parse_place_link(c.text);
    // ASSERT rather than EXPECT, because the lines below read value(), which is there only on
    // success. The error in the message is read only when the check fails.
    ASSERT_TRUE(got) << c.text << ": " << got.error();
    EXPECT_EQ(got.value().map, c.map) << c.text;
    EXPECT_EQ(got.value().x, c.x) << c.text;
    EXPECT_EQ(got.value().y, c.y) << c.text;
  }
}

// Near misses of the good links. Only the scheme ignores case: Map, X and Y are refused. A map
// number takes no sign at all, and 2147483648 is one past the largest accepted. The query must be
// exactly one x and one y, so x=1&x=2 fails although it has two parameters.
TEST(PlaceLink, RefusedWithTheReason) {
  const struct {
    const char* text;
    const char* reason;
  } cases[] = {
      // Not our form.
      {"kelvarin:", kNotOurForm},
      {"kelvarin:list/1000", kNotOurForm},
      {"kelvarin://localhost/#2000", kNotOurForm},
      {"kelvarin:map/1000/", kNotOurForm},
      {"kelvarin:map/1000#x", kNotOurForm},
      {"kelvarin:Map/1000", kNotOurForm},
      {"http://example.com/map/1000", kNotOurForm},
      // Malformed map ids.
      {"kelvarin:map/", kBadMap},
      {"kelvarin:map/abc", kBadMap},
      {"kelvarin:map/-5", kBadMap},
      {"kelvarin:map/+5", kBadMap},
      {"kelvarin:map/1e3", kBadMap},
      {"kelvarin:map/ 1000", kBadMap},
      {"kelvarin:map/2147483648", kBadMap},
      {"kelvarin:map/99999999999999999999", kBadMap},
      {"kelvarin:map/?x=1&y=2", kBadMap},
      // Malformed places.
      {"kelvarin:map/1000?", kBadPlace},
      {"kelvarin:map/1000?x=1", kBadPlace},
      {"kelvarin:map/1000?y=1", kBadPlace},
      {"kelvarin:map/1000?x=1&y=", kBadPlace},
      {"kelvarin:map/1000?x=1.5&y=2", kBadPlace},
      {"kelvarin:map/1000?x=1&y=2&z=3", kBadPlace},
      {"kelvarin:map/1000?x=1&x=2", kBadPlace},
      {"kelvarin:map/1000?x=1&&y=2", kBadPlace},
      {"kelvarin:map/1000?x=-&y=2", kBadPlace},
      {"kelvarin:map/1000?x=0x10&y=2", kBadPlace},
      {"kelvarin:map/1000?x=1&y=3000000000", kBadPlace},
      {"kelvarin:map/1000?X=1&Y=2", kBadPlace},
  };
  for (const auto& c : cases) {
    const auto got = parse_place_link(c.text);
    ASSERT_FALSE(got) << c.text;
    EXPECT_EQ(got.error(), c.reason) << c.text;
  }
}

// The prefix with its colon decides, whatever follows it. Kelvarin:whatever counts although it
// names no map, while kelvarin without the colon and a path that merely contains the scheme do
// not.
TEST(PlaceLink, IsALinkArgumentByItsSchemeAlone) {
  EXPECT_TRUE(is_link_argument("kelvarin:map/1000"));
  EXPECT_TRUE(is_link_argument("Kelvarin:whatever"));
  for (const char* other : {"", "--help", "map/1000", "/tmp/kelvarin:map", "kelvarin", "http://x/"}) {
    EXPECT_FALSE(is_link_argument(other)) << other;
  }
}

// Most comparisons parse the detail first, so key order and spacing do not matter to them. The
// link is kept in both outcomes; a refused one carries error in place of map, x and y.
TEST(PlaceLink, WhatThePageIsHanded) {
  EXPECT_EQ(nlohmann::json::parse(link_detail("kelvarin:map/2000?x=85&y=46")),
            nlohmann::json({{"link", "kelvarin:map/2000?x=85&y=46"}, {"map", 2000}, {"x", 85}, {"y", 46}}));
  EXPECT_EQ(nlohmann::json::parse(link_detail("kelvarin:map/1000")),
            nlohmann::json({{"link", "kelvarin:map/1000"}, {"map", 1000}}));
  EXPECT_EQ(nlohmann::json::parse(link_detail("kelvarin:map/abc")),
            nlohmann::json({{"link", "kelvarin:map/abc"}, {"error", kBadMap}}));
  // Bytes that are not UTF-8 cannot break the JSON.
  EXPECT_EQ(nlohmann::json::parse(link_detail("kelvarin:map/\xff"))["error"], kBadMap);
  // Quotes and script cannot leave the detail.
  const std::string script = link_event_script("kelvarin:map/1'});alert(1);//\"</script>");
  // These two checks read the raw text, so here order does matter: error comes before link, as
  // nlohmann::json sorts its keys by name.
  EXPECT_TRUE(
      script.starts_with("window.dispatchEvent(new CustomEvent('kelvarin-link', {detail: {\"error\":"))
      << script;
  // Only the double quote gains a backslash. The single quote stays as it is, because the link
  // sits inside a double-quoted string where it ends nothing.
  EXPECT_NE(script.find("\"link\":\"kelvarin:map/1'});alert(1);//\\\"</script>\""), std::string::npos)
      << script;

  // The start address: the detail as encodeURIComponent writes it.
  EXPECT_EQ(start_url_with_link("kelvarin://localhost/", "kelvarin:map/1000"),
            "kelvarin://localhost/#link=%7B%22link%22%3A%22kelvarin%3Amap%2F1000%22%2C%22map%22%3A1000%7D");
  // Each UTF-8 byte of the message is escaped on its own, so its first character, 链, becomes
  // %E9%93%BE. The literal is split inside the escape %96; adjacent literals join, so the text is
  // unbroken.
  EXPECT_EQ(start_url_with_link("kelvarin://localhost/", "kelvarin:map/x"),
            "kelvarin://localhost/"
            "#link=%7B%22error%22%3A%22%E9%93%BE%E6%8E%A5%E4%B8%AD%E7%9A%84%E5%9C%B0%E5%9B%BE%E7%BC%"
            "96%E5%8F%B7%E6%97%A0%E6%95%88%22%2C%22link%22%3A%22kelvarin%3Amap%2Fx%22%7D");
}

TEST(PlaceLink, OneApplicationIdPerDataFolder) {
  const std::string a =
      application_id_for("org.kelvarin.Kelvarin", "/home/u/.local/share/org.kelvarin.Kelvarin");
  // The folder is compared by where it leads, not by its spelling: an extra ./ must not yield a
  // second id.
  EXPECT_EQ(a, application_id_for("org.kelvarin.Kelvarin", "/home/u/.local/share/./org.kelvarin.Kelvarin"));
  EXPECT_NE(a, application_id_for("org.kelvarin.Kelvarin", "/home/u/other"));
  EXPECT_TRUE(a.starts_with("org.kelvarin.Kelvarin.D")) << a;
  // The part after the prefix has a fixed length of 16, so a longer folder path does not lengthen
  // the id.
  EXPECT_EQ(a.size(), std::string("org.kelvarin.Kelvarin.D").size() + 16) << a;
}

}  // namespace
}  // namespace kelvarin::shell
