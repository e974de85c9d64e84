// The map model: coordinates, the loop, chip queries, collision and the edits.
#include <cmath>

#include "MapFixture.h"

namespace stage_test {
namespace {

// A cell is 16 units wide and centred on its position, so the index comes from (p + 8) / 16. For x
// = -8.01 that is just below 0 and floors to -1, while y = -20 gives -0.75 and truncates to row 0.
// Row 0 therefore reaches down to just above y = -24, not to -8.
TEST(MapCoordinates, IndexByPositionFloorsColumnsAndTruncatesRows) {
  struct Case {
    Vector2 p;
    int ix, iy;
  };
  for (const Case& c : {Case{{-8, 0}, 0, 0}, Case{{-8.01f, 0}, -1, 0}, Case{{0, -20}, 0, 0}, Case{{0, -24}, 0, -1},
                        Case{{7.99f, 7.99f}, 0, 0}, Case{{8, 8}, 1, 1}, Case{{-24, 24}, -1, 2},
                        Case{{-40.5f, -8}, -3, 0}, Case{{1000, 100}, 63, 6}}) {
    Map::Index i = Map::IndexByPosition(c.p);
    EXPECT_EQ(i.ix, c.ix) << c.p.x;
    EXPECT_EQ(i.iy, c.iy) << c.p.y;
    EXPECT_EQ(Map::GetIXbyPX(c.p.x), c.ix);
  }
  // The way back gives the centre of the cell: -2 * 16 and 3 * 16.
  EXPECT_EQ(Map::PositionByIndex(-2, 3), Vector2(-32, 48));
}

class MapQueries : public MapTestBase {};

TEST_F(MapQueries, CellValuesBecomeChipsOneBelowAndNeverNegative) {
  Layer2D g;
  g.Create(4, 1);
  g.Set(0, 0, 1);
  g.Set(1, 0, 3);
  g.Set(2, 0, 0);
  g.Set(3, 0, -7);
  Map* map = engine::World::Create("Map")->AddComponent<Map>();
  map->InitGrid("Values", g);
  EXPECT_EQ(map->GetChip(0, 0), Chip::None);
  EXPECT_EQ(map->GetChip(1, 0), Chip::Block);
  EXPECT_EQ(map->GetChip(2, 0), Chip::None);
  EXPECT_EQ(map->GetChip(3, 0), Chip::None);
  // Totals are in world units, 16 to a cell: four columns make 64, one row 16.
  EXPECT_EQ(map->totalX(), 64.0f);
  EXPECT_EQ(map->totalY(), 16.0f);
  EXPECT_EQ(Map::I(), map);
}

TEST_F(MapQueries, ColumnsWrapAndRowsOutsideReadEmpty) {
  // Rows are listed from the top, so the second line is row 0. The numbers are chips here, not the
  // stored values one above them.
  Map* map = Build({{3, 0, 0, 4},
                    {1, 1, 1, 2}});
  EXPECT_EQ(map->GetChip(-1, 0), Chip::Block);   // column wide - 1
  EXPECT_EQ(map->GetChip(-4, 1), Chip::Cube);
  EXPECT_EQ(map->GetChip(7, 1), Chip::CubeMetal);
  EXPECT_EQ(map->GetChip(0, 2), Chip::None);     // row high
  EXPECT_EQ(map->GetChip(0, -1), Chip::None);
  EXPECT_EQ(map->GetLoopIX(-1), 3);
  EXPECT_EQ(map->GetLoopIX(-8), 0);
  // Four columns make a loop of 64 units: -1 + 64 = 63, and 130 - 2 * 64 = 2.
  EXPECT_EQ(map->GetLoopX(-1.0f), 63.0f);
  EXPECT_EQ(map->GetLoopX(130.0f), 2.0f);
  // The copy of x within half a loop of the base.
  EXPECT_EQ(map->GetRelativeX(10, 70), 6.0f);
  // -50 + 64 = 14 is 4 away from the base 10, within the half loop of 32.
  EXPECT_EQ(map->GetRelativeX(10, -50), 14.0f);
  EXPECT_EQ(map->GetRelativeX(100, 40), 104.0f);
  // Layout stays as loaded when the current chips change.
  map->EraseChip(4, 1);
  // Column 4 wrapped to column 0, so the erase reached the same cell that is read here.
  EXPECT_EQ(map->GetChip(0, 1), Chip::None);
  EXPECT_EQ(map->GetChipLayout(0, 1), Chip::Cube);
}

TEST_F(MapQueries, RivalXIsTheCopyNearestTheLocalRunnerOnlyInBattle) {
  Map* map = Build({{0, 0, 0, 0}});
  Map::localRunnerX = [] { return std::optional<float>(10.0f); };
  Game::mode = Game::Mode::Race;
  EXPECT_EQ(map->GetRivalX(70), 70.0f);
  Game::mode = Game::Mode::TeamBattle;
  // The loop is 64 wide, so 70 - 64 = 6 is the copy closest to the runner at 10.
  EXPECT_EQ(map->GetRivalX(70), 6.0f);
  // An empty optional means there is no local runner to measure from, and x comes back unchanged.
  Map::localRunnerX = [] { return std::optional<float>(); };
  EXPECT_EQ(map->GetRivalX(70), 70.0f);
  // The hook is static and outlives this map, so it is taken off again before other tests run.
  Map::localRunnerX = nullptr;
}

TEST_F(MapQueries, CheckDirectionFacesAwayFromTheCarryingChip) {
  // Row 0 is the last line: the cubes are at (1, 3) and (3, 2), the floor at (0, 0). The direction
  // points from the carrying chip towards the cell asked about.
  Map* map = Build({{0, 3, 0, 0, 0},
                    {0, 0, 0, 3, 0},
                    {0, 0, 0, 0, 0},
                    {1, 0, 0, 0, 0}});
  EXPECT_EQ(map->CheckDirection(0, 1), Map::Dir::U);  // floor below
  EXPECT_EQ(map->CheckDirection(1, 2), Map::Dir::D);  // cube above
  EXPECT_EQ(map->CheckDirection(4, 2), Map::Dir::R);  // cube on the left
  EXPECT_EQ(map->CheckDirection(2, 2), Map::Dir::L);  // cube on the right
  EXPECT_EQ(map->CheckDirection(3, 3), Map::Dir::U);  // below wins over everything
  EXPECT_EQ(map->CheckDirection(2, 0), Map::Dir::U);  // nothing around
}

TEST_F(MapQueries, PointCollisionRemembersTheSolidCell) {
  Map* map = Build({{0, 200, 0},
                    {3, 1, 1}});
  EXPECT_EQ(map->Collision({-8, -8}), Chip::Cube);
  EXPECT_EQ(map->lastHitX, 0);
  EXPECT_EQ(map->lastHitY, 0);
  EXPECT_EQ(map->Collision({-9, 0}), Chip::Floor);  // column -1 is column 2
  // The remembered column is the unwrapped one, which keeps the hit next to the position that was
  // asked for.
  EXPECT_EQ(map->lastHitX, -1);
  EXPECT_EQ(map->Collision({16, 16}), Chip::None);  // a map object is never solid
  // A miss resets the remembered cell. Test the row to recognise it, because -1 is also a valid
  // unwrapped column, as the hit above shows.
  EXPECT_EQ(map->lastHitY, -1);
  EXPECT_EQ(map->GetLastBlock(), nullptr);
}

struct SphereResult {
  Chip chip;
  Vector2 adjust, reflect;
  int hitX, hitY;
};

class MapSphere : public MapTestBase {
 protected:
  SphereResult Run(Map* map, Vector2 p, float r, Vector2 v, float climb = 1.0f) {
    SphereResult s;
    s.chip = map->CollisionSphere(p, r, v, s.adjust, s.reflect, climb);
    // The hit cell lives in the map and the next query overwrites it, so it is copied out at once.
    s.hitX = map->lastHitX;
    s.hitY = map->lastHitY;
    return s;
  }
};

TEST_F(MapSphere, RestingAtExactlyTheRadiusIsNotAHitButSinkingIs) {
  Map* map = Build({{0, 0, 0},
                    {1, 1, 1}});
  // The floor's top edge is at y = 8, so a centre at 16 is exactly one radius above it. The
  // comparison has to be strict, or a sphere at rest would be hit in each frame.
  SphereResult touch = Run(map, {16, 16}, 8, {0, -0.4f});
  EXPECT_EQ(touch.chip, Chip::None);
  EXPECT_EQ(touch.hitY, -1);
  EXPECT_EQ(touch.adjust, Vector2(0, 0));

  SphereResult sunk = Run(map, {16, 15.5f}, 8, {0, -1});
  EXPECT_EQ(sunk.chip, Chip::Floor);
  EXPECT_EQ(sunk.hitX, 1);
  EXPECT_EQ(sunk.hitY, 0);
  // The centre is 7.5 above the edge, so the push is 8 - 7.5 = 0.5.
  EXPECT_EQ(sunk.adjust, Vector2(0, 0.5f));
  EXPECT_EQ(sunk.reflect, Vector2(0, 2));  // half of it cancels the fall
}

TEST_F(MapSphere, WallPushesLeftAndReflectsOnlyMotionIntoIt) {
  Map* map = Build({{0, 0, 3},
                    {0, 0, 3},
                    {1, 1, 1}});
  // The wall's left face is at 32 - 8 = 24 and the sphere reaches 25, so it is pushed back by 1.
  // The reflection is minus twice the speed into the wall, here -2 * 2 = -4.
  SphereResult moving = Run(map, {17, 32}, 8, {2, 0});
  EXPECT_EQ(moving.chip, Chip::Cube);
  EXPECT_EQ(moving.hitX, 2);
  EXPECT_EQ(moving.hitY, 2);
  EXPECT_EQ(moving.adjust, Vector2(-1, 0));
  EXPECT_EQ(moving.reflect, Vector2(-4, 0));

  SphereResult still = Run(map, {17, 32}, 8, {0, 0});
  EXPECT_EQ(still.adjust, Vector2(-1, 0));
  EXPECT_EQ(still.reflect, Vector2(0, 0));

  // Reflecting a speed that already points away would drive the sphere back into the wall, so just
  // the push remains.
  SphereResult leaving = Run(map, {17, 32}, 8, {-1, 0});
  EXPECT_EQ(leaving.reflect, Vector2(0, 0));
}

TEST_F(MapSphere, ClimbingPowerWeighsTheVerticalPartOfACornerContact) {
  Map* map = Build({{0, 0},
                    {0, 3}});
  // Touching the cube's top-left corner (8, 8) along the diagonal.
  Vector2 p(8 - 4.0f, 8 + 4.0f);
  SphereResult full = Run(map, p, 8, {1, -1}, 1.0f);
  // The climb factor scales the vertical part of the contact direction before the push length is
  // applied: (-4, 4) becomes (-4, 2).
  SphereResult half = Run(map, p, 8, {1, -1}, 0.5f);
  ASSERT_EQ(full.chip, Chip::Cube);
  EXPECT_FLOAT_EQ(-full.adjust.x, full.adjust.y);
  EXPECT_GT(-half.adjust.x, half.adjust.y);  // more sideways than upward
  // The corner is sqrt(4 * 4 + 4 * 4), about 5.66, from the centre, which leaves a push of about
  // 2.34. Climbing power turns this push but does not shorten it.
  float push = 8 - std::sqrt(32.0f);
  EXPECT_FLOAT_EQ(half.adjust.magnitude(), push);
  EXPECT_FLOAT_EQ(half.adjust.y / -half.adjust.x, 0.5f);
}

TEST_F(MapSphere, NearestCellWinsAndTheFirstOneATie) {
  Map* map = Build({{0, 0, 0, 0},
                    {0, 0, 0, 0},
                    {3, 0, 4, 0}});
  // Centre above the gap, equally close to both cubes' top corners: column order picks the left one.
  SphereResult tie = Run(map, {16, 12}, 10, {0, -1});
  EXPECT_EQ(tie.chip, Chip::Cube);
  EXPECT_EQ(tie.hitX, 0);
  // Closer to the right cube.
  SphereResult right = Run(map, {17, 12}, 10, {0, -1});
  // Both corners are within the radius of 10, the left at about 9.85 and the right at about 8.06,
  // so distance decides and not column order.
  EXPECT_EQ(right.chip, Chip::CubeMetal);
  EXPECT_EQ(right.hitX, 2);
}

TEST_F(MapSphere, WrapsColumnsAndKeepsTheUnwrappedHit) {
  Map* map = Build({{0, 0, 0, 3}});
  // Column 3 also stands at x = -16, with its right face at -8. The centre is 6 from that face, so
  // the push is 8 - 6 = 2.
  SphereResult s = Run(map, {-2, 0}, 8, {-1, 0});
  EXPECT_EQ(s.chip, Chip::Cube);
  EXPECT_EQ(s.hitX, -1);
  EXPECT_EQ(s.adjust, Vector2(2, 0));
  EXPECT_EQ(s.reflect, Vector2(2, 0));
  // Below or above every row there is nothing to hit.
  EXPECT_EQ(Run(map, {48, -40}, 8, {0, 0}).chip, Chip::None);
  EXPECT_EQ(Run(map, {48, 40}, 8, {0, 0}).chip, Chip::None);
}

TEST_F(MapSphere, CentreInsideAChipHitsWithoutPushOrReflection) {
  Map* map = Build({{2}});
  // At distance 0 there is no direction to push in, so a caller gets the chip but no way out of
  // it.
  SphereResult s = Run(map, {3, -2}, 8, {5, 5});
  EXPECT_EQ(s.chip, Chip::Block);
  EXPECT_EQ(s.adjust, Vector2(0, 0));
  EXPECT_EQ(s.reflect, Vector2(0, 0));
}

TEST_F(MapSphere, EmptyMapHitsNothing) {
  Map* map = Build({});
  Vector2 a, r;
  EXPECT_EQ(map->CollisionSphere({0, 0}, 8, {0, 0}, a, r, 1), Chip::None);
  EXPECT_EQ(map->GetChip(-3, 0), Chip::None);
  // With no columns there is no loop length to wrap by, and x is returned as given.
  EXPECT_EQ(map->GetLoopX(-5), -5.0f);
}

TEST_F(MapQueries, TheGoalFlagStandsOnTheFirstGroundOfItsColumnOrAtTheBottomOverAPit) {
  // Column 1: ground two chips high under an overhang; column 3: a pit.
  Map* map = Build({
      {0, 1, 0, 0, 0, 0},
      {0, 0, 0, 0, 0, 0},
      {1, 1, 1, 0, 1, 1},
      {1, 1, 1, 0, 1, 1},
  });
  struct Case {
    float x, footY;
  };
  // The three x are columns 1, 3 and 5. Ground two chips high ends at 16 + 8 = 24, and over the
  // pit the foot is at the lower edge of row 0, -8. The flag's own position is 24 above its foot.
  for (Case c : {Case{16, 24}, Case{48, -8}, Case{80, 24}}) {
    engine::Object* flag = GoalFlag::Create(*map, c.x);
    ASSERT_NE(flag, nullptr);
    EXPECT_EQ(flag->transform.position().x, c.x);
    EXPECT_EQ(flag->transform.position().y - 24, c.footY) << "x " << c.x;
  }
}

}  // namespace
}  // namespace stage_test
