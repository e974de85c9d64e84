#pragma once
// The live stage: the current and untouched chip grids, the objects chips have created, the horizontal
// loop, the window of columns that exist as objects around the camera, collision queries and the small
// edits the game makes to the grid. One map exists per play (Map::I()).
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "frame/Hook.h"
#include "platform/engine/World.h"
#include "stage/Layer2D.h"

class Runner;  // the runner subsystem's

// A [x, y] grid of one map's cells.
template <class T>
class MapGrid {
 public:
  void Assign(int wide, int high, const T& value) {
    wide_ = wide;
    high_ = high;
    cells_.assign(size_t(wide) * size_t(high), value);
  }
  T& operator()(int x, int y) { return cells_[size_t(x) * size_t(high_) + size_t(y)]; }
  const T& operator()(int x, int y) const { return cells_[size_t(x) * size_t(high_) + size_t(y)]; }
  int wide() const { return wide_; }
  int high() const { return high_; }

 private:
  int wide_ = 0, high_ = 0;
  std::vector<T> cells_;
};

class Map : public engine::Component {
 public:
  // Chip kinds. 0 empty, 1..127 solid, 128..191 characters, 192 and up map objects.
  enum class Chip : int32_t {
    None = 0, Floor = 1, Block = 2, Cube = 3, CubeMetal = 4, ExBox = 5, WpBox = 6, Pipe = 7, ExBoxEmpty = 8,
    ExBoxHop = 9, ReverseBox = 10, FlipPipe = 11,
    HiddenCube = 16, BreakFloor = 17, BreakFloorSneak = 18, FallCube = 19, FallCubeSneak = 20, PoleRunaway = 21,
    PoleRolling = 22, PoleCrash = 23,
    ExBox0Coin = 32, ExBox1Apple = 33, ExBox2Berry = 34, ExBox3Candy = 35, ExBox4RedPull = 36, ExBox5 = 37,
    ExBox6 = 38, ExBox7 = 39, WpBox0Peel = 40, WpBox1Knife = 41, WpBox2Bomb = 42, WpBox3Kick = 43,
    WpBox4Laser = 44, WpBox5 = 45, WpBox6 = 46, WpBox7 = 47,
    Character = 128, Coin = 128, Pac = 129, Slyme = 130, Helmet = 131, Mask = 132, Ninja = 133, Invador = 134,
    Ghost = 135, Galaga = 136, Galaga2 = 137, Galaga3 = 138, PacDash = 139, SlymeMetal = 140, CloneJumper = 141,
    NinjaKun = 142, HelmetStand = 143, MegaPac = 144, MegaMask = 145, MegaPacChaser = 146, Dummy147 = 147,
    InvadorUfo = 148, InvadorUfo2 = 149, InvadorBullet = 150, InvadorBullets = 151, GhostPuku = 152,
    GhostPukuFeint = 153, GhostArima = 154, GalagaArray = 155, GalagaArray2 = 156, GalagaCurve = 157,
    GalagaReverse = 158, InvadorDanmaku = 159, CloneLinc = 160, CloneGuyL = 161, CloneTee = 162, CloneDuctP = 163,
    CloneNapoleon = 164, CloneCaptain = 165, Dummy166 = 166, Dummy167 = 167,
    x2Pac = 176, x4Pac = 177, x6Pac = 178, xXPac = 179, x2Slyme = 180, x4Slyme = 181, x6Slyme = 182,
    xXSlyme = 183, x2Helmet = 184, x4Helmet = 185, x6Helmet = 186, xXHelmet = 187, x2Mask = 188, x4Mask = 189,
    x6Mask = 190, xXMask = 191,
    MapObj = 192, Spike = 192, SpikeCycle = 193, SpikeHide = 194, SpikeMurio = 195, SpikeFall = 196,
    SpikeFallSneak = 197, SpikeHideMega = 198, Dummy199 = 199, CloudEnemy = 200, CloudDrop = 201,
    CloudThunder = 202, PipeFlower = 203, PipePaclion = 204, PipePaclions = 205, PipeInvadors = 206,
    PipeShips = 207, JumpBox = 208, JumpBoxRev = 209, WarpA = 210, WarpB = 211,
  };
  // The side an object attached to a solid chip faces.
  enum class Dir : int32_t { U = 0, D = 1, R = 2, L = 3 };
  // Says which chip kinds a destroy operation may break.
  using IsBreakable = std::function<bool(Chip)>;

  // The enumeration name of a chip ("Block"); the decimal number for values without a name. The two
  // shared values read as the chip a map author places there ("Coin", "Spike").
  static std::string ChipName(Chip chip);
  static bool HasChipName(Chip chip);

  // --- the stage lists and the play's map ---
  static inline std::string tutoMap = "StageTuto";
  static inline std::vector<std::string> raceMaps = {"Stage01SMB",  "Stage02Rocky", "Stage03Frozen", "Stage04City",
                                                      "Stage05VG",   "Stage06Flat",  "Stage07City"};
  static inline std::vector<std::string> battleMaps = {"Battle01Stone", "Battle02China", "Battle03Mappy",
                                                        "Battle04SMB11", "Battle05City"};
  // The current map, or null (none yet, or its object is gone).
  static Map* I() { return current_.get(); }
  // Forgets the current map (tests, scene start).
  static void ResetStatics();

  // Builds the play's stage for Game::mode and `world`: the map template, its grid, its environment.
  // Null when the stage cannot be built (unknown mode or world, broken or missing map); the reason is
  // logged and kept in LastError(), and the play must not start.
  static Map* Create(int world);
  static const std::string& LastError() { return lastError_; }
  // The map name of a mode and world ("" when there is none).
  static std::string MapName(int mode, int world);
  // "Prefab/Map/Map" + mode letter + world number.
  static std::string TemplatePath(int mode, int world);

  // Loads "Maps/" + mapName and builds the chip arrays; false (grid left empty) when it cannot load.
  bool Init(std::string_view mapName);
  // The same from a grid already in hand (tools and tests).
  void InitGrid(std::string_view mapName, const Layer2D& grid);

  std::string prefabMapEnv;  // the environment template (MapEnv)
  std::string mapName;

  static constexpr float blockSize = 16.0f;
  static constexpr float blockSize05 = 8.0f;

  MapGrid<Chip> mapChips;    // current chips, edited during play
  MapGrid<Chip> mapLayout;   // chips as loaded, never edited
  MapGrid<engine::Handle<engine::Object>> mapBlocks;  // the object a chip created in its cell
  int wide() const { return wide_; }
  int high() const { return high_; }
  float totalX() const { return totalX_; }
  float totalY() const { return totalY_; }
  int mapLineHead = -1;  // race window: highest column created
  int mapLineTail = -1;  // race window: highest column cleared
  std::vector<bool> mapLines;  // battle window: column exists as objects
  int lastHitX = 0;            // unwrapped column of the last chip hit
  int lastHitY = -1;           // its row; -1: none

  // --- coordinates and looping ---
  static engine::Vector2 PositionByIndex(int ix, int iy);
  struct Index {
    int ix = 0, iy = 0;
    bool operator==(const Index&) const = default;
  };
  static Index IndexByPosition(engine::Vector2 p);
  static int GetIXbyPX(float px);
  int GetLoopIX(int ix) const;
  float GetLoopX(float x) const;
  float GetRelativeX(float baseX, float x) const;
  // In a battle mode with a local runner: the copy of x nearest to it; otherwise x.
  float GetRivalX(float x) const;
  // Where the local runner is, when it exists (the runner subsystem's RunnerFrame::LocalRunnerX).
  static inline Hook<std::optional<float>()> localRunnerX{"Map::localRunnerX"};

  // --- chip queries (columns wrap; rows outside the map read as empty) ---
  Chip GetChip(int ix, int iy) const;
  Chip GetChipLayout(int ix, int iy) const;
  engine::Object* GetBlock(int ix, int iy) const;
  static bool IsBlock(Chip chip) { return int32_t(chip) > 0 && int32_t(chip) < 128; }
  static bool IsCharacter(Chip chip) { return int32_t(chip) >= 128; }
  Dir CheckDirection(int ix, int iy) const;

  // --- collision ---
  // Point test: the solid chip under p (remembered as the last hit), else None.
  Chip Collision(engine::Vector2 p);
  // Circle test against the nearest solid chip: the push-out and the reflection of V at its surface.
  Chip CollisionSphere(engine::Vector2 p, float r, engine::Vector2 v, engine::Vector2& adjustV,
                       engine::Vector2& reflectV, float climbingPower);
  engine::Object* GetLastBlock() const;

  // --- edits ---
  void MoveChip(int x, int y, int x2, int y2);
  void EraseChip(int x, int y);
  void PopUpExBox(int ix, int iy, Runner* runner);
  // The box knock without a box object (the chip objects' ExBox::KnockItem), so it still gives its item.
  static inline Hook<void(int ix, int iy, Runner* runner)> knockItem{"Map::knockItem"};
  // Stores a chip's object in its cell, as a child of the map (the window destroys it with its column).
  void SetCell(int x, int y, engine::Object* object);
  // Creates the object of a chip that is not a plain block piece (boxes, coins, enemies, devices); false
  // when the chip has no object yet (the chip objects' ChipObjects::Create).
  static inline Hook<bool(Map& map, Chip pixel, int x, int y, float ofsX)> chipObjects{"Map::chipObjects"};
  void CreateLastHiddenCube();
  void DestroyLastBlock(const IsBreakable& isBreak);
  void DestroyBlocks(engine::Vector2 p, float r, const IsBreakable& isBreak, int score);
  void DestroyBlocks(int ixl, int ixr, int iyd, int iyu, const IsBreakable& isBreak, int score);
  // Shows a broken block's fragments and flash at p (the chip objects'); the map itself plays
  // the sound, shakes the camera and adds the score.
  static inline Hook<void(engine::Vector2 p, float shakePower)> blockBreakEffects{"Map::blockBreakEffects"};
  // `count` block fragments flying from p: of the stage's looks, or of one look tinted with `color` (the chip
  // objects'; the bomb and the falling spikes use it).
  static inline Hook<void(engine::Vector2 p, std::optional<engine::Color> color, int count)> fragmentEffects{
      "Map::fragmentEffects"};

  // --- the window of columns that exist as objects ---
  void Update() override;  // every engine frame, also while the game is paused
  void UpdateRaceMapLineChips(float cameraX);
  void UpdateBattleMapLineChips(float cameraX);
  // Rebuilds the battle window around the camera (after the local runner moved to another loop copy).
  void ResetBattleMapLineChips();
  void ResetBattleMapLineChips(float cameraX);
  // Builds the object of one chip in its cell, as the window does when its column comes into view (the map
  // tool builds a whole map with it).
  void CreateChipObject(Chip pixel, int x, int y, float ofsX);

 private:
  void ClearColumn(int x);
  void BreakEffects(int ix, int iy, float shakePower);
  engine::Object* MakeCellObject(std::string_view templatePath, int x, int y, float ofsX);

  int wide_ = 0, high_ = 0;
  float totalX_ = 0, totalY_ = 0;
  static inline engine::Handle<Map> current_;
  static inline std::string lastError_;
};

// What a box object offers to the map's knock (the box subsystem implements it).
class BoxKnock {
 public:
  virtual ~BoxKnock() = default;
  // True when the knock took (a spent box refuses it).
  virtual bool Knock(Runner* runner) = 0;
};
