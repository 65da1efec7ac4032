/*
 * Makes up names by joining words picked from fixed lists, and serves the fixed tables of
 * monsters, pets and gathered items. The naming functions advance the caller's random stream, so
 * editing a list or adding a pick can change what later calls produce for the same seed. Where a
 * slot is taken, 0 selects the base world and any other value the second one. Nothing remembers
 * names already given, so duplicates are possible.
 */
#include "names.h"

#include <map>

namespace kelvarin::pack {

namespace {

const std::vector<std::string> kBasePrefixes = {
    "翠岭", "雾隐", "赤砂", "霜月", "碧水", "黑石", "落霞", "白桦", "金穗", "烈风", "幽蓝",
    "星坠", "苍狼", "暮色", "龙脊", "琥珀", "银杉", "紫荆", "铁炉", "清泉", "古木", "鹰巢",
    "沉钟", "云栖", "荒骨", "海鸣", "月牙", "熔岩", "雪松", "青铜", "晨露", "远帆"};
const std::vector<std::string> kSkyPrefixes = {"星辉", "虚空", "以太", "极光", "云海", "流明",
                                               "晶岚", "天穹", "浮光", "星砂", "幻月", "辰光"};
const std::vector<std::string> kGiven = {"艾琳", "巴鲁", "卡索",   "多莉", "伊万", "菲娜", "格雷",
                                         "赫拉", "基洛", "莉莉安", "摩根", "诺娃", "奥托", "佩拉",
                                         "奎因", "露娜", "赛勒斯", "塔莉", "乌鲁", "薇拉"};

}  // namespace

// The prefix is drawn before the suffix, so 雾隐 and 矿坑 make the cave 雾隐矿坑. City, Indoor and Island
// have a fixed suffix and use one pick fewer, which matters to whatever draws from the stream
// next.
std::string place_name(Rng& rng, MapKind kind, int slot) {
  const auto& prefixes = slot == 0 ? kBasePrefixes : kSkyPrefixes;
  std::string prefix = rng.pick(prefixes);
  switch (kind) {
    case MapKind::Village:
      return prefix + rng.pick(std::vector<std::string>{"村", "镇", "庄", "寨", "集"});
    case MapKind::City:
      return prefix + "城";
    case MapKind::Field:
      return prefix + rng.pick(std::vector<std::string>{"平原", "荒野", "森林", "沼泽", "丘陵", "峡谷",
                                                        "草甸", "海岸"});
    case MapKind::Cave:
      return prefix + rng.pick(std::vector<std::string>{"洞窟", "矿坑", "地穴", "溶洞"});
    case MapKind::Tower:
      return prefix + rng.pick(std::vector<std::string>{"塔", "尖塔", "钟楼"});
    case MapKind::Indoor:
      return prefix + "小屋";
    case MapKind::Island:
      return prefix + "岛";
  }
  return prefix;
}

std::string shop_name(Rng& rng) {
  static const std::vector<std::string> shops = {"杂货铺", "武器店", "防具店", "旅店", "民居",
                                                 "教堂",   "酒馆",   "工坊",   "仓库", "书屋"};
  return rng.pick(shops);
}

std::string npc_name(Rng& rng, MapKind kind) {
  static const std::vector<std::string> town = {"村长",   "铁匠",     "药剂师", "旅店老板娘",
                                                "守卫",   "吟游诗人", "渔夫",   "神秘商人",
                                                "面包师", "驿站马夫", "修女",   "占星师"};
  static const std::vector<std::string> wild = {"猎人", "迷路的旅人", "采药人", "樵夫", "探险家", "巡林员"};
  static const std::vector<std::string> deep = {"矿工", "考古学者", "受伤的冒险者", "隐士"};
  // Fields and islands share one list of roles, caves and towers another; villages, cities and
  // indoor maps fall through to the town list.
  const auto& roles = kind == MapKind::Field || kind == MapKind::Island ? wild
                      : kind == MapKind::Cave || kind == MapKind::Tower ? deep
                                                                        : town;
  std::string role = rng.pick(roles);
  // On success the bare role is the name; otherwise a given name follows, as in 铁匠·露娜.
  if (rng.chance(20)) return role;
  return role + "·" + rng.pick(kGiven);
}

// The table is static, so the reference stays valid until the program ends, and callers may keep
// pointers into it.
const std::vector<MonsterKind>& monster_kinds(int slot) {
  static const std::vector<MonsterKind> base = {
      {"绿芽史莱姆", 0}, {"洞穴蝙蝠", 1},  {"毒蘑菇", 2},   {"幽灵灯笼", 3}, {"铁甲甲虫", 4},
      {"灰狼", -1},      {"林地野猪", -1}, {"蓝史莱姆", 5}, {"沼泽蛙", -1},  {"石像鬼", 8},
      {"风铃鸟", 6},     {"岩石傀儡", 9},  {"影子猫", 7},   {"火蘑菇", 2}};
  static const std::vector<MonsterKind> sky = {
      {"星尘史莱姆", 0}, {"虚空蝙蝠", 1}, {"晶簇蘑菇", 2}, {"游荡星灵", 3}, {"机关甲虫", 4},
      {"雷角兽", -1},    {"云鲸幼崽", 5}, {"浮游水母", 6}, {"以太傀儡", 9}, {"极光狐", 7}};
  return slot == 0 ? base : sky;
}

const MonsterKind& level_one_pet(int slot) {
  static const MonsterKind base{"小绒兔", 8};
  static const MonsterKind sky{"星光绒球", 8};
  return slot == 0 ? base : sky;
}

const std::vector<ItemKind>& gather_items(const std::string& kind) {
  static const std::map<std::string, std::vector<ItemKind>> items = {
      {"采药", {{"止血草", 0}, {"月光花", 6}, {"野莓", 5}, {"苦艾", -1}}},
      {"伐木", {{"白桦木", 3}, {"橡木", 3}, {"松脂", -1}}},
      {"钓鱼", {{"银鳞鱼", 2}, {"彩虹贝", 7}, {"河虾", -1}}},
      {"采矿", {{"铁矿石", 1}, {"蓝晶石", 4}, {"煤块", -1}, {"秘银矿", 1}}},
  };
  // The key must match one of the four kinds exactly; at() throws std::out_of_range for any other
  // text.
  return items.at(kind);
}

// Draws on the same prefixes as place_name, so a dungeon can share its prefix with a map.
std::string dungeon_name(Rng& rng, int slot) {
  const auto& prefixes = slot == 0 ? kBasePrefixes : kSkyPrefixes;
  static const std::vector<std::string> kinds = {"迷宫", "地下城", "试炼之地", "遗迹", "深渊"};
  return rng.pick(prefixes) + rng.pick(kinds);
}

std::string dungeon_floors(Rng& rng) {
  // `low` is drawn first because `high` builds on it, and high is at least two above low. With low
  // 2 and high 7 the three forms below read 2-7层, 随机 3~9 层 and B1-B7; the last ignores low.
  int low = rng.range(1, 3), high = low + rng.range(2, 8);
  switch (rng.range(0, 2)) {
    case 0:
      return std::to_string(low) + "-" + std::to_string(high) + "层";
    case 1:
      return "随机 " + std::to_string(low + 1) + "~" + std::to_string(high + 2) + " 层";
    default:
      return "B1-B" + std::to_string(high);
  }
}

}  // namespace kelvarin::pack
