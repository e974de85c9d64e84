/*
 * Holds a stage's tile grid and turns the columns near the camera into scene objects. Create
 * instantiates a template, Init loads its tile map, and InitGrid fills two copies: mapChips, which
 * play edits, and mapLayout, which keeps the loaded state; mapBlocks holds the object of a cell.
 * Update then creates and clears columns as the camera moves. Columns loop, so world-space column
 * numbers may lie outside the grid and are wrapped before access. The collision queries leave
 * their cell in lastHitX and lastHitY, which the "last" methods read, so a query must come first.
 */
#include "stage/Map.h"

#include <cmath>

#include "frame/CameraUtil.h"
#include "frame/ExMath.h"
#include "frame/Game.h"
#include "frame/SoundManager.h"
#include "platform/Log.h"
#include "stage/MapEnv.h"
#include "stage/TileMapLoader.h"

using engine::Object;
using engine::Vector2;
using engine::Vector3;

namespace {

struct ChipNameEntry {
  int32_t value;
  const char* name;
};

// The first name of the two shared values (128, 192) marks the start of its class.
constexpr ChipNameEntry kChipNames[] = {
    {0, "None"}, {1, "Floor"}, {2, "Block"}, {3, "Cube"}, {4, "CubeMetal"}, {5, "ExBox"}, {6, "WpBox"}, {7, "Pipe"},
    {8, "ExBoxEmpty"}, {9, "ExBoxHop"}, {10, "ReverseBox"}, {11, "FlipPipe"}, {16, "HiddenCube"},
    {17, "BreakFloor"}, {18, "BreakFloorSneak"}, {19, "FallCube"}, {20, "FallCubeSneak"}, {21, "PoleRunaway"},
    {22, "PoleRolling"}, {23, "PoleCrash"}, {32, "ExBox0Coin"}, {33, "ExBox1Apple"}, {34, "ExBox2Berry"},
    {35, "ExBox3Candy"}, {36, "ExBox4RedPull"}, {37, "ExBox5"}, {38, "ExBox6"}, {39, "ExBox7"},
    {40, "WpBox0Peel"}, {41, "WpBox1Knife"}, {42, "WpBox2Bomb"}, {43, "WpBox3Kick"}, {44, "WpBox4Laser"},
    {45, "WpBox5"}, {46, "WpBox6"}, {47, "WpBox7"}, {128, "Coin"}, {129, "Pac"}, {130, "Slyme"},
    {131, "Helmet"}, {132, "Mask"}, {133, "Ninja"}, {134, "Invador"}, {135, "Ghost"}, {136, "Galaga"},
    {137, "Galaga2"}, {138, "Galaga3"}, {139, "PacDash"}, {140, "SlymeMetal"}, {141, "CloneJumper"},
    {142, "NinjaKun"}, {143, "HelmetStand"}, {144, "MegaPac"}, {145, "MegaMask"}, {146, "MegaPacChaser"},
    {147, "Dummy147"}, {148, "InvadorUfo"}, {149, "InvadorUfo2"}, {150, "InvadorBullet"}, {151, "InvadorBullets"},
    {152, "GhostPuku"}, {153, "GhostPukuFeint"}, {154, "GhostArima"}, {155, "GalagaArray"}, {156, "GalagaArray2"},
    {157, "GalagaCurve"}, {158, "GalagaReverse"}, {159, "InvadorDanmaku"}, {160, "CloneLinc"}, {161, "CloneGuyL"},
    {162, "CloneTee"}, {163, "CloneDuctP"}, {164, "CloneNapoleon"}, {165, "CloneCaptain"}, {166, "Dummy166"},
    {167, "Dummy167"}, {176, "x2Pac"}, {177, "x4Pac"}, {178, "x6Pac"}, {179, "xXPac"}, {180, "x2Slyme"},
    {181, "x4Slyme"}, {182, "x6Slyme"}, {183, "xXSlyme"}, {184, "x2Helmet"}, {185, "x4Helmet"}, {186, "x6Helmet"},
    {187, "xXHelmet"}, {188, "x2Mask"}, {189, "x4Mask"}, {190, "x6Mask"}, {191, "xXMask"}, {192, "Spike"},
    {193, "SpikeCycle"}, {194, "SpikeHide"}, {195, "SpikeMurio"}, {196, "SpikeFall"}, {197, "SpikeFallSneak"},
    {198, "SpikeHideMega"}, {199, "Dummy199"}, {200, "CloudEnemy"}, {201, "CloudDrop"}, {202, "CloudThunder"},
    {203, "PipeFlower"}, {204, "PipePaclion"}, {205, "PipePaclions"}, {206, "PipeInvadors"}, {207, "PipeShips"},
    {208, "JumpBox"}, {209, "JumpBoxRev"}, {210, "WarpA"}, {211, "WarpB"},
};

// Returns nullptr for a value without a row, such as 12; ChipName then gives the number as text,
// "12".
const char* FindChipName(Map::Chip chip) {
  for (const auto& e : kChipNames)
    if (e.value == int32_t(chip)) return e.name;
  return nullptr;
}

// Non-negative floating remainder.
float PositiveMod(float a, float m) {
  // fmod keeps the sign of its first argument: for -16 and 320 it gives -16, which the next line
  // lifts to 304.
  float r = std::fmod(a, m);
  if (r < 0) r += m;
  return r;
}

// Battle and TeamBattle share a letter and so share templates. A nullptr means the mode has no
// stage, which Create checks first.
const char* ModeLetter(int mode) {
  switch (Game::Mode(mode)) {
    case Game::Mode::Tutorial: return "T";
    case Game::Mode::Race: return "R";
    case Game::Mode::Battle:
    case Game::Mode::TeamBattle: return "B";
  }
  return nullptr;
}

}  // namespace

std::string Map::ChipName(Chip chip) {
  const char* name = FindChipName(chip);
  return name ? name : std::to_string(int32_t(chip));
}

bool Map::HasChipName(Chip chip) { return FindChipName(chip) != nullptr; }

void Map::ResetStatics() {
  current_ = engine::Handle<Map>();
  lastError_.clear();
}

// --- building the stage ---

std::string Map::MapName(int mode, int world) {
  // Worlds count from 1: world 1 is list[0]. A world outside the list gives an empty name, which
  // Create reports as a failure.
  auto pick = [&](const std::vector<std::string>& list) {
    return world >= 1 && world <= int(list.size()) ? list[size_t(world - 1)] : std::string();
  };
  switch (Game::Mode(mode)) {
    case Game::Mode::Tutorial: return tutoMap;
    case Game::Mode::Race: return pick(raceMaps);
    case Game::Mode::Battle:
    case Game::Mode::TeamBattle: return pick(battleMaps);
  }
  return {};
}

// Race with world 3 gives "Prefab/Map/MapR3". The tutorial's path uses the world number too,
// although its map name does not.
std::string Map::TemplatePath(int mode, int world) {
  const char* letter = ModeLetter(mode);
  return letter ? std::string("Prefab/Map/Map") + letter + std::to_string(world) : std::string();
}

// Returns null on failure, with the reason logged and kept in lastError_. A template object that
// was already made is destroyed on the way out, so a failed call leaves no half-built stage
// behind.
Map* Map::Create(int world) {
  int mode = int(Game::mode);
  auto fail = [](std::string why) -> Map* {
    lastError_ = std::move(why);
    Log::Error(lastError_);
    return nullptr;
  };
  if (!ModeLetter(mode)) return fail("Map.Create: no stage for mode " + std::to_string(mode));
  std::string name = MapName(mode, world);
  if (name.empty()) return fail("Map.Create: mode " + std::to_string(mode) + " has no world " + std::to_string(world));
  std::string path = TemplatePath(mode, world);
  Object* object = engine::World::Instantiate(path);
  Map* map = object ? object->GetComponent<Map>() : nullptr;
  if (!map) {
    if (object) engine::World::Destroy(object);
    return fail("Map.Create: no map template \"" + path + "\"");
  }
  if (!map->Init(name)) {
    std::string why = lastError_;
    engine::World::Destroy(object);
    return fail(why);
  }
  // Init creates no chip objects, so the environment may come after it, but it must exist by the
  // first Update. Without it the map is still returned, and chips that need a template from it log
  // an error.
  if (map->prefabMapEnv.empty() || !engine::World::Instantiate(map->prefabMapEnv))
    Log::Error("Map.Create: no environment template \"" + map->prefabMapEnv + "\" for " + path);
  return map;
}

bool Map::Init(std::string_view name) {
  Log::Write("Map " + std::string(name));
  current_ = this;
  auto grid = TileMapLoader::Load("Maps/" + std::string(name));
  if (!grid) {
    lastError_ = TileMapLoader::LastError();
    // An empty grid leaves the map with size 0, so the chip queries answer None instead of reading
    // cells of an earlier stage.
    InitGrid(name, Layer2D());
    // InitGrid has just made this map the current one, so the handle has to be cleared after that
    // call.
    current_ = engine::Handle<Map>();
    return false;
  }
  InitGrid(name, *grid);
  return true;
}

void Map::InitGrid(std::string_view name, const Layer2D& grid) {
  mapName = std::string(name);
  current_ = this;
  wide_ = grid.width;
  high_ = grid.height;
  totalX_ = float(wide_) * blockSize;
  totalY_ = float(high_) * blockSize;
  mapChips.Assign(wide_, high_, Chip::None);
  mapLayout.Assign(wide_, high_, Chip::None);
  for (int x = 0; x < wide_; ++x)
    for (int y = 0; y < high_; ++y) {
      int v = grid.Get(x, y);
      // Grid values are chip values plus one: 5 becomes 4 (CubeMetal), while 0 and 1 both become
      // None.
      Chip c = Chip(v >= 1 ? v - 1 : 0);
      mapChips(x, y) = c;
      mapLayout(x, y) = c;
    }
  mapBlocks.Assign(wide_, high_, engine::Handle<Object>());
  mapLines.assign(size_t(wide_), false);
  // -1 means that no column has been created or cleared yet, so column 0 already counts as new in
  // the race window.
  mapLineHead = mapLineTail = -1;
  lastHitX = 0;
  // -1 stands for "no hit" and makes the methods that act on the last hit do nothing.
  lastHitY = -1;
}

// --- coordinates and looping ---

Vector2 Map::PositionByIndex(int ix, int iy) { return {float(16 * ix), float(16 * iy)}; }

// Cells are centred on multiples of 16, hence the 8 added before dividing by 16: y = 23 is row 1
// and y = 24 is row 2. Rows have no shift like that of GetIXbyPX, so truncation toward zero puts y
// between -24 and -8 in row 0 as well.
Map::Index Map::IndexByPosition(Vector2 p) {
  return {GetIXbyPX(p.x), ExMath::TruncToInt((p.y + 8.0f) * 0.0625f)};
}

// The shift of 65536 is 4096 whole cells, taken off again at the end. For px = -10 the quotient is
// 4095.875, which truncates to 4095 and gives column -1. The result is not wrapped.
int Map::GetIXbyPX(float px) {
  // Shifted so that truncation acts as floor for every x above -65544.
  return int32_t(int64_t(ExMath::TruncToInt((px + 65536.0f + 8.0f) * 0.0625f)) - 4096);
}

int Map::GetLoopIX(int ix) const {
  if (wide_ <= 0) return 0;
  // The remainder keeps the sign of ix: on a map 20 wide, -1 stays -1 and becomes 19 below.
  int r = ix % wide_;
  return r < 0 ? r + wide_ : r;
}

float Map::GetLoopX(float x) const {
  if (!(totalX_ > 0)) return x;
  float r = std::fmod(x, totalX_);
  return r < 0 ? r + totalX_ : r;
}

// Gives the copy of x on the loop that lies within half a map of baseX. With a map 320 long, base
// 10 and x 310, b is -150, the remainder of 460 is 140, and the result is -10: just left of the
// base instead of far to its right.
float Map::GetRelativeX(float baseX, float x) const {
  if (!(totalX_ > 0)) return x;
  float b = baseX - totalX_ * 0.5f;
  return b + PositiveMod(x - b, totalX_);
}

// Outside battle, or while there is no local runner, x comes back unchanged.
float Map::GetRivalX(float x) const {
  if (Game::IsBattle())
    if (auto local = localRunnerX()) return GetRelativeX(*local, x);
  return x;
}

// --- chip queries ---

Map::Chip Map::GetChip(int ix, int iy) const {
  // Only columns loop; rows above and below the grid are empty.
  if (iy < 0 || iy >= high_ || wide_ <= 0) return Chip::None;
  return mapChips(GetLoopIX(ix), iy);
}

Map::Chip Map::GetChipLayout(int ix, int iy) const {
  if (iy < 0 || iy >= high_ || wide_ <= 0) return Chip::None;
  return mapLayout(GetLoopIX(ix), iy);
}

// Can be null for a solid chip, since objects exist only for columns that have been created, and a
// HiddenCube gets none until it is touched.
Object* Map::GetBlock(int ix, int iy) const {
  if (iy < 0 || iy >= high_ || wide_ <= 0) return nullptr;
  return mapBlocks(GetLoopIX(ix), iy).get();
}

// Points away from the neighbouring block: one below gives U, one to the left gives R. The order
// decides when there are several, so a block below beats one at the side, and a cell with no block
// around it also gets U. Using the layout keeps the answer the same after neighbours are broken.
Map::Dir Map::CheckDirection(int ix, int iy) const {
  if (IsBlock(GetChipLayout(ix, iy - 1))) return Dir::U;
  if (IsBlock(GetChipLayout(ix, iy + 1))) return Dir::D;
  if (IsBlock(GetChipLayout(ix - 1, iy))) return Dir::R;
  if (IsBlock(GetChipLayout(ix + 1, iy))) return Dir::L;
  return Dir::U;
}

// --- collision ---

Map::Chip Map::Collision(Vector2 p) {
  // Cleared first, so that a miss doesn't leave the previous hit for GetLastBlock or
  // DestroyLastBlock to act on.
  lastHitY = -1;
  Index i = IndexByPosition(p);
  Chip c = GetChip(i.ix, i.iy);
  if (!IsBlock(c)) return Chip::None;
  lastHitX = i.ix;
  lastHitY = i.iy;
  return c;
}

// Tests a circle against the solid cells it may overlap and answers for the nearest one. adjustV
// is the push that moves the circle out of that cell; reflectV is what to add to v to turn its
// inward part around. Both are zero on a miss.
Map::Chip Map::CollisionSphere(Vector2 p, float r, Vector2 v, Vector2& adjustV, Vector2& reflectV,
                               float climbingPower) {
  lastHitY = -1;
  adjustV = reflectV = Vector2(0, 0);
  // Rows are clipped to the grid but columns are not: a circle across the seam checks column -1,
  // reads the last column's chip, and still measures from the cell at x = -16.
  int iy0 = std::max(ExMath::TruncToInt((p.y - r + 8.0f) * 0.0625f), 0);
  int iy1 = std::min(ExMath::TruncToInt((p.y + r + 8.0f) * 0.0625f), high_ - 1);
  if (iy1 < 0 || iy0 >= high_ || wide_ <= 0) return Chip::None;
  int ix0 = GetIXbyPX(p.x - r);
  int ix1 = GetIXbyPX(p.x + r);

  // Nearest solid cell; the first in column-then-row order wins a tie.
  float dd = r * r;
  Vector2 n(0, 0);
  bool hit = false;
  int hx = 0, hy = 0;
  for (int ix = ix0; ix <= ix1; ++ix) {
    int lx = GetLoopIX(ix);
    for (int iy = iy0; iy <= iy1; ++iy) {
      if (!IsBlock(mapChips(lx, iy))) continue;
      float cx = float(16 * ix), cy = float(16 * iy);
      // The point of the 16 × 16 cell closest to the circle's centre; a centre inside the cell is
      // its own closest point.
      Vector2 q(cx + ExMath::Clamp(p.x - cx, -8.0f, 8.0f), cy + ExMath::Clamp(p.y - cy, -8.0f, 8.0f));
      Vector2 d = p - q;
      float d2 = d.x * d.x + d.y * d.y;
      // Strictly less, so a circle that merely touches a cell does not hit it.
      if (d2 < dd) {
        dd = d2;
        n = d;
        hit = true;
        hx = ix;
        hy = iy;
      }
    }
  }
  if (!hit) return Chip::None;
  lastHitX = hx;
  lastHitY = hy;
  Chip c = GetChip(hx, hy);

  // Weights the vertical part before the direction is normalized: below 1 the push leans sideways,
  // above 1 it leans up or down.
  n.y = n.y * climbingPower;
  float len = std::sqrt(n.x * n.x + n.y * n.y);
  // The length is zero when the centre lies inside the cell. Both vectors then stay zero, yet the
  // chip is still returned as a hit.
  if (len > 0) n = Vector2(n.x / len, n.y / len);
  float vn = v.x * n.x + v.y * n.y;
  // Applies only when moving into the cell. With v = (0, -3) and n = (0, 1), vn is -3 and reflectV
  // is (0, 6), so adding it to v gives (0, 3).
  if (vn < 0) reflectV = n * (-vn) * 2.0f;
  // The overlap depth along n: radius 7 at distance 5 pushes by 2. sqrt(dd) is the distance before
  // climbingPower was applied.
  adjustV = n * (r - std::sqrt(dd));
  return c;
}

Object* Map::GetLastBlock() const {
  if (lastHitY == -1) return nullptr;
  return GetBlock(lastHitX, lastHitY);
}

// --- edits ---

void Map::MoveChip(int x, int y, int x2, int y2) {
  // Unlike the other edits this one does not wrap columns; both cells must lie in the grid itself.
  // Only the grid entries move, and the object's own position is left to the caller.
  auto inside = [&](int cx, int cy) { return cx >= 0 && cx < wide_ && cy >= 0 && cy < high_; };
  if (!inside(x, y) || !inside(x2, y2)) {
    Log::Error("MoveChip outside the map: (" + std::to_string(x) + "," + std::to_string(y) + ") to (" +
               std::to_string(x2) + "," + std::to_string(y2) + ")");
    return;
  }
  // The target's object would otherwise stay in the scene with no cell pointing to it.
  if (Object* there = mapBlocks(x2, y2).get()) engine::World::Destroy(there);
  mapChips(x2, y2) = mapChips(x, y);
  mapBlocks(x2, y2) = mapBlocks(x, y);
  mapChips(x, y) = Chip::None;
  mapBlocks(x, y) = engine::Handle<Object>();
}

// Lets go of the object without destroying it, in contrast to DestroyLastBlock, so whoever calls
// this decides what becomes of the object.
void Map::EraseChip(int x, int y) {
  if (y < 0 || y >= high_ || wide_ <= 0) return;
  int lx = GetLoopIX(x);
  mapChips(lx, y) = Chip::None;
  mapBlocks(lx, y) = engine::Handle<Object>();
}

// The first BoxKnock component on the box's object takes the knock. Without an object or such a
// component, knockItem is called directly.
void Map::PopUpExBox(int ix, int iy, Runner* runner) {
  if (Object* box = GetBlock(ix, iy)) {
    for (const auto& c : box->components())
      if (auto* knock = dynamic_cast<BoxKnock*>(c.get())) {
        knock->Knock(runner);
        return;
      }
  }
  knockItem(ix, iy, runner);
}

void Map::CreateLastHiddenCube() {
  if (lastHitY < 0 || lastHitY >= high_ || wide_ <= 0) return;
  int lx = GetLoopIX(lastHitX);
  // Read from the layout, which still has the cell's original chip after edits to mapChips.
  Chip k = mapLayout(lx, lastHitY);
  if (k != Chip::HiddenCube) Log::Error("Here is not Hidden cube chip where you try to create it" + ChipName(k));
  // The cell already has its object, so a repeated contact does not stack a second cube.
  if (mapBlocks(lx, lastHitY)) return;
  MapEnv* env = MapEnv::This();
  // Uses the unwrapped column, so the cube appears on the lap where the hit took place, while its
  // handle goes into the wrapped cell.
  float px = float(16 * lastHitX), py = float(16 * lastHitY);
  if (env && !env->prefabCube.empty()) {
    if (Object* cube = engine::World::Instantiate(env->prefabCube, Vector3(px, py, 0))) {
      cube->transform.SetParent(transform());
      mapBlocks(lx, lastHitY) = cube;
    }
  }
  mapChips(lx, lastHitY) = k;
  if (Object* flash = engine::World::Instantiate("Prefab/BG/Chip/HiddenCubeEffect", Vector3(px, py, 0)))
    engine::World::Destroy(flash, 0.033333335f);
}

void Map::BreakEffects(int ix, int iy, float shakePower) {
  Vector2 p = PositionByIndex(ix, iy);
  blockBreakEffects(p, shakePower);
  if (SoundManager::I) SoundManager::I->SoundPlay(7, 0.9f);
  CameraUtil::Shake(shakePower, 0.125f);
}

// An empty isBreak breaks nothing. Once the chip is accepted, the effects and the 20 points follow
// even when the cell had no object.
void Map::DestroyLastBlock(const IsBreakable& isBreak) {
  if (lastHitY < 0 || lastHitY >= high_ || wide_ <= 0) return;
  int lx = GetLoopIX(lastHitX);
  Chip c = mapChips(lx, lastHitY);
  if (!isBreak || !isBreak(c)) return;
  if (Object* o = mapBlocks(lx, lastHitY).get()) engine::World::Destroy(o);
  mapBlocks(lx, lastHitY) = engine::Handle<Object>();
  mapChips(lx, lastHitY) = Chip::None;
  BreakEffects(lastHitX, lastHitY, 0.5f);
  Game::score += 20;
}

// Covers the square around the circle, corners included. For p = (40, 24) and r = 8 this gives
// columns 2 to 3 and rows 1 to 2.
void Map::DestroyBlocks(Vector2 p, float r, const IsBreakable& isBreak, int score) {
  DestroyBlocks(GetIXbyPX(p.x - r), GetIXbyPX(p.x + r), ExMath::TruncToInt((p.y - r + 8.0f) * 0.0625f),
                ExMath::TruncToInt((p.y + r + 8.0f) * 0.0625f), isBreak, score);
}

// Both ranges include their ends. Rows are cut to the grid, while columns may lie outside it and
// are wrapped.
void Map::DestroyBlocks(int ixl, int ixr, int iyd, int iyu, const IsBreakable& isBreak, int score) {
  Log::Write("DestroyBlocks " + std::to_string(ixl) + " " + std::to_string(ixr) + " " + std::to_string(iyd) + " " +
             std::to_string(iyu) + " IsBreakable");
  iyd = std::max(iyd, 0);
  iyu = std::min(iyu, high_ - 1);
  if (iyd >= high_ || iyu < 0 || ixr < ixl || wide_ <= 0 || !isBreak) return;
  // Past one whole loop every further column is a cell already visited.
  if (int64_t(ixr) - int64_t(ixl) >= wide_) ixr = ixl + wide_ - 1;
  for (int ix = ixl; ix <= ixr; ++ix) {
    int lx = GetLoopIX(ix);
    for (int iy = iyd; iy <= iyu; ++iy) {
      Chip c = mapChips(lx, iy);
      if (!IsBlock(c) || !isBreak(c)) continue;
      // Effects and score need an object. A breakable chip whose column isn't on screen is cleared
      // silently.
      if (Object* o = mapBlocks(lx, iy).get()) {
        engine::World::Destroy(o);
        mapBlocks(lx, iy) = engine::Handle<Object>();
        // Takes ix rather than lx, so the effect plays at the place the caller asked for, not a
        // whole lap away.
        BreakEffects(ix, iy, 2.0f);
        Game::score += score;
      }
      mapChips(lx, iy) = Chip::None;
    }
  }
}

// --- the window ---

void Map::Update() {
  // The race window moves one way and builds a column once; the battle window follows the camera
  // both ways around the loop.
  if (Game::IsBattle()) UpdateBattleMapLineChips(CameraUtil::mainP.x);
  else UpdateRaceMapLineChips(CameraUtil::mainP.x);
}

void Map::ResetBattleMapLineChips() { ResetBattleMapLineChips(CameraUtil::mainP.x); }

// At c = 400 the window runs from 224 to 544, columns 14 to 34. mapLineHead is the furthest column
// created and mapLineTail the furthest cleared. Both only grow, so a column left behind is not
// rebuilt if the camera turns back.
void Map::UpdateRaceMapLineChips(float c) {
  for (int i = 0; i < wide_; ++i) {
    float x = float(16 * i);
    if (c - 176.0f <= x && x <= c + 144.0f) {
      if (i > mapLineHead) {
        mapLineHead = i;
        for (int j = 0; j < high_; ++j) CreateChipObject(mapChips(i, j), i, j, 0);
      }
    } else if (x < c && i > mapLineTail) {
      mapLineTail = i;
      ClearColumn(i);
    }
  }
}

// The window is 512 wide and starts 256 left of the camera; d is a column's distance from that
// left edge, measured around the loop. The flags in mapLines let a column be built once on
// entering and cleared once on leaving.
void Map::UpdateBattleMapLineChips(float c) {
  float o = c - 256.0f;
  for (int i = 0; i < wide_; ++i) {
    float d = PositiveMod(float(16 * i) - o, totalX_);
    if (d <= 512.0f) {
      if (!mapLines[size_t(i)]) {
        mapLines[size_t(i)] = true;
        for (int j = 0; j < high_; ++j) {
          // Restores the loaded chips, so blocks broken earlier return when their column comes
          // back into view.
          mapChips(i, j) = mapLayout(i, j);
          // The offset moves the column to the lap the camera is on. With 40 columns (640 units)
          // and c = 100, o is -156; column 39 has d = 140 and offset -640, so it is built at -16
          // instead of 624.
          CreateChipObject(mapChips(i, j), i, j, o + d - float(16 * i));
        }
      }
    } else if (mapLines[size_t(i)]) {
      mapLines[size_t(i)] = false;
      ClearColumn(i);
    }
  }
}

// The flags must be cleared first, because the update skips columns already marked as shown.
// Afterwards the columns in view stand as they were loaded.
void Map::ResetBattleMapLineChips(float c) {
  for (int i = 0; i < wide_; ++i)
    if (mapLines[size_t(i)]) {
      mapLines[size_t(i)] = false;
      ClearColumn(i);
    }
  UpdateBattleMapLineChips(c);
}

// Removes objects only. The chips stay in mapChips, so collision still finds the column's solid
// cells.
void Map::ClearColumn(int x) {
  for (int y = 0; y < high_; ++y) {
    if (Object* o = mapBlocks(x, y).get()) engine::World::Destroy(o);
    mapBlocks(x, y) = engine::Handle<Object>();
  }
}

// --- chip objects ---

Object* Map::MakeCellObject(std::string_view path, int x, int y, float ofsX) {
  // An empty path is a template left unset; the cell then stays without an object and no error is
  // logged.
  if (path.empty()) return nullptr;
  Object* o = engine::World::Instantiate(path, Vector3(float(16 * x) + ofsX, float(16 * y), 0));
  SetCell(x, y, o);
  return o;
}

void Map::SetCell(int x, int y, Object* o) {
  if (!o || y < 0 || y >= high_ || wide_ <= 0) return;
  x = GetLoopIX(x);
  o->transform.SetParent(transform());
  // Replaces the cell's earlier object, but leaves it alone when the same object is set again.
  if (Object* old = mapBlocks(x, y).get(); old && old != o) engine::World::Destroy(old);
  mapBlocks(x, y) = o;
}

// Builds the object for one chip, looking at neighbours in the loaded layout so that its shape
// doesn't depend on what has been broken. Chips without a case here go to chipObjects, which must
// return true for those it handles; the rest are logged.
void Map::CreateChipObject(Chip pixel, int x, int y, float ofsX) {
  if (pixel == Chip::None) return;
  auto layout = [&](int dx, int dy) { return GetChipLayout(x + dx, y + dy); };
  MapEnv* env = MapEnv::This();
  // Takes a pointer to the member rather than its value, so the environment can be checked for
  // null before it is read.
  auto fromEnv = [&](const std::string MapEnv::*field) {
    if (!env) {
      Log::Error("bitMap Chip " + ChipName(pixel) + " " + std::to_string(int32_t(pixel)) + ": no MapEnv");
      return;
    }
    MakeCellObject(env->*field, x, y, ofsX);
  };
  switch (pixel) {
    case Chip::Floor:
      fromEnv(layout(0, 1) == Chip::Floor ? &MapEnv::prefabFloorB : &MapEnv::prefabFloor);
      return;
    case Chip::Block:
      fromEnv(layout(0, 1) == Chip::Block ? &MapEnv::prefabBlockB : &MapEnv::prefabBlock);
      return;
    case Chip::Cube:
      fromEnv(&MapEnv::prefabCube);
      return;
    case Chip::CubeMetal:
    case Chip::ExBoxEmpty:
      fromEnv(&MapEnv::prefabCubeMetal);
      return;
    case Chip::Pipe: {
      // Two chips wide, left half first: an odd run of pipe to the left makes this the right half.
      int run = 0;
      while (run < wide_ && layout(-(run + 1), 0) == Chip::Pipe) ++run;
      // In a run starting at column 4, column 5 has one pipe to its left and is "R", and column 6
      // has two and is "L" again. A pipe above makes the piece a body. The limit on run stops the
      // search on a row that is pipe all the way around.
      std::string piece = std::string(layout(0, 1) == Chip::Pipe ? "Body" : "Head") + (run % 2 == 1 ? "R" : "L");
      MakeCellObject("Prefab/BG/Chip/Pipe" + piece, x, y, ofsX);
      return;
    }
    case Chip::FlipPipe: {
      // Without a FlipPipe on the right the piece is the right end, even when it stands alone;
      // with one on both sides it is the middle.
      const char* name = layout(1, 0) != Chip::FlipPipe   ? "FlipPipeR"
                         : layout(-1, 0) == Chip::FlipPipe ? "FlipPipe"
                                                           : "FlipPipeL";
      MakeCellObject(std::string("Prefab/BG/Chip/") + name, x, y, ofsX);
      return;
    }
    case Chip::HiddenCube:    // shown on contact
    case Chip::GalagaArray2:  // creates nothing, silently
      return;
    default:
      break;
  }
  if (chipObjects(*this, pixel, x, y, ofsX)) return;
  Log::Error("bitMap Chip " + ChipName(pixel) + " " + std::to_string(int32_t(pixel)));
}
