/*
 * Decides which maps a world has and how they connect, before anything is laid out or drawn. A
 * fixed core of hand-written maps is planned first; generated regions then use up what is left of
 * the requested map count, each tied to the region before it in the same pack. Everything goes
 * through one Planner, which appends to the plan and remembers the ids in use. The core has to
 * come first, because its ids must be taken before new ones are handed out and the first regions
 * attach to two of its maps.
 */
#include "world_plan.h"

#include <algorithm>
#include <set>

#include "names.h"

namespace kelvarin::pack {

namespace {

// These serve both as a map's category and as its tags, so one map can carry several: 1000 has
// kTown as category and kTown and kIsland as tags.
const std::string kIsland = "主岛";
const std::string kCity = "主城";
const std::string kTown = "村镇";
const std::string kWild = "野外与迷宫";
const std::string kIndoor = "室内与其他";

using Tags = std::optional<std::vector<std::string>>;

// Holds a reference to the plan it fills, so the plan must outlive it. Maps should be added
// through add, which also marks their ids as used; an id pushed straight into the plan could be
// handed out again by next_id.
class Planner {
 public:
  explicit Planner(WorldPlan& plan) : plan_(plan) {}

  // The record goes to the listing pack unless the caller changes record_slot afterwards. Passing
  // {} for tags means no tag list at all, not an empty one. A repeated id is not refused.
  MapPlan& add(int id, int slot, MapKind kind, std::string name, std::string category, Tags tags, int w,
               int h) {
    MapPlan m;
    m.id = id;
    m.slot = slot;
    m.record_slot = slot;
    m.kind = kind;
    m.name = std::move(name);
    m.category = std::move(category);
    m.tags = std::move(tags);
    m.width = w;
    m.height = h;
    used_.insert(id);
    plan_.maps.push_back(std::move(m));
    return plan_.maps.back();
  }

  // Stores both ends by id without looking them up, so the caller has to name maps that are in the
  // plan.
  void link(int a, SpotKind ka, int b, SpotKind kb) { plan_.links.push_back({a, ka, b, kb}); }
  void dead(int map, SpotKind kind, int to, std::string name, std::optional<std::string> pk = std::nullopt) {
    plan_.dead_gates.push_back({map, kind, to, std::move(name), std::move(pk)});
  }

  // Returns the first free id at or after the slot's counter and marks it used at once. The
  // counter stays on that id, and the next call steps past it: slot 0 gives 1060, then 1061. Ids
  // of core maps, such as 1199 and 1200, are stepped over in the same way.
  int next_id(int slot) {
    int& next = next_[slot];
    while (used_.count(next)) {
      ++next;
      if (slot == 0 && next == pack_format::kUnlistedPack60From)
        next = 200000;  // keep clear of the expansion's ids (docs/pack-format.md#which-pack-holds-a-map)
    }
    used_.insert(next);
    return next;
  }

  std::size_t count() const { return plan_.maps.size(); }
  // Searches the list from the start. An unknown id yields the first map instead of an error, so
  // pass only ids that were added, and never call it on an empty plan.
  MapPlan& find(int id) {
    for (auto& m : plan_.maps) {
      if (m.id == id) return m;
    }
    return plan_.maps.front();
  }

 private:
  WorldPlan& plan_;
  std::set<int> used_;
  int next_[2] = {1060, 50030};
};

// Each reference returned by add is filled in before the next add and not used after it, so it
// need not survive growth of the map list. Keep to that when adding maps here.
void plan_core(Planner& p, WorldPlan& plan, bool have_mp3) {
  const auto E = SpotKind::Exit, D = SpotKind::Door, S = SpotKind::Stair;
  const std::string m1 = "qzbgm_m1.wav", f1 = "qzbgm_f1.wav", d1 = "qzbgm_d1.wav", c1 = "qzbgm_c1.wav";
  // File names are matched as text, so the capital .WAV of e2 must be kept wherever the track is
  // named; plan_region spells it the same way.
  const std::string e1 = "qzbgm_e1.wav", e2 = "qzbgm_e2.WAV", e3 = "qzbgm_e3.wav";
  plan.tracks = {
      {0, m1, "青岚晨曲", TrackMood::Village, false}, {0, f1, "原野之风", TrackMood::Field, false},
      {0, d1, "幽暗回响", TrackMood::Cave, false},    {0, c1, "银月圆舞曲", TrackMood::City, have_mp3},
      {1, e1, "星穹序章", TrackMood::Sky, false},     {1, e2, "浮空回廊", TrackMood::Cave, false},
      {1, e3, "港湾夜曲", TrackMood::Harbour, false}};

  // The starting village: gates of every kind, people, a pond to fish in, a way down into the sewers.
  auto& start = p.add(1000, 0, MapKind::Village, "青岚镇", kTown, Tags{{kTown, kIsland}}, 40, 34);
  start.bgm = m1;
  start.bgmn = "青岚晨曲";
  start.npcs = 8;
  start.zone_sizes = {2};
  start.lv1_zone = true;
  start.gathering = {"钓鱼", "采药"};
  // Map 1030 is added further down. Only its id is stored here, so the order of the two does not
  // matter.
  start.dungeons = {{1030, true, true}};
  start.level = 1;

  auto& plain = p.add(1001, 0, MapKind::Field, "青岚原野", kWild, {}, 36, 32);
  plain.scale = 0.5;
  plain.bgm = f1;
  plain.npcs = 1;
  plain.zone_sizes = {1, 2, 3};
  plain.gathering = {"伐木"};
  plain.level = 3;

  auto& island = p.add(1002, 0, MapKind::Island, "苍澜主岛", kIsland, Tags{{kIsland, kWild}}, 130, 120);
  island.bgm = f1;
  island.bgmn = "苍澜远眺";
  island.npcs = 4;
  island.zone_sizes = {2, 3, 1, 4};
  island.lv1_zone = true;
  island.gathering = {"采药", "钓鱼"};
  island.dungeons = {{std::nullopt, false, true}};
  island.level = 8;

  auto& city = p.add(1003, 0, MapKind::City, "银月城", kCity, Tags{{kCity, kIsland}}, 44, 44);
  city.webp = true;
  city.scale = 0.75;
  city.bgm = c1;
  city.bgmn = "银月圆舞曲";
  city.npcs = 10;

  auto& shop = p.add(1004, 0, MapKind::Indoor, "青岚镇·杂货铺", kIndoor, {}, 12, 10);
  shop.scale = 1.25;
  shop.npcs = 1;
  // The quotes, ampersand and angle brackets are part of the name. Several strings below carry
  // them too, so code that puts such text into markup has to escape it.
  shop.extra_npcs = {"商人'老K' & <学徒>"};
  auto& inn = p.add(1005, 0, MapKind::Indoor, "青岚镇·旅店", kIndoor, {}, 14, 12);
  inn.npcs = 2;
  inn.bgm = m1;
  inn.bgmn = "炉火旁";
  p.add(1006, 0, MapKind::Indoor, "村长宅", kIndoor, Tags{{kTown}}, 10, 10).npcs = 1;

  auto& woods = p.add(1007, 0, MapKind::Field, "Whispering Woods 低语森林", kWild, {}, 30, 30);
  woods.bgm = f1;
  woods.npcs = 1;
  woods.zone_sizes = {2, 2};
  woods.lv1_zone = true;
  woods.gathering = {"采药"};
  woods.dungeons = {{7779, false, true}};
  woods.level = 5;

  auto& armoury = p.add(1008, 0, MapKind::Indoor, "银月城·武器店", kIndoor, {}, 12, 10);
  armoury.webp = true;
  armoury.npcs = 1;
  auto& chapel = p.add(1009, 0, MapKind::Indoor, "银月城·教堂", kIndoor, Tags{{kIndoor, kCity}}, 16, 14);
  chapel.npcs = 2;
  chapel.bgmn = "圣歌";

  auto& b1 = p.add(1010, 0, MapKind::Cave, "Misty Cave 迷雾洞窟 B1", kWild, {}, 32, 30);
  b1.bgm = d1;
  b1.zone_sizes = {4, 2};
  b1.gathering = {"采矿"};
  b1.level = 6;
  auto& b2 = p.add(1011, 0, MapKind::Cave, "Misty Cave 迷雾洞窟 B2", kWild, {}, 28, 28);
  b2.bgm = d1;
  b2.scale = 0.75;
  b2.zone_sizes = {3};
  b2.level = 9;
  auto& b3 = p.add(1012, 0, MapKind::Cave, "迷雾洞窟 B3·深渊", kWild, {}, 24, 24);
  b3.bgm = d1;
  b3.bgmn = "深渊低语";
  b3.zone_sizes = {1, 1};
  b3.dungeons = {{1013, true, true}};
  b3.level = 12;
  auto& heart = p.add(1013, 0, MapKind::Cave, "雾之心", kWild, {}, 16, 16);
  heart.bgm = d1;
  heart.npcs = 1;
  heart.zone_sizes = {1};
  heart.level = 15;

  auto& t1 = p.add(1020, 0, MapKind::Tower, "DRAGON TOWER 1F 龙息塔", kWild, Tags{{kWild, kIndoor}}, 16, 16);
  t1.bgm = d1;
  t1.npcs = 1;
  t1.zone_sizes = {2};
  t1.level = 10;
  auto& t2 = p.add(1021, 0, MapKind::Tower, "Dragon Tower 2F 龙息塔", kWild, {}, 16, 16);
  t2.zone_sizes = {3};
  t2.level = 12;
  auto& t3 = p.add(1022, 0, MapKind::Tower, "dragon tower 3F 龙息塔顶", kWild, {}, 14, 14);
  t3.zone_sizes = {1};
  t3.dungeons = {{std::nullopt, false, false}};
  t3.level = 14;

  auto& sewer = p.add(1030, 0, MapKind::Cave, "青岚地下水道·底层", kWild, {}, 20, 18);
  sewer.zone_sizes = {2};
  sewer.gathering = {"采矿"};
  sewer.level = 4;

  auto& trial =
      p.add(1040, 0, MapKind::Indoor, "试炼<塔> & \"回声\"厅", kIndoor, Tags{{kIndoor, kWild}}, 14, 14);
  trial.npcs = 1;
  trial.zone_sizes = {2};
  trial.extra_monsters = {"毒蘑菇 & \"孢子\""};
  trial.dungeons = {{std::nullopt, false, true}};
  trial.dungeon_floor_text = "1-3层 & <隐藏层>";
  trial.level = 7;
  auto& fair = p.add(1041, 0, MapKind::Village, "节日 'Fête' 广场", "活动<限定>&", {}, 24, 20);
  fair.npcs = 5;
  fair.bgm = m1;
  auto& lake = p.add(1050, 0, MapKind::Field, "Silver Lake 银镜湖", kWild, {}, 30, 26);
  lake.bgm = f1;
  lake.zone_sizes = {1};
  lake.gathering = {"钓鱼"};
  lake.extra_items = {"银鳞鱼<稀有>"};
  lake.level = 4;

  auto& red = p.add(2100, 0, MapKind::City, "赤岩城", kCity, {}, 40, 40);
  red.bgm = c1;
  red.npcs = 9;
  p.add(2101, 0, MapKind::Indoor, "赤岩城·铁匠铺", kIndoor, {}, 12, 10).npcs = 2;
  auto& tavern = p.add(2102, 0, MapKind::Indoor, "赤岩城·酒馆", kIndoor, {}, 14, 12);
  tavern.npcs = 3;
  tavern.bgm = m1;
  tavern.bgmn = "<夜> 酒馆小调 & \"醉\"";
  auto& mine = p.add(2150, 0, MapKind::Cave, "赤岩矿坑", kWild, {}, 26, 24);
  mine.bgm = d1;
  mine.zone_sizes = {2, 3};
  mine.lv1_zone = true;
  mine.gathering = {"采矿"};
  mine.level = 11;

  p.add(199, 0, MapKind::Indoor, "林间树屋", kIndoor, {}, 10, 8).npcs = 1;
  auto& outpost = p.add(1199, 0, MapKind::Field, "边境哨站", kWild, {}, 24, 22);
  outpost.npcs = 1;
  outpost.zone_sizes = {2};
  outpost.level = 6;
  p.add(1200, 0, MapKind::Tower, "边境哨站·瞭望塔", kWild, Tags{{kWild}}, 12, 12).npcs = 1;

  auto& ferry = p.add(1888, 0, MapKind::Village, "双界渡口", kTown, Tags{{kTown, kIsland}}, 26, 22);
  ferry.npcs = 4;
  ferry.bgm = m1;
  // The ferry is planned once, in slot 0, and counts only towards that pack; its second name
  // travels beside the map list.
  plan.shared_id = 1888;
  plan.shared_name_60 = "双界渡口·星界侧";

  // Listed by pack "60" without pk, so its record lives in pack "30".
  auto& library = p.add(50300, 1, MapKind::Indoor, "遗忘书库", kIndoor, {}, 14, 12);
  // Overrides what add set. The map still has slot 1 and is counted there when plan_world works
  // out the budgets.
  library.record_slot = 0;
  library.npcs = 2;
  library.bgm = m1;
  library.bgmn = "尘封的书页";

  auto& port = p.add(50000, 1, MapKind::City, "星穹港", kCity, Tags{{kCity, kIsland}}, 40, 36);
  port.bgm = e1;
  port.bgmn = "星穹序章";
  port.npcs = 9;
  auto& coast = p.add(50001, 1, MapKind::Field, "Nova Coast 新星海岸", kWild, {}, 34, 30);
  coast.bgm = e1;
  coast.zone_sizes = {1, 3, 2};
  coast.lv1_zone = true;
  coast.gathering = {"钓鱼", "采药"};
  coast.dungeons = {{50021, true, true}};
  coast.level = 40;
  auto& sky = p.add(50002, 1, MapKind::Island, "浮空岛·苍穹", kIsland, {}, 60, 60);
  sky.webp = true;
  sky.scale = 0.5;
  sky.bgm = e2;
  sky.zone_sizes = {2, 2};
  sky.npcs = 3;
  sky.level = 44;
  auto& temple = p.add(50003, 1, MapKind::Tower, "天空神殿", kWild, Tags{{kWild, kIndoor}}, 16, 16);
  temple.bgm = e2;
  temple.zone_sizes = {3};
  temple.npcs = 1;
  temple.level = 48;
  p.add(50010, 1, MapKind::Indoor, "星穹港·魔导工坊", kIndoor, {}, 12, 10).npcs = 2;
  auto& observatory = p.add(50011, 1, MapKind::Indoor, "星穹港·观星台", kIndoor, {}, 12, 12);
  observatory.npcs = 1;
  observatory.webp = true;
  auto& glow = p.add(50020, 1, MapKind::Cave, "星辉洞窟", kWild, {}, 28, 26);
  glow.bgm = e2;
  glow.zone_sizes = {2, 4};
  glow.gathering = {"采矿"};
  glow.level = 46;
  auto& core = p.add(50021, 1, MapKind::Cave, "星辉洞窟·核心", kWild, {}, 18, 16);
  core.zone_sizes = {1};
  core.level = 50;
  auto& waste = p.add(50199, 1, MapKind::Field, "界碑荒原", kWild, {}, 24, 22);
  waste.zone_sizes = {2};
  waste.level = 42;
  auto& camp = p.add(50200, 1, MapKind::Village, "界碑营地", kTown, {}, 22, 20);
  camp.npcs = 3;
  camp.bgm = e3;
  auto& spire = p.add(51000, 1, MapKind::Tower, "Aether Spire 以太尖塔", kWild, {}, 14, 14);
  spire.bgm = e2;
  spire.zone_sizes = {2};
  spire.level = 52;

  // Links come after all the core maps, so both ends of each exist by now. The two ends may differ
  // in kind: 1001 has a door where the cave 1010 has an exit.
  p.link(1000, E, 1001, E);
  p.link(1000, E, 1002, E);
  p.link(1000, E, 1003, E);
  p.link(1000, D, 1004, D);
  p.link(1000, D, 1005, D);
  p.link(1000, D, 1006, D);
  p.dead(1000, E, 7777, "风暴海峡 <未开放>");
  plan.self_links.push_back(1000);
  p.link(1001, E, 1007, E);
  p.link(1001, D, 1010, E);
  p.link(1001, D, 1030, E);
  // 1013 is the target of the dungeon in 1012, yet its only link is with the field 1001. 50021,
  // the target of the dungeon in 50001, is linked with that same map.
  p.link(1013, E, 1001, E);
  p.link(1002, E, 1020, D);
  p.link(1002, E, 2100, E);
  p.link(1002, E, 1041, E);
  p.link(1002, E, 1888, E);
  // This link and the one between 1888 and 50000 are the only ones that join the two packs;
  // regions link within their own slot.
  p.link(1002, E, 50000, E);
  p.link(1002, E, 1050, E);
  p.dead(1002, E, 8888, "迷雾群岛（未开放）");
  p.link(1003, D, 1008, D);
  p.link(1003, D, 1009, D);
  p.link(1003, D, 1040, D);
  p.link(1003, E, 1050, E);
  p.link(1007, D, 199, D);
  p.link(1007, E, 1199, E);
  p.dead(1007, E, 7778, "精灵之境（未开放）");
  p.link(1010, S, 1011, S);
  p.link(1011, S, 1012, S);
  p.link(1020, S, 1021, S);
  p.link(1021, S, 1022, S);
  plan.self_links.push_back(1022);
  p.link(1199, D, 1200, D);
  p.link(2100, D, 2101, D);
  p.link(2100, D, 2102, D);
  p.link(2100, E, 2150, E);
  p.link(1888, E, 50000, E);
  p.link(50000, E, 50001, E);
  p.link(50000, D, 50010, D);
  p.link(50000, D, 50011, D);
  p.link(50000, D, 50300, D);
  p.link(50001, E, 50002, E);
  p.link(50001, D, 50020, E);
  p.link(50021, E, 50001, E);
  p.link(50002, E, 50003, D);
  p.link(50002, E, 51000, D);
  p.link(50199, E, 50200, E);
  p.link(50199, E, 50001, E);
  p.dead(50002, E, 59999, "星海彼岸（未开放）", "60");
}

// One region: a village with its houses, the fields beyond it, a cave under them and sometimes a tower.
// Each region hangs off the previous one, so the whole world stays connected.
void plan_region(Planner& p, WorldPlan& plan, int slot, int region, int& budget, int& hub, Rng& rng) {
  const auto E = SpotKind::Exit, D = SpotKind::Door, S = SpotKind::Stair;
  const std::string town_track = slot == 0 ? "qzbgm_m1.wav" : "qzbgm_e3.wav";
  const std::string field_track = slot == 0 ? "qzbgm_f1.wav" : "qzbgm_e1.wav";
  const std::string cave_track = slot == 0 ? "qzbgm_d1.wav" : "qzbgm_e2.WAV";
  // Sets the base for the whole region. Region 2 of slot 0 starts at 5 + 6 = 11: its fields get 11
  // and 13, its caves 15 and 18, a tower 17.
  const int level = (slot == 0 ? 5 : 40) + region * 3;
  // Asked after add, so the count includes the new map itself and the core maps before it.
  auto pooled = [&] { return p.count() >= static_cast<std::size_t>(kUniquePictureLimit); };
  // Spends one map of the budget. A refused call still lowers the number below zero, which does no
  // harm because budgets are only compared with zero.
  auto take = [&] { return budget-- > 0; };

  if (!take()) return;
  std::string village_name = place_name(rng, MapKind::Village, slot);
  int v = p.next_id(slot);
  {
    auto& m = p.add(v, slot, MapKind::Village, village_name, kTown,
                    rng.chance(30) ? Tags{{kTown, kIsland}} : Tags{}, rng.range(20, 24), rng.range(18, 22));
    m.pooled = pooled();
    m.npcs = rng.range(4, 6);
    m.bgm = town_track;
    if (rng.chance(40)) m.bgmn = village_name + "之歌";
    if (rng.chance(30)) m.gathering = {"钓鱼"};
  }
  // hub is still the map left by the previous region of this slot, or the core map chosen in
  // plan_world for the first one.
  p.link(v, E, hub, E);
  // Regions 1, 4, 7 and so on get a dead gate. The target differs for each region and slot, as in
  // 9000002 and 9000003 for region 1, and lies far above the ids next_id reaches.
  if (region % 3 == 1)
    p.dead(v, E, 9000000 + region * 2 + slot, place_name(rng, MapKind::Field, slot) + "（未开放）");

  std::vector<int> fields, caves;
  auto add_field = [&](int from) {
    int f = p.next_id(slot);
    auto& m = p.add(f, slot, MapKind::Field, place_name(rng, MapKind::Field, slot), kWild, {},
                    rng.range(20, 24), rng.range(20, 24));
    m.pooled = pooled();
    if (rng.chance(35)) m.scale = 0.75;
    m.npcs = rng.range(0, 1);
    m.bgm = field_track;
    int zones = rng.range(2, 3);
    // Repeats in the list act as weights: 2 comes up three times in eight, 1 and 3 twice, 4 once.
    // pick returns a reference into the temporary vector, which lives just long enough for
    // push_back to take the value.
    for (int k = 0; k < zones; ++k)
      m.zone_sizes.push_back(rng.pick(std::vector<int>{1, 1, 2, 2, 2, 3, 3, 4}));
    m.lv1_zone = rng.chance(25);
    m.gathering = {rng.pick(std::vector<std::string>{"采药", "伐木", "钓鱼"})};
    // Uses the number of fields before this one, so the push_back has to stay after it.
    m.level = level + static_cast<int>(fields.size()) * 2;
    p.link(f, E, from, E);
    fields.push_back(f);
  };
  auto add_indoor = [&] {
    int i = p.next_id(slot);
    auto& m = p.add(i, slot, MapKind::Indoor, village_name + "·" + shop_name(rng), kIndoor,
                    rng.chance(10) ? Tags{{kIndoor, kTown}} : Tags{}, rng.range(10, 13), rng.range(8, 11));
    m.pooled = pooled();
    m.npcs = rng.range(1, 2);
    if (rng.chance(25)) {
      m.bgm = town_track;
      m.bgmn = "屋内小憩";
    }
    p.link(i, D, v, D);
  };
  auto add_cave = [&] {
    int c = p.next_id(slot);
    // The first cave draws a name; a later one takes it from the first and adds its floor, so the
    // second is the same name with " B2".
    std::string base = caves.empty() ? place_name(rng, MapKind::Cave, slot) : p.find(caves.front()).name;
    std::string name = caves.empty() ? base : base + " B" + std::to_string(caves.size() + 1);
    auto& m = p.add(c, slot, MapKind::Cave, name, kWild, {}, rng.range(18, 22), rng.range(18, 22));
    m.pooled = pooled();
    m.scale = 0.75;
    m.bgm = cave_track;
    m.zone_sizes = {rng.range(1, 3), rng.range(1, 4)};
    m.gathering = rng.chance(50) ? std::vector<std::string>{"采矿"} : std::vector<std::string>{};
    m.level = level + 4 + static_cast<int>(caves.size()) * 3;
    m.npcs = rng.range(0, 1);
    // The first cave opens from a door in the first field, so fields must not be empty; the next
    // hangs by stairs from the cave before it.
    if (caves.empty()) {
      p.link(c, E, fields.front(), D);
    } else {
      p.link(c, S, caves.back(), S);
    }
    caves.push_back(c);
  };

  // The order decides what a small budget buys: with 4 maps left the region is a village, a field,
  // a shop and a cave. take stands last in each condition, so no map is spent on a step that is
  // skipped for another reason.
  if (take()) add_field(v);
  if (take()) add_indoor();
  if (!fields.empty() && take()) add_cave();
  if (!fields.empty() && take()) add_field(fields.back());
  if (take()) add_indoor();
  if (!caves.empty() && take()) add_cave();
  if (!fields.empty() && rng.chance(30) && take()) {
    int t = p.next_id(slot);
    auto& m = p.add(t, slot, MapKind::Tower, place_name(rng, MapKind::Tower, slot) + " 1F", kWild,
                    rng.chance(40) ? Tags{{kWild, kIndoor}} : Tags{}, rng.range(12, 14), rng.range(12, 14));
    m.pooled = pooled();
    m.bgm = cave_track;
    m.zone_sizes = {rng.range(1, 3)};
    m.level = level + 6;
    p.link(t, D, fields.back(), E);
  }
  if (rng.chance(50) && take()) add_indoor();

  if (!fields.empty()) {
    // Looked up after the last add of the region. The dungeon may lead to the deepest cave, at 60
    // percent if there is one; otherwise it has no target.
    auto& last = p.find(fields.back());
    DungeonPlan d;
    d.with_bottom_name = rng.chance(50);
    if (!caves.empty() && rng.chance(60)) {
      d.to = caves.back();
      d.has = true;
    }
    last.dungeons = {d};
  }
  // The next region of this slot attaches here. The village stands in when the budget ended before
  // a field.
  hub = fields.empty() ? v : fields.back();
  (void)plan;
}

}  // namespace

WorldPlan plan_world(const WorldOptions& options) {
  WorldPlan plan;
  Planner p(plan);
  plan_core(p, plan, mp3_available());
  int core[2] = {0, 0};
  for (const auto& m : plan.maps) ++core[m.slot];
  int total = std::clamp(options.maps, 0, kMaxMapCount);
  // Three quarters go to pack 30 and the remainder to pack 60. For 200 maps that is 150 and 50;
  // the core already has 29 and 12, which leaves 121 and 38 to generate. A request smaller than
  // the core still gives the whole core, since budgets stop at zero.
  int want30 = total * 3 / 4, want60 = total - want30;
  int budgets[2] = {std::max(0, want30 - core[0]), std::max(0, want60 - core[1])};
  // Both ids are core maps, one in each slot, and must stay in plan_core for the first regions to
  // have something to attach to.
  int hubs[2] = {1050, 50199};
  Rng rng(hash3(options.seed, 0x7e610, 1));
  // Interleave the two packs region by region, so the pool of pictures is shared fairly.
  for (int region = 0; budgets[0] > 0 || budgets[1] > 0; ++region) {
    for (int slot = 0; slot < 2; ++slot) {
      if (budgets[slot] > 0) {
        // Each pair of region and slot has its own tag, such as 7 for region 3 of slot 1. fork
        // ignores how many numbers were drawn, so a change inside one region leaves the random
        // sequences of the others alone.
        Rng region_rng = rng.fork(static_cast<std::uint64_t>(region) * 2 + slot);
        plan_region(p, plan, slot, region, budgets[slot], hubs[slot], region_rng);
      }
    }
  }
  return plan;
}

}  // namespace kelvarin::pack
