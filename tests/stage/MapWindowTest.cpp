// Chip objects, the race and battle windows, the edits that touch objects, and building a stage.
#include <cstdlib>
#include <fstream>

#include "MapFixture.h"
#include "frame/CameraUtil.h"
#include "frame/GameBehaviour.h"
#include "support/TempDir.h"

namespace stage_test {
namespace {

using engine::Object;

// An empty name stands for no object, so a missing piece fails the comparison instead of
// dereferencing null.
std::string NameAt(Map* map, int x, int y) {
  Object* o = map->GetBlock(x, y);
  return o ? o->name : "";
}

class MapObjects : public MapTestBase {};

TEST_F(MapObjects, SolidChipsBecomeTheirPieces) {
  // Floor and brick use their body piece under the same chip; pipes are two wide, left half first.
  Map* map = Build({{0, 7, 7, 0, 7, 7, 7, 7, 2, 11},
                    {1, 7, 7, 4, 7, 7, 7, 7, 2, 11},
                    {1, 7, 7, 8, 0, 0, 0, 0, 3, 11}},
                   true);
  // Objects are made when the window reaches their column. At camera x 120 it spans -56 to 264,
  // which takes in the ten columns of this map.
  map->UpdateRaceMapLineChips(120);
  EXPECT_EQ(NameAt(map, 0, 0), "FloorB");
  EXPECT_EQ(NameAt(map, 0, 1), "Floor");
  EXPECT_EQ(NameAt(map, 1, 2), "PipeHeadL");
  EXPECT_EQ(NameAt(map, 2, 2), "PipeHeadR");
  EXPECT_EQ(NameAt(map, 1, 1), "PipeBodyL");
  EXPECT_EQ(NameAt(map, 2, 0), "PipeBodyR");
  // The half depends on the place within the run of pipe chips, not on whether the column is odd
  // or even: column 1 is a left half above, and so is column 4 here.
  for (int x = 4; x < 8; ++x) EXPECT_EQ(NameAt(map, x, 2), x % 2 == 0 ? "PipeHeadL" : "PipeHeadR") << x;
  EXPECT_EQ(NameAt(map, 3, 1), "CubeMetal");
  EXPECT_EQ(NameAt(map, 3, 0), "CubeMetal");  // a spent box looks like a metal cube
  EXPECT_EQ(NameAt(map, 8, 2), "Block");
  EXPECT_EQ(NameAt(map, 8, 1), "BlockB");
  EXPECT_EQ(NameAt(map, 8, 0), "Cube");
  // A flip pipe column of single chips: each has no flip pipe on its right.
  EXPECT_EQ(NameAt(map, 9, 0), "FlipPipeR");
  Object* floor = map->GetBlock(0, 1);
  // A piece stands at the centre of its cell, so row 1 is at y = 16.
  EXPECT_EQ(floor->transform.position(), engine::Vector3(0, 16, 0));
  EXPECT_EQ(floor->transform.parent(), map->transform());
}

TEST_F(MapObjects, FlipPipeRunsHaveTwoEndsAndAMiddle) {
  // The neighbours choose the piece: column 1 has a flip pipe just on its right, column 2 on both
  // sides and column 3 just on its left.
  Map* map = Build({{0, 11, 11, 11, 0}}, true);
  map->UpdateRaceMapLineChips(120);
  EXPECT_EQ(NameAt(map, 1, 0), "FlipPipeL");
  EXPECT_EQ(NameAt(map, 2, 0), "FlipPipe");
  EXPECT_EQ(NameAt(map, 3, 0), "FlipPipeR");
}

TEST_F(MapObjects, ChipsOfLaterSubsystemsAndUnknownValuesAreLoggedAndCreateNothing) {
  Map* map = Build({{128, 12, 16, 156, 208, 5}}, true);
  map->UpdateRaceMapLineChips(120);
  EXPECT_TRUE(Log::Contains("bitMap Chip Coin 128"));
  // The log line gives the chip's name and then its value. A value without a name prints its
  // number in both places.
  EXPECT_TRUE(Log::Contains("bitMap Chip 12 12"));
  EXPECT_TRUE(Log::Contains("bitMap Chip JumpBox 208"));
  EXPECT_TRUE(Log::Contains("bitMap Chip ExBox 5"));
  EXPECT_FALSE(Log::Contains("HiddenCube"));    // shown only on contact
  EXPECT_FALSE(Log::Contains("GalagaArray2"));  // silently nothing
  for (int x = 0; x < 6; ++x) EXPECT_EQ(map->GetBlock(x, 0), nullptr) << x;
  EXPECT_EQ(map->GetChip(1, 0), Chip(12));  // an unnamed solid value still blocks
  Vector2 a, r;
  // The sphere's centre lies inside column 1, so this shows that collision goes by the chip and
  // needs no object in the cell.
  EXPECT_EQ(map->CollisionSphere({16, 4}, 8, {0, 0}, a, r, 1), Chip(12));
}

TEST_F(MapObjects, RaceWindowCreatesAndClearsEachColumnOnce) {
  std::vector<int> row(64, 3);
  Map* map = Build({row}, true);
  // The window reaches from 176 behind the camera to 144 ahead of it: 120 - 176 = -56 and 120 +
  // 144 = 264.
  map->UpdateRaceMapLineChips(120);  // columns with -56 <= x <= 264
  // mapLineHead is the last column built, here x = 256, as column 17 at 272 is past the edge.
  // mapLineTail is the last column left behind, and -1 means none yet.
  EXPECT_EQ(map->mapLineHead, 16);
  EXPECT_EQ(map->mapLineTail, -1);
  EXPECT_NE(map->GetBlock(0, 0), nullptr);
  EXPECT_NE(map->GetBlock(16, 0), nullptr);
  EXPECT_EQ(map->GetBlock(17, 0), nullptr);

  map->UpdateRaceMapLineChips(400);  // window 224..544: columns 0..13 behind it
  // Both edges are inclusive: column 34 stands exactly at 544 and is built, and column 14 exactly
  // at 224 and is kept.
  EXPECT_EQ(map->mapLineHead, 34);
  EXPECT_EQ(map->mapLineTail, 13);
  EXPECT_EQ(map->GetBlock(13, 0), nullptr);
  EXPECT_NE(map->GetBlock(14, 0), nullptr);

  // Going back never rebuilds a cleared column.
  map->UpdateRaceMapLineChips(120);
  EXPECT_EQ(map->GetBlock(0, 0), nullptr);
  // Head and tail do not move back with the camera, and that is what keeps the cleared columns
  // from being built a second time.
  EXPECT_EQ(map->mapLineHead, 34);
}

TEST_F(MapObjects, RaceColumnsBehindTheFirstWindowNeverGetObjects) {
  std::vector<int> row(64, 3);
  Map* map = Build({row}, true);
  // The first window starts at 600 - 176 = 424. Columns 0 to 26 are already behind it and count as
  // passed, so the tail jumps to 26 without their objects having been made.
  map->UpdateRaceMapLineChips(600);
  EXPECT_EQ(map->GetBlock(0, 0), nullptr);
  EXPECT_EQ(map->GetBlock(26, 0), nullptr);  // x = 416 < 424
  EXPECT_NE(map->GetBlock(27, 0), nullptr);
  EXPECT_EQ(map->mapLineTail, 26);
}

TEST_F(MapObjects, BattleWindowRebuildsLeftColumnsFromTheLayout) {
  std::vector<int> row(48, 2);  // 768 units around
  Map* map = Build({row}, true);
  Game::mode = Game::Mode::Battle;
  map->UpdateBattleMapLineChips(0);  // o = -256: columns whose copy lies in -256..256
  // mapLines tells for each column whether it is built at present. Battle needs a flag per column
  // instead of a head and tail, because the camera can go round the loop in both directions.
  ASSERT_TRUE(map->mapLines[0]);
  EXPECT_TRUE(map->mapLines[47]);    // x = -16 copy
  EXPECT_FALSE(map->mapLines[20]);   // 320 and -448 are both outside
  EXPECT_EQ(map->GetBlock(47, 0)->transform.position().x, -16.0f);
  // Column 16 lies exactly on the window's edge at 256, which is inclusive. Its other copy, at
  // -512, is outside.
  EXPECT_EQ(map->GetBlock(16, 0)->transform.position().x, 256.0f);

  // Break the brick at column 0, then walk the camera until the column has left and come back.
  map->Collision({0, 0});
  // The cell to break is the one the Collision call before it remembered, so the two calls belong
  // together in this order.
  map->DestroyLastBlock([](Chip) { return true; });
  EXPECT_EQ(map->GetChip(0, 0), Chip::None);
  map->UpdateBattleMapLineChips(384);  // o = 128: column 0 (copy at 768) is 640 away
  // The window is now 128 to 640. Column 0 stands at 0 and at 768, both outside, so its objects
  // go.
  EXPECT_FALSE(map->mapLines[0]);
  EXPECT_EQ(map->GetBlock(0, 0), nullptr);
  map->UpdateBattleMapLineChips(768);  // the copy at 768 is inside again
  EXPECT_TRUE(map->mapLines[0]);
  // Rebuilding copies the column's chips from the layout again, so a broken brick is back as chip
  // and as object once its column has been out of the window.
  EXPECT_EQ(map->GetChip(0, 0), Chip::Block);
  ASSERT_NE(map->GetBlock(0, 0), nullptr);
  EXPECT_EQ(map->GetBlock(0, 0)->transform.position().x, 768.0f);

  // Moving to another copy of the loop rebuilds the whole window there.
  map->ResetBattleMapLineChips(768 - 768 * 3);
  // 768 - 3 * 768 = -1536 is a whole number of loops away, so column 0 is again right at the
  // camera, and its object has to stand at that copy.
  EXPECT_EQ(map->GetBlock(0, 0)->transform.position().x, -1536.0f);
}

TEST_F(MapObjects, EveryFrameRunsTheWindowOfTheModeAroundTheCameraEvenWhilePaused) {
  CameraUtil::Reset();
  std::vector<int> row(64, 3);
  Map* map = Build({row}, true);
  CameraUtil::SetMainP({120, 80, -10});
  // The pause is on for both steps below, so a window that stopped with the game would leave head
  // and flags untouched.
  GameBehaviour::SetPause(true);
  engine::World::Step();
  EXPECT_EQ(map->mapLineHead, 16);
  // The race window keeps its state in head and tail and leaves the battle flags alone.
  EXPECT_FALSE(map->mapLines[0]);
  Game::mode = Game::Mode::Battle;
  engine::World::Step();
  EXPECT_TRUE(map->mapLines[0]);
  // In battle the window around 120 is -136 to 376. Column 63 is inside through its copy at 1008 -
  // 1024 = -16.
  EXPECT_TRUE(map->mapLines[63]);
  // Pause and camera are shared by the whole program and have to be put back for the tests that
  // follow.
  GameBehaviour::SetPause(false);
  CameraUtil::Reset();
}

class MapEdits : public MapTestBase {};

TEST_F(MapEdits, DestroyLastBlockBreaksOnlyWhatThePredicateAccepts) {
  Map* map = Build({{2, 6}}, true);
  map->UpdateRaceMapLineChips(120);
  std::vector<Vector2> shown;
  Map::blockBreakEffects = [&](Vector2 p, float shake) {
    shown.push_back(p);
    EXPECT_EQ(shake, 0.5f);
  };
  auto notBoxes = [](Chip c) { return c != Chip::WpBox; };
  map->Collision({16, 0});
  map->DestroyLastBlock(notBoxes);
  // A refused chip stays in place, and the refusal causes no effect and no score.
  EXPECT_EQ(map->GetChip(1, 0), Chip::WpBox);
  EXPECT_TRUE(shown.empty());
  // The pointer is taken before the break because the map gives null for the cell afterwards.
  Object* brick = map->GetBlock(0, 0);
  ASSERT_NE(brick, nullptr);
  map->Collision({-32, 0});  // column -2 is column 0; effects stand at the unwrapped cell
  map->DestroyLastBlock(notBoxes);
  EXPECT_EQ(map->GetChip(0, 0), Chip::None);
  EXPECT_EQ(map->GetBlock(0, 0), nullptr);
  EXPECT_TRUE(brick->destroyed());
  EXPECT_EQ(Game::score, 20);
  EXPECT_EQ(shown, (std::vector<Vector2>{{-32, 0}}));
  // The hook holds a reference to the local list, so it must be gone before the test returns.
  Map::blockBreakEffects = nullptr;
  // No last hit: nothing.
  map->Collision({0, 100});
  // y = 100 is row 6, above this one-row map, so the Collision call found nothing and cleared the
  // remembered cell.
  map->DestroyLastBlock([](Chip) { return true; });
  EXPECT_EQ(Game::score, 20);
}

TEST_F(MapEdits, DestroyBlocksClearsSolidChipsAndScoresOnlyThoseWithObjects) {
  // Row 0 is the floor line, row 1 starts with the hidden cube, and row 2 is the line of bricks.
  Map* map = Build({{2, 2, 2, 2},
                    {16, 2, 200, 3},
                    {1, 1, 1, 1}},
                   true);
  map->UpdateRaceMapLineChips(120);
  Object* brick = map->GetBlock(1, 1);
  int shown = 0;
  Map::blockBreakEffects = [&](Vector2, float shake) {
    ++shown;
    EXPECT_EQ(shake, 2.0f);
  };
  // Rows 1..5 of columns 0..2 (clipped to the map); the hidden cube (no object) goes silently.
  map->DestroyBlocks(0, 2, 1, 5, [](Chip c) { return c != Chip::Floor; }, 50);
  // The hidden cube is solid and so its chip is cleared, but without an object it brings neither
  // an effect nor points.
  EXPECT_EQ(map->GetChip(0, 1), Chip::None);
  EXPECT_EQ(map->GetChip(1, 1), Chip::None);
  EXPECT_EQ(map->GetChip(2, 1), Chip(200));  // not solid: untouched
  EXPECT_EQ(map->GetChip(0, 2), Chip::None);
  EXPECT_EQ(map->GetChip(3, 2), Chip::Block);
  EXPECT_EQ(map->GetChip(3, 1), Chip::Cube);
  EXPECT_TRUE(brick->destroyed());
  EXPECT_EQ(shown, 4);  // bricks (1,1), (0,2), (1,2), (2,2)
  // Four bricks with objects at 50 points each. The hidden cube would have made it 250.
  EXPECT_EQ(Game::score, 200);
  EXPECT_TRUE(Log::Contains("DestroyBlocks 0 2 1 5"));
  // Empty or outside ranges do nothing.
  map->DestroyBlocks(3, 2, 0, 2, [](Chip) { return true; }, 1);
  // The first call has its columns the wrong way round, and this one starts at row 3 of a map
  // whose top row is 2. The next lies wholly below row 0.
  map->DestroyBlocks(0, 3, 3, 9, [](Chip) { return true; }, 1);
  map->DestroyBlocks(0, 3, -5, -1, [](Chip) { return true; }, 1);
  EXPECT_EQ(map->GetChip(0, 0), Chip::Floor);
  EXPECT_EQ(Game::score, 200);
  // The circle form covers the cells under its bounding square, columns wrapped.
  map->DestroyBlocks(Vector2(-16, 0), 4, [](Chip) { return true; }, 1);
  // The square runs from -20 to -12 in x, which is column -1 and wraps to 3, and from -4 to 4 in
  // y, which is row 0. The predicate accepts floor here, so the floor chip goes.
  EXPECT_EQ(map->GetChip(3, 0), Chip::None);
  EXPECT_EQ(map->GetChip(2, 0), Chip::Floor);
  Map::blockBreakEffects = nullptr;
}

TEST_F(MapEdits, HiddenCubeIsShownOnceAndLoggedWhereThereIsNone) {
  Map* map = Build({{16, 3}}, true);
  map->UpdateRaceMapLineChips(120);
  // The window update makes no object for a hidden cube. It takes a Collision to remember the cell
  // and then CreateLastHiddenCube to show it.
  EXPECT_EQ(map->GetBlock(0, 0), nullptr);
  map->Collision({0, 0});
  map->CreateLastHiddenCube();
  Object* cube = map->GetBlock(0, 0);
  ASSERT_NE(cube, nullptr);
  EXPECT_EQ(cube->name, "Cube");
  map->CreateLastHiddenCube();
  // The second call finds the object already there and keeps it, so repeated contact does not
  // stack cubes.
  EXPECT_EQ(map->GetBlock(0, 0), cube);
  int cubes = 0;
  // Destroyed objects are left out of the count, because the world's list may still hold them.
  for (Object* o : engine::World::Objects()) cubes += o->name == "Cube" && !o->destroyed();
  EXPECT_EQ(cubes, 2);  // the one shown and the plain cube at (1, 0)
  // Showing the cube adds an object but leaves the chip as it was, so code that needs to know
  // whether it is visible has to look at the object.
  EXPECT_EQ(map->GetChip(0, 0), Chip::HiddenCube);

  map->EraseChip(1, 0);  // the plain cube's object now belongs to someone else
  // The hit is set by hand, since the cell is empty now and a Collision there would remember
  // nothing.
  map->lastHitX = 1;
  map->lastHitY = 0;
  map->CreateLastHiddenCube();
  EXPECT_TRUE(Log::Contains("Here is not Hidden cube chip where you try to create itCube"));
  // Erasing had emptied this slot, so the object found here is a new one: the message is logged,
  // but the cube is made all the same.
  EXPECT_NE(map->GetBlock(1, 0), nullptr);
}

TEST_F(MapEdits, MoveAndEraseKeepChipAndObjectTogether) {
  Map* map = Build({{0, 0, 0},
                    {3, 0, 4}},
                   true);
  map->UpdateRaceMapLineChips(120);
  Object* cube = map->GetBlock(0, 0);
  Object* metal = map->GetBlock(2, 0);
  // The arguments are the source cell and then the target cell. Chip and object move together,
  // which leaves the source empty in both grids.
  map->MoveChip(0, 0, 0, 1);
  EXPECT_EQ(map->GetChip(0, 0), Chip::None);
  EXPECT_EQ(map->GetBlock(0, 0), nullptr);
  EXPECT_EQ(map->GetChip(0, 1), Chip::Cube);
  EXPECT_EQ(map->GetBlock(0, 1), cube);
  map->MoveChip(0, 1, 2, 0);  // onto the metal cube: it goes
  EXPECT_TRUE(metal->destroyed());
  EXPECT_EQ(map->GetBlock(2, 0), cube);
  // Row 5 does not exist in this two-row map. The move is refused before the source is emptied, or
  // the cube would be lost.
  map->MoveChip(2, 0, 2, 5);  // outside: refused
  EXPECT_EQ(map->GetBlock(2, 0), cube);
  // Column -1 wraps to column 2, where the cube was moved.
  map->EraseChip(-1, 0);
  EXPECT_EQ(map->GetChip(2, 0), Chip::None);
  EXPECT_EQ(map->GetBlock(2, 0), nullptr);
  // Erasing lets go of the object without destroying it, so whoever took it over is responsible
  // for it. MoveChip, in contrast, destroys the object it lands on.
  EXPECT_FALSE(cube->destroyed());
}

TEST_F(MapEdits, PopUpExBoxKnocksTheBoxObjectOrTheCellItself) {
  // A stand-alone box that counts its knocks. PopUpExBox finds it through the BoxKnock interface
  // on the cell's object, so the box needs no chip-specific type.
  struct Box : engine::Component, BoxKnock {
    int knocks = 0;
    bool Knock(Runner*) override { return ++knocks; }
  };
  Map* map = Build({{5, 5}});
  Object* o = engine::World::Create("Box", map->transform());
  Box* box = o->AddComponent<Box>();
  // No window runs in this test, so the object is put into the map's grid by hand. Column 1 is
  // left without one.
  map->mapBlocks(0, 0) = o;
  std::vector<std::pair<int, int>> cells;
  Map::knockItem = [&](int ix, int iy, Runner*) { cells.push_back({ix, iy}); };
  // Column -2 wraps to 0, where the box is. The next call finds no object at column 1 and passes
  // the cell to knockItem instead.
  map->PopUpExBox(-2, 0, nullptr);
  map->PopUpExBox(1, 0, nullptr);
  EXPECT_EQ(box->knocks, 1);
  // Exactly one entry also proves that the knocked box did not reach the hook as well.
  EXPECT_EQ(cells, (std::vector<std::pair<int, int>>{{1, 0}}));
  Map::knockItem = nullptr;
}

// Points the asset directory at a temporary one, so Map::Create reads the maps a test has written
// and finds no others. Game::mode has to be set before Create, which picks the map and its
// template by it.
class MapCreate : public MapTestBase {
 protected:
  void SetUp() override {
    MapTestBase::SetUp();
    std::filesystem::create_directories(dir_ / "Maps");
    setenv("KESTROVA_ASSET_DIR", dir_.path().c_str(), 1);
  }
  void TearDown() override {
    // The environment belongs to the whole process, and the directory goes away with the fixture,
    // so the variable must not stay behind.
    unsetenv("KESTROVA_ASSET_DIR");
    MapTestBase::TearDown();
  }
  // Cells are given as stored in the file, chip + 1, with the top row first.
  void Write(const std::string& name, const std::string& csv, int w, int h) {
    std::ofstream(dir_ / ("Maps/" + name + ".tmx")) << "<?xml version=\"1.0\"?>\n<map>\n <layer width=\"" << w
                                                    << "\" height=\"" << h << "\"><data>\n" << csv << "\n</data></layer>\n</map>\n";
  }
  testing_support::TempDir dir_;
};

TEST_F(MapCreate, BattleWorldFiveUsesItsListEntryAndTemplate) {
  Write("Battle05City", "1,3\n2,2", 2, 2);
  Game::mode = Game::Mode::Battle;
  Map* map = Map::Create(5);
  ASSERT_NE(map, nullptr) << Map::LastError();
  EXPECT_EQ(Map::I(), map);
  EXPECT_EQ(map->mapName, "Battle05City");
  EXPECT_EQ(Map::TemplatePath(2, 5), "Prefab/Map/MapB5");
  // The top right cell holds 3, which is chip 2, a brick. The bottom row's 2 is chip 1, floor.
  EXPECT_EQ(map->GetChip(1, 1), Chip::Block);
  EXPECT_EQ(map->GetChip(0, 0), Chip::Floor);
  EXPECT_TRUE(Log::Contains("Map Battle05City"));
  EXPECT_NE(MapEnv::This(), nullptr);  // there before the map's first frame
}

TEST_F(MapCreate, EveryModeAndWorldHasItsTemplate) {
  // Template paths are put together from mode and world, so a missing one would otherwise show up
  // when that world is started.
  for (int world = 1; world <= 7; ++world) EXPECT_TRUE(engine::World::HasTemplate(Map::TemplatePath(1, world)));
  for (int mode : {2, 3})
    for (int world = 1; world <= 5; ++world) EXPECT_TRUE(engine::World::HasTemplate(Map::TemplatePath(mode, world)));
  EXPECT_EQ(Map::TemplatePath(0, 0), "Prefab/Map/MapT0");
  EXPECT_EQ(Map::MapName(0, 0), "StageTuto");
  EXPECT_EQ(Map::MapName(1, 3), "Stage03Frozen");
  EXPECT_EQ(Map::MapName(3, 1), "Battle01Stone");
}

TEST_F(MapCreate, BrokenOrMissingMapsStopThePlayWithTheReason) {
  std::ofstream(dir_ / "Maps/StageTuto.tmx") << "<map>\n<layer width=\"4\">\n<data>1,1,1,1</data></layer></map>";
  Game::mode = Game::Mode::Tutorial;
  EXPECT_EQ(Map::Create(0), nullptr);
  // A map that fails to load must not be left behind as the current one.
  EXPECT_EQ(Map::I(), nullptr);
  // The layer tag without a height is on the second line of the file, and the message names both
  // the place and the missing attribute.
  EXPECT_NE(Map::LastError().find("StageTuto.tmx:2"), std::string::npos) << Map::LastError();
  EXPECT_NE(Map::LastError().find("\"height\""), std::string::npos);

  Game::mode = Game::Mode::Race;
  // No file was written for this world, so the reason is the unreadable path. LastError holds the
  // reason of the latest failure, so it is read before the next Create.
  EXPECT_EQ(Map::Create(2), nullptr);
  EXPECT_NE(Map::LastError().find("Stage02Rocky.tmx: cannot read"), std::string::npos) << Map::LastError();
  // Race has worlds 1 to 7, so 8 fails on the number itself and not on a file.
  EXPECT_EQ(Map::Create(8), nullptr);
  EXPECT_NE(Map::LastError().find("no world 8"), std::string::npos);
  // A mode outside the known ones is turned into an ordinary failure: Create returns null and logs
  // the number.
  Game::mode = Game::Mode(7);
  EXPECT_EQ(Map::Create(1), nullptr);
  EXPECT_TRUE(Log::Contains("no stage for mode 7"));
}

}  // namespace
}  // namespace stage_test
