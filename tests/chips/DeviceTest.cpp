// The chip-object table and the stage devices: patches, runs, warps, jump boxes, poles, floors, cubes.
#include "support/DeviceSim.h"
#include "chips/Boxes.h"
#include "chips/Devices.h"

namespace device_sim {
namespace {

// Builds small stages from rows of characters or a flat floor with a few chips, then checks the
// objects that the chips turn into and how they react to a runner. The tests that play frames
// share an order: make the map, spawn the runner, run two frames, and only then fetch the objects
// with All. The runner is then steered by held keys, or put in place by writing its position and
// speed. RunUntil also takes a frame limit, so the state waited for is checked again where the
// test depends on it.
class DeviceTest : public DeviceSim {};

TEST_F(DeviceTest, PatchesAndRunsMakeOneObjectAtTheirCorner) {
  Build({
      "..........................",
      "..bbb.....................",
      "..bbb.....ffff............",
      "..........................",
      "##########################",
  }, {{'b', Chip::BreakFloor}, {'f', Chip::FallCubeSneak}});
  Spawn(RunnerType::Guyle, 40, 200);
  Run(2);
  auto floors = All<BreakFloor>();
  ASSERT_EQ(floors.size(), 1u);
  EXPECT_EQ(floors[0]->xcount, 3);
  EXPECT_EQ(floors[0]->ycount, 2);
  EXPECT_FLOAT_EQ(floors[0]->range, 8);
  // Chips are 16 units apart and rows count up from the bottom, so the patch's upper left chip,
  // column 2 of row 3, lies at (32, 48).
  EXPECT_FLOAT_EQ(floors[0]->baseP.x, 32);
  EXPECT_FLOAT_EQ(floors[0]->baseP.y, 48);
  auto cubes = All<FallCube>();
  ASSERT_EQ(cubes.size(), 1u);
  EXPECT_EQ(cubes[0]->count, 4);
  EXPECT_EQ(cubes[0]->looks, 0);
  // The row starts at column 10, which is x 160, and its four chips span 3 * 16 = 48 units between
  // first and last, so the middle is 24 further on.
  EXPECT_FLOAT_EQ(cubes[0]->watchP.x, 160 + 24);  // a plain row watches its middle
}

TEST_F(DeviceTest, ABreakFloorCrumblesAsTheRunnerComesNear) {
  Map* map = Build({
      "..........................",
      "..........................",
      "..........................",
      "######bbbb################",
  }, {{'b', Chip::BreakFloor}});
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(2);
  BreakFloor* f = All<BreakFloor>().at(0);
  EXPECT_FLOAT_EQ(f->range, 16);
  Hold(Input::Key::Right);
  RunUntil([&] { return Gone(f); }, 200);
  EXPECT_TRUE(Gone(f));
  // It broke before the runner reached it: range + radius from the middle of its top edge.
  // (120 - x)² + 7.5² <= 23.5²: x >= 97.73, reached within one frame's run.
  EXPECT_GT(r->transP.x, 97.7f);
  EXPECT_LT(r->transP.x, 99.3f);
  // The floor's cells in the map go with the object, leaving a gap at columns 6 to 9.
  for (int x = 6; x < 10; ++x) EXPECT_EQ(map->GetChip(x, 0), Chip::None);
}

TEST_F(DeviceTest, WarpTargetsFollowTheSearchRules) {
  std::vector<std::string> rows(10, std::string(30, '.'));
  Map* map = Build(rows);
  // Chips are written straight into the finished map, so the search can be asked directly without
  // running any frames.
  auto put = [&](int x, int y, Chip c) { map->mapChips(x, y) = c; };
  put(10, 3, Chip::WarpA);
  put(13, 7, Chip::WarpA);
  put(20, 2, Chip::WarpB);
  put(23, 2, Chip::WarpB);
  // The partner at column 13, row 7 gives (13 * 16, 7 * 16) = (208, 112), so a WarpA target may
  // lie in another row.
  EXPECT_EQ(ChipObjects::WarpTarget(*map, Chip::WarpA, 10, 3), Vector2(208, 112));
  // The right-hand chip of a pair gets an x of 0: the search doesn't turn back to the partner on
  // its left.
  EXPECT_EQ(ChipObjects::WarpTarget(*map, Chip::WarpA, 13, 7).x, 0);
  EXPECT_EQ(ChipObjects::WarpTarget(*map, Chip::WarpB, 20, 2), Vector2(23 * 16, 32));
  EXPECT_EQ(ChipObjects::WarpTarget(*map, Chip::WarpB, 23, 2).x, 0);
}

TEST_F(DeviceTest, AWarpIsEnteredOnlyOnTheFrameTheJumpPadComesDown) {
  Flat(40, {{4, Chip::WarpA}, {7, Chip::WarpA}});
  Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY);
  Run(2);
  ASSERT_EQ(All<Warp>().size(), 2u);
  Warp* w = All<Warp>()[0];
  // The runner spawned at 64, which is 4 * 16, so it already stands on this left-hand warp.
  EXPECT_EQ(w->target, Vector2(7 * 16, 16));
  Hold(Input::Key::Up);
  Run(1);
  EXPECT_TRUE(r->InState(&Runner::StateWarpDash));
  Release(Input::Key::Up);
  RunUntil([&] { return !r->InState(&Runner::StateWarpDash); }, 120);
  EXPECT_NEAR(r->transP.x, 112, 3);  // the dash ends within 3 units
}

TEST_F(DeviceTest, AJumpBoxSeatsARiderAndLaunchesItWhileTheJumpPadIsHeld) {
  for (bool reverse : {false, true}) {
    // The framework has already called SetUp once and will call TearDown again after the body. The
    // calls in the loop give each kind of box its own world, so both functions must bear being run
    // twice in a row.
    SetUp();
    Flat(40, {{6, reverse ? Chip::JumpBoxRev : Chip::JumpBox}});
    Runner* r = Spawn(RunnerType::Guyle, 80, kGroundY);
    Run(2);
    JumpBox* box = All<JumpBox>().at(0);
    Hold(Input::Key::Right);
    RunUntil([&] { return box->IsState(&JumpBox::StateBound); }, 60);
    Release(Input::Key::Right);
    ASSERT_TRUE(box->IsState(&JumpBox::StateBound));
    Run(40);
    // Carried on the bobbing spring, standing on it.
    EXPECT_TRUE(box->IsState(&JumpBox::StateBound));
    EXPECT_GT(r->transP.y, kGroundY + 5);
    EXPECT_NEAR(box->scale, 0.5f, 0.2f);
    Hold(Input::Key::Up);
    Run(1);
    EXPECT_TRUE(r->InState(&Runner::StateJump));
    EXPECT_NEAR(r->transV.y, r->ctx.jumpPower * 1.25f, 0.3f);  // upward at 1.25 times the jump
    // Both boxes throw the runner upward; the reversed one also flips its gravity.
    EXPECT_EQ(r->gravitySign, reverse ? -1 : 1);
    Release(Input::Key::Up);
    TearDown();
  }
}

TEST_F(DeviceTest, ACrashingPoleFallsOnceWhenTouchedLowEnough) {
  Flat(60, {{10, Chip::PoleCrash}});
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(2);
  PoleCrash* pole = All<PoleCrash>().at(0);
  // The same pole is tried twice: 113 units above its position a runner doesn't set it off, while
  // 100 units above and 3 to the side does.
  r->transP = {pole->transP.x, pole->transP.y + 113, 0};
  r->transV = {};
  Run(1);
  EXPECT_EQ(pole->step, 0);
  EXPECT_TRUE(All<PoleFragment>().empty());
  r->transP = {pole->transP.x + 3, pole->transP.y + 100, 0};
  Run(1);
  EXPECT_EQ(pole->step, 1);
  EXPECT_EQ(All<PoleFragment>().size(), 33u);
  PoleFlagSpike* flag = pole->poleFlagSpike;
  ASSERT_NE(flag, nullptr);
  EXPECT_TRUE(flag->IsState(&PoleFlagSpike::StateFall));
  RunUntil([&] { return flag->IsState(&PoleFlagSpike::StateAttack); }, 200);
  EXPECT_TRUE(flag->IsState(&PoleFlagSpike::StateAttack));
  Run(200);
  EXPECT_TRUE(All<PoleFragment>().empty());  // each bounced three times and went
}

TEST_F(DeviceTest, ARunawayPoleStaysAheadOfTheRunner) {
  Map* map = Flat(120, {{12, Chip::PoleRunaway}});
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(2);
  PoleRunaway* pole = All<PoleRunaway>().at(0);
  EXPECT_EQ(map->GetChip(12, 1), Chip::PoleRunaway);
  Hold(Input::Key::Right);
  RunUntil([&] { return pole->IsState(&PoleRunaway::StateRun); }, 200);
  // The pole's chip stays in the map while it stands and is cleared once it starts to run.
  EXPECT_EQ(map->GetChip(12, 1), Chip::None);
  for (int i = 0; i < 120; ++i) {
    Run(1);
    // The gap is checked on every frame, since a look at the end alone would miss a moment when
    // the runner caught up. The 0.01 allows for float rounding.
    EXPECT_GE(pole->transP.x, r->transP.x + r->radius() + 16 - 0.01f);
  }
}

TEST_F(DeviceTest, AFallingCubeBouncesARiderAndBurstsOnTheGround) {
  Build({
      "..................",
      "..................",
      "......f...........",
      "..................",
      "..................",
      "##################",
  }, {{'f', Chip::FallCube}});
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(2);
  FallCube* cube = All<FallCube>().at(0);
  EXPECT_FLOAT_EQ(cube->watchP.x, 96);  // a tinted row watches its left end
  // The runner stands on top of it: bounced, not hurt.
  r->transP = {96, 64 + 8 + 7.5f, 0};
  r->transV = {};
  RunUntil([&] { return cube->IsState(&FallCube::StateFalling); }, 10);
  Run(1);
  EXPECT_EQ(r->atTarget->hitPoint, r->ctx.hp);
  RunUntil([&] { return !cube->childs[0]; }, 120);
  // The cube object outlives its block: the child goes when it bursts, and block effects take its
  // place.
  EXPECT_FALSE(cube->childs[0]);
  EXPECT_FALSE(All<EffectBlock>().empty());
}

}  // namespace
}  // namespace device_sim
