/*
 * Tests a map against what a match needs of it and returns one text for each broken rule. The
 * places where runners stand come from fixed formulas; each is tried as a circle against the chip
 * grid and must have ground somewhere beneath it. Cells are 16 units wide and centred on multiples
 * of 16, with row 0 at the bottom, and the arithmetic throughout rests on that.
 */
#include "MapRules.h"

#include <algorithm>
#include <cstdio>

#include "frame/Game.h"
#include "stage/Map.h"

namespace maptool {
namespace {

std::string At(engine::Vector2 p) {
  char buf[48];
  std::snprintf(buf, sizeof buf, "(%g, %g)", double(p.x), double(p.y));
  return buf;
}

// The solid cell a runner's circle at p overlaps, if any (the collision's own nearest-point rule).
bool Overlaps(const Map& map, engine::Vector2 p, float r, Map::Index& hit) {
  const int ix0 = Map::GetIXbyPX(p.x - r), ix1 = Map::GetIXbyPX(p.x + r);
  // Adding 8 before dividing by 16 gives the row whose cell contains a height, as cells reach 8
  // units to each side of their centre. For y 48 and radius 7.5 the span is 40.5 to 55.5, row 3 at
  // both ends. The clamps keep the loop inside the map's rows.
  const int iy0 = std::max(int((p.y - r + 8) / 16), 0), iy1 = std::min(int((p.y + r + 8) / 16), map.high() - 1);
  for (int ix = ix0; ix <= ix1; ++ix)
    for (int iy = iy0; iy <= iy1; ++iy) {
      if (!Map::IsBlock(map.GetChipLayout(ix, iy))) continue;
      const float qx = float(16 * ix) + std::clamp(p.x - float(16 * ix), -8.0f, 8.0f);
      const float qy = float(16 * iy) + std::clamp(p.y - float(16 * iy), -8.0f, 8.0f);
      // (qx, qy) is the point of the cell nearest to p. The comparison is strict, so a circle that
      // only touches a face, its centre exactly r away, does not overlap.
      if ((p.x - qx) * (p.x - qx) + (p.y - qy) * (p.y - qy) < r * r) {
        hit = {ix, iy};
        return true;
      }
    }
  return false;
}

bool GroundBelow(const Map& map, engine::Vector2 p) {
  const Map::Index at = Map::IndexByPosition(p);
  // The search begins in the cell of p itself, or in the top row when p is higher than the map.
  for (int iy = std::min(at.iy, map.high() - 1); iy >= 0; --iy)
    if (Map::IsBlock(map.GetChipLayout(at.ix, iy))) return true;
  return false;
}

// Solid chips from the bottom row up: the ground's height in a column.
int GroundHeight(const Map& map, int ix) {
  // Counting stops at the first gap, so a platform floating above it adds nothing.
  int h = 0;
  while (h < map.high() && Map::IsBlock(map.GetChipLayout(ix, h))) ++h;
  return h;
}

void CheckSlots(const Map& map, const std::vector<engine::Vector2>& slots, const std::string& what,
                std::vector<std::string>& problems) {
  for (engine::Vector2 p : slots) {
    Map::Index hit;
    if (Overlaps(map, p, kRunnerRadius, hit))
      problems.push_back(what + " " + At(p) + " stands in the solid chip at cell (" + std::to_string(hit.ix) + ", " +
                         std::to_string(hit.iy) + ")");
    else if (!GroundBelow(map, p))
      problems.push_back(what + " " + At(p) + " has no ground below it");
  }
}

}  // namespace

std::vector<engine::Vector2> StartSlots(int mode) {
  std::vector<engine::Vector2> s;
  switch (Game::Mode(mode)) {
    case Game::Mode::Race:
      for (int a = 0; a < 4; ++a) s.push_back({float(88 - (a % 4) * 24), float((a / 4) * 24 + (a % 4) * 4 + 48)});
      break;
    case Game::Mode::Battle:
      // Four places fill a row and odd ones stand 8 higher; the fifth, a = 4, starts the next row
      // at (88, 60).
      for (int a = 0; a < 5; ++a) s.push_back({float(88 - (a % 4) * 24), float((a & 1) * 8 + (a / 4) * 24 + 36)});
      break;
    case Game::Mode::TeamBattle:
      for (int a = 0; a < 10; ++a) s.push_back({float(164 - (a % 4) * 24), float((a & 1) * 8 + (a / 4) * 24 + 36)});
      // The places are pushed in pairs, mirrored about x 128 and spreading apart as they rise:
      // (64, 36) with (192, 36) first, (32, 132) with (224, 132) last.
      for (int n = 0; n < 5; ++n) {
        s.push_back({float(64 - 8 * n), float(36 + 24 * n)});
        s.push_back({float(192 + 8 * n), float(36 + 24 * n)});
      }
      break;
    case Game::Mode::Tutorial: break;
  }
  return s;
}

std::vector<engine::Vector2> GoalSlots(const Map& map) {
  std::vector<engine::Vector2> s;
  for (int place = 1; place <= 6; ++place) s.push_back({map.totalX() - 44 - 20.0f * place, 78.0f - 8 * place});
  return s;
}

std::vector<std::string> CheckRules(const Map& map, int mode) {
  std::vector<std::string> problems;
  // Must come first: the battle rules read column wide() - 1, which would be -1 in a map without
  // columns.
  if (map.wide() == 0 || map.high() == 0) {
    problems.push_back("the map has no cells");
    return problems;
  }
  const auto mode_ = Game::Mode(mode);
  if (mode_ == Game::Mode::Race) {
    if (map.wide() < 32) problems.push_back("a race map needs at least 32 columns");
    CheckSlots(map, StartSlots(mode), "the starting grid place", problems);
    CheckSlots(map, GoalSlots(map), "the goal place", problems);
    // The finish line is at the map's width - 192: ground at or past it lets a runner get there.
    const int line = map.wide() - 12, rows = 2 * map.high() / 3;
    bool ground = false;
    // Only the lower two thirds of the rows count, 10 of 15 for example. The max() matters because
    // a map already reported as too narrow still gets here.
    for (int ix = std::max(line - 1, 0); ix < map.wide() && !ground; ++ix)
      for (int iy = 0; iy < rows && !ground; ++iy) ground = Map::IsBlock(map.GetChipLayout(ix, iy));
    if (!ground) problems.push_back("no ground reaches the finish line at column " + std::to_string(line));
  } else if (mode_ == Game::Mode::Battle || mode_ == Game::Mode::TeamBattle) {
    if (map.wide() < kMinLoopColumns)
      problems.push_back("the loop is " + std::to_string(map.wide()) + " columns; the battle window needs " +
                         std::to_string(kMinLoopColumns));
    if (map.high() > kMaxBattleRows)
      problems.push_back("the map is " + std::to_string(map.high()) + " rows high; the podium above it needs at most " +
                         std::to_string(kMaxBattleRows));
    // Both sets of places are tried in either battle mode, so a map that ModeOfMapName reports as
    // Battle is tested for team play as well.
    CheckSlots(map, StartSlots(int(Game::Mode::Battle)), "the battle start place", problems);
    CheckSlots(map, StartSlots(int(Game::Mode::TeamBattle)), "the team battle place", problems);
    const int left = GroundHeight(map, 0), right = GroundHeight(map, map.wide() - 1);
    if (left != right)
      problems.push_back("the loop has a seam: the ground is " + std::to_string(right) + " rows high in the last column and " +
                         std::to_string(left) + " in the first");
    int coins = 0;
    for (int x = 0; x < map.wide(); ++x)
      for (int y = 0; y < map.high(); ++y) coins += map.GetChipLayout(x, y) == Map::Chip::Coin;
    if (coins < kMinBattleCoins)
      problems.push_back("a battle map needs at least " + std::to_string(kMinBattleCoins) + " coins, this one has " +
                         std::to_string(coins));
  }
  return problems;
}

int ModeOfMapName(const std::string& name) {
  if (name == Map::tutoMap) return int(Game::Mode::Tutorial);
  for (const auto& n : Map::raceMaps)
    if (n == name) return int(Game::Mode::Race);
  for (const auto& n : Map::battleMaps)
    if (n == name) return int(Game::Mode::Battle);
  return -1;
}

}  // namespace maptool
