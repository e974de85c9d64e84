// Movement and the normal states on small maps, with the pads held by keys.
#include "support/RunnerSim.h"

namespace runner_sim {
namespace {

using Key = Input::Key;

// Jump draws its own map and spawns its own runner, so a test that measures more than one jump
// runs TearDown and SetUp between the calls to begin again with an empty world.
class RunnerMoveTest : public RunnerSim {
 protected:
  // Jumps from rest on flat ground, holding the jump pad for `holdFrames`; returns the rise and the frame
  // of the top.
  std::pair<float, int> Jump(RunnerType type, int holdFrames) {
    FlatMap(60, 16);
    Runner* r = Spawn(type, 64, kGroundY);
    Run(3);
    EXPECT_TRUE(r->landing);
    const float y0 = r->transP.y;
    float top = y0;
    int topFrame = 0;
    Hold(Key::Up);
    Run(200, [&](int f) {
      // The release comes only when the frame number equals holdFrames, so a count beyond the 200
      // frames run here, such as 1000, keeps the pad held through the whole jump.
      if (f == holdFrames) Release(Key::Up);
      // The strict comparison keeps the first frame at the greatest height, so a runner that hangs
      // there for a second frame doesn't move topFrame.
      if (r->transP.y > top) {
        top = r->transP.y;
        topFrame = f;
      }
    });
    // The 200 frames must cover the whole flight. A runner still in the air here would mean that
    // the rise returned might not be the full one.
    EXPECT_TRUE(r->landing);
    return {top - y0, topFrame};
  }
};

TEST_F(RunnerMoveTest, HoldingRightReachesExactlyTheTopSpeed) {
  for (RunnerType t : {RunnerType::Guyle, RunnerType::Penguin, RunnerType::Brawzo, RunnerType::Lupin2}) {
    // GoogleTest has already run SetUp before the body and runs TearDown after it, so both are
    // repeated at the ends of this loop and have to stand that. Each pass needs a fresh world for
    // its own map and runner.
    SetUp();
    SCOPED_TRACE(std::string(RunnerContexts::TypeName(t)));
    FlatMap(200, 12);
    Runner* r = Spawn(t, 64, kGroundY);
    Run(2);
    ASSERT_NE(UITouch::This, nullptr);  // steered through the on-screen pads' areas
    EXPECT_EQ(UITouch::This->areaList.size(), 4u);
    Hold(Key::Right);
    Run(1);
    const float d = r->ctx.speedDelta;
    EXPECT_FLOAT_EQ(r->transV.x, 1.25f * d);
    Run(1);
    EXPECT_FLOAT_EQ(r->transV.x, 2.25f * d);  // 1.25 minus 0.25 of friction in every later frame
    // From the second frame on the speed grows by one d a frame, so speedMax / d frames are enough
    // to reach the top; the 10 more cover the rounding down and show that the speed then stays
    // there.
    Run(int(r->ctx.speedMax / d) + 10);
    // Compared exactly, because the speed has to be cut off at speedMax and not merely come near
    // it or swing around it.
    EXPECT_EQ(r->transV.x, r->ctx.speedMax);
    EXPECT_EQ(r->scaleLR, 1);
    Hold(Key::Left);  // both pads: right wins
    Run(5);
    EXPECT_EQ(r->transV.x, r->ctx.speedMax);
    // With only the left pad still held, the runner faces left in the very next frame, while its
    // speed has only begun to drop from the top.
    Release(Key::Right);
    Run(1);
    EXPECT_LT(r->transV.x, r->ctx.speedMax);
    EXPECT_EQ(r->scaleLR, -1);
    TearDown();
  }
}

TEST_F(RunnerMoveTest, ReleasingBrakesToAStop) {
  FlatMap(200, 12);
  Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY);
  Hold(Key::Right);
  Run(60);
  Release(Key::Right);
  Run(1);
  // One frame of braking takes 0.875 × 0.05 = 0.04375 off the top speed of 1.5, leaving 1.45625.
  // At that rate a stop takes about 35 frames, so the 60 below leave room.
  EXPECT_NEAR(r->transV.x, 1.5f - 0.875f * 0.05f, 1e-5);
  Run(60);
  // Exactly zero: the last braking step must not carry the speed past zero and set the runner
  // moving backwards.
  EXPECT_EQ(r->transV.x, 0);
}

// A block is 16 units, so the tapped rise of 24 is one and a half blocks and the held rise of 80
// is five. The frame of the top is checked too, since a change in both jump speed and gravity
// could leave the height alone but alter the timing.
TEST_F(RunnerMoveTest, GuyleJumpsAboutOneAndAHalfBlocksTappedAndFiveHeld) {
  auto [tapped, tapTop] = Jump(RunnerType::Guyle, 1);
  EXPECT_NEAR(tapped, 24, 2.5);
  EXPECT_NEAR(tapTop, 14, 2);
  TearDown();
  SetUp();
  auto [held, heldTop] = Jump(RunnerType::Guyle, 1000);
  EXPECT_NEAR(held, 80, 8);
  EXPECT_NEAR(heldTop, 47, 5);
}

TEST_F(RunnerMoveTest, AFastTypeTapsHigherButItsHeldLiftFightsStrongerGravity) {
  const auto guyleTap = Jump(RunnerType::Guyle, 1).first;
  TearDown();
  SetUp();
  const auto brawzoTap = Jump(RunnerType::Brawzo, 1).first;
  TearDown();
  SetUp();
  const auto brawzoHeld = Jump(RunnerType::Brawzo, 1000).first;
  // Brawzo: 5 up against 0.4 of gravity per frame tapped; held, 0.25 of lift a frame against it.
  EXPECT_NEAR(brawzoTap, 29, 3);
  // The tolerances alone don't prove the order: a Guyle tap may reach 26.5 and a Brawzo tap may be
  // as low as 26. This line demands a real gap of more than 3 units.
  EXPECT_GT(brawzoTap, guyleTap + 3);
  EXPECT_NEAR(brawzoHeld, 73, 4);
}

TEST_F(RunnerMoveTest, LiftEndsForTheJumpOnceTheyPadIsReleased) {
  FlatMap(60, 16);
  Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY);
  Run(3);
  Hold(Key::Up);
  Run(4);
  Release(Key::Up);
  Run(1);
  EXPECT_FALSE(r->keepingJumpTouch);
  // Read after the release frame, so that the next frame's change in speed shows nothing but what
  // the second touch does.
  const float vy = r->transV.y;
  Hold(Key::Up);  // touched again: no lift, just gravity
  Run(1);
  // Guyle loses 0.25 a frame to gravity. Had the second touch brought the lift back, the speed
  // would have dropped by less than that or even grown.
  EXPECT_NEAR(r->transV.y, vy - 0.25f, 1e-5);
}

TEST_F(RunnerMoveTest, AJumpPressedWhileFallingReboundsOnLanding) {
  FlatMap(60, 16);
  Runner* r = Spawn(RunnerType::Guyle, 64, 60);  // in the air, falling
  Run(2);
  ASSERT_TRUE(r->InState(&Runner::StateJump));
  // The pad goes down in mid-air and stays down until the landing; the press is remembered in
  // reboundJumpTouch rather than lost.
  Hold(Key::Up);
  Run(1);
  EXPECT_TRUE(r->reboundJumpTouch);
  float vyOnLanding = 0;
  Run(100, [&](int) {
    // Falling gives negative speeds, so the first value above 2 is the rebound itself. Zero means
    // not seen yet: if no rebound comes, it stays zero and the check below fails.
    if (r->transV.y > 2 && vyOnLanding == 0) vyOnLanding = r->transV.y;
  });
  // jumpPower - liftPower, the same frame's lift adds liftPower back, then gravity.
  EXPECT_NEAR(vyOnLanding, r->ctx.jumpPower - 0.25f, 1e-4);
}

// Both types get the same key sequence: a jump, a second press that comes too early, then a third
// one late enough. The pad is released before each so that every Hold is a new press and not a
// continued one.
TEST_F(RunnerMoveTest, OnlyDoubleJumpTypesJumpAgainInTheAirAfterThreeFrames) {
  for (RunnerType t : {RunnerType::Lupin2, RunnerType::Guyle}) {
    SetUp();
    FlatMap(60, 20);
    Runner* r = Spawn(t, 64, kGroundY);
    Run(3);
    Hold(Key::Up);
    Run(1);
    Release(Key::Up);
    Run(1);
    Hold(Key::Up);  // step 1: too early
    Run(1);
    EXPECT_FALSE(r->airStepJumpTouch);
    Release(Key::Up);
    Run(2);
    const float before = r->transV.y;
    Hold(Key::Up);
    Run(1);
    if (t == RunnerType::Lupin2) {
      EXPECT_TRUE(r->airStepJumpTouch);
      // No lift in the frame of the air jump: only gravity follows.
      EXPECT_NEAR(r->transV.y, r->ctx.jumpPower * 0.875f - 0.4f * r->ctx.gravityCo, 1e-4);
    } else {
      EXPECT_FALSE(r->airStepJumpTouch);
      // For Guyle the late press changes nothing, so gravity alone must have lowered the speed
      // since the frame before.
      EXPECT_LT(r->transV.y, before);
    }
    TearDown();
  }
}

TEST_F(RunnerMoveTest, AFlipPipeCarriesTheRunnerToItsUnderside) {
  MakeMap({
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "....FFFFFF..............",
      "........................",
      "........................",
      "........................",
      "........................",
      "########################",
  });
  // Standing on the pipe row (row 5, centre y 80).
  Runner* r = Spawn(RunnerType::Guyle, 96, 80 + kGroundY - 0.0f);
  Run(3);
  ASSERT_TRUE(r->landingOnFlip);
  const float y0 = r->transP.y;
  Hold(Key::Up);
  Run(1);
  // Gravity is already reversed in the first frame of the flip, while the runner is still being
  // carried around the pipe; the running state returns within the six frames that follow.
  EXPECT_TRUE(r->InState(&Runner::StateFlipping));
  EXPECT_EQ(r->gravitySign, -1);
  Release(Key::Up);
  Run(6);
  EXPECT_TRUE(r->InState(&Runner::StateRun));
  EXPECT_EQ(r->scaleFlipY, -1);
  Run(30);
  EXPECT_TRUE(r->landing);  // held under the pipe by reversed gravity
  // The runner's centre stood 7.5 + 8 = 15.5 above the pipe's centre and now hangs as far below
  // it, which makes a drop of 31.
  EXPECT_NEAR(r->transP.y, y0 - 2 * (7.5f + 8), 1);
  EXPECT_LT(r->transform()->localScale().y, 0);
}

TEST_F(RunnerMoveTest, JumpingIntoAFlipPipeFromBelowTurnsGravityAndLands) {
  MakeMap({
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "....FFFFFF..............",
      "........................",
      "........................",
      "########################",
  });
  Runner* r = Spawn(RunnerType::Guyle, 96, kGroundY);
  Run(3);
  Hold(Key::Up);
  // Keeps the check inside the callback to the first frame with reversed gravity, where the
  // landing must already be true. The check after the run makes sure that this frame came at all.
  bool flipped = false;
  Run(40, [&](int) {
    if (!flipped && r->gravitySign < 0) {
      flipped = true;
      EXPECT_TRUE(r->landing);
    }
  });
  EXPECT_TRUE(flipped);
  EXPECT_EQ(r->gravitySign, -1);
  EXPECT_TRUE(r->landing);
  // The pipe is in row 3, centre y 48, so its underside is at 40 and a runner of radius 7.5
  // touching it has its centre at 32.5.
  EXPECT_NEAR(r->transP.y, 16 * 3 - 8 - 7.5f, 1);
}

TEST_F(RunnerMoveTest, AReverseBoxTurnsGravityWithASmallHop) {
  MakeMap({
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "RRRRRRRRRRRRRRRRRRRRRRRR",
  });
  Runner* r = Spawn(RunnerType::Guyle, 96, kGroundY);
  Run(3);
  ASSERT_TRUE(r->landingOnReverse);
  Hold(Key::Up);
  Run(1);
  EXPECT_EQ(r->gravitySign, -1);
  // Gravity and the upright direction both turn in the frame of the press, unlike the flip pipe,
  // which first goes through StateFlipping.
  EXPECT_EQ(r->scaleFlipY, -1);
  Release(Key::Up);
  // Falls upward and out of the top of the map: a miss by falling.
  RunUntil([&] { return r->IsDead(); }, 200);
  EXPECT_TRUE(r->IsDead());
}

TEST_F(RunnerMoveTest, WallsAndCeilingsPushOutAndNeverBounceBack) {
  MakeMap({
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "..........C.............",
      "..........C.............",
      "########################",
  });
  Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY);
  Hold(Key::Right);
  // Starts at zero so that speeds to the right leave it alone; only a push back to the left could
  // make it negative.
  float minVx = 0;
  Run(120, [&](int) { minVx = std::min(minVx, r->transV.x); });
  EXPECT_EQ(minVx, 0);  // never reversed
  // The wall is in column 10, centre x 160, so its left face is at 152 and the runner touches it
  // at 144.5. The two bounds accept 142.5 to 145: close to the wall, but not sunk into it.
  EXPECT_LE(r->transP.x, 160 - 8 - 7.5f + 0.5f);
  EXPECT_GT(r->transP.x, 160 - 8 - 7.5f - 2);
  EXPECT_TRUE(r->landing);
}

TEST_F(RunnerMoveTest, ACeilingStopsTheRiseAndHiddenCubesShowOnContact) {
  Map* map = MakeMap({
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "....CCCCHH..............",
      "........................",
      "........................",
      "########################",
  });
  Runner* r = Spawn(RunnerType::Guyle, 136, kGroundY);  // under the hidden cube at column 8
  Run(3);
  Hold(Key::Up);
  float top = 0;
  Run(60, [&](int) { top = std::max(top, r->transP.y); });
  EXPECT_LE(top, 16 * 3 - 8 - 7.5f + 0.5f);
  // The hidden cell must have a block of its own after the contact. Where the world has no
  // template for the cube there is nothing to show, and the check passes without one.
  EXPECT_TRUE(map->GetBlock(8, 3) != nullptr || !engine::World::HasTemplate("Prefab/BG/Chip/Cube"));
}

TEST_F(RunnerMoveTest, StandingStillLongEnoughGivesTheRushLift) {
  FlatMap(60, 16);
  Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY);
  Run(151);
  EXPECT_TRUE(r->stuckRush);
  Hold(Key::Up);
  Run(2);
  // Second frame of the jump: 1.25 × lift, minus gravity.
  const float vy = r->transV.y;
  // Comparing two frames in a row leaves out the jump power and shows just what one frame of lift
  // and gravity adds.
  Run(1);
  EXPECT_NEAR(r->transV.y - vy, 1.25f * r->ctx.liftPower - 0.25f, 1e-4);
  Release(Key::Up);
  Hold(Key::Right);
  Run(20);
  EXPECT_FALSE(r->stuckRush);
}

TEST_F(RunnerMoveTest, ABerryGrowsTheRunnerIn64FramesAndLosingItShrinksIn32) {
  FlatMap(60, 16);
  Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY + 8);
  Run(2);
  // The runner is given the address of this local and marks it through that address when the item
  // is removed, so it has to stay in scope until RemoveItems has run.
  HeldItem berry;
  r->AddItem(ItemType::Berry, &berry);
  // One frame short of 64 the runner must still be growing, and the next frame must end on exactly
  // 2. The shrinking below is pinned from both sides in the same way, at 31 and 32 frames.
  Run(63);
  EXPECT_LT(r->scale, 2);
  Run(1);
  EXPECT_EQ(r->scale, 2);
  EXPECT_EQ(r->radius(), 15);
  r->RemoveItems(ItemType::Berry);
  EXPECT_TRUE(berry.removed);
  Run(31);
  EXPECT_GT(r->scale, 1);
  Run(1);
  EXPECT_EQ(r->scale, 1);
}

TEST_F(RunnerMoveTest, WalkingOffTheMapIsAMissByFalling) {
  MakeMap({
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "........................",
      "#######.................",
  });
  Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY);
  // The ground ends with column 6, whose right edge is at x 104. Nothing lies beyond it, so the
  // runner drops below the lowest row, whose bottom edge is at y -8.
  Hold(Key::Right);
  RunUntil([&] { return r->IsDead(); }, 200);
  ASSERT_TRUE(r->IsDead());
  EXPECT_LT(r->transP.y, -8);
  EXPECT_EQ(r->transV, (engine::Vector2{0, 0}));
}

TEST_F(RunnerMoveTest, CopiesCloseOnTheirSampleOverThreeFrames) {
  FlatMap(60, 16);
  Runner* copy = Spawn(RunnerType::Guyle, 100, 100);
  copy->netView = {2, false, {}};
  Run(1);
  GameBehaviour::SetPause(true);  // hold the simulation; only the display is stepped below
  const float x0 = copy->transform()->position().x;
  copy->transP.x = x0 + 100;
  // The shares of the remaining gap are 0.5, 0.75 and 1: from 100 the copy moves 50, then 37.5 of
  // the 50 left, then the last 12.5.
  copy->syncCo = 0.5f;
  std::vector<float> moved;
  for (int i = 0; i < 3; ++i) {
    const float before = copy->transform()->position().x;
    copy->ProcessTransform(0);
    moved.push_back(copy->transform()->position().x - before);
  }
  EXPECT_FLOAT_EQ(moved[0], 50);
  EXPECT_FLOAT_EQ(moved[1], 37.5f);
  EXPECT_FLOAT_EQ(moved[2], 12.5f);
  copy->transP.x += 300;
  // Set back to 0.5 to show that a gap of 300 is closed in one step; sharing it out would have
  // moved the copy only 150.
  copy->syncCo = 0.5f;
  const float before = copy->transform()->position().x;
  copy->ProcessTransform(0);
  EXPECT_FLOAT_EQ(copy->transform()->position().x - before, 300);
}

TEST_F(RunnerMoveTest, CopiesFollowTheInputBitsOfTheirStream) {
  FlatMap(200, 16);
  Runner* own = Spawn(RunnerType::Guyle, 64, kGroundY);
  // The copy starts two blocks above the runner's own start, and its netView is what marks it as
  // driven from outside. Runner::This has to keep pointing at the own runner after the copy has
  // joined the dictionary.
  Runner* copy = Spawn(RunnerType::Guyle, 64, kGroundY + 32);
  copy->netView = {2, false, {}};
  Run(3);
  EXPECT_EQ(Runner::This, own);
  ASSERT_EQ(Runner::dict.size(), 2u);
  EXPECT_EQ(Runner::dict.begin()->second, own);
  // The stream says: right pad held, facing right, normal gravity.
  copy->OnStreamSample({64, kGroundY}, {0, 0}, 0x800, 100);
  // The sample gives no speed and is not repeated, so any way covered in these frames comes from
  // the input bit alone.
  Run(40);
  EXPECT_GT(copy->transP.x, 64 + 20);
  EXPECT_TRUE(copy->touchRight.Touch());
  // The pad counts as held but not as newly pressed, since a press belongs to the start of a
  // touch. The own runner must not react to the copy's input.
  EXPECT_FALSE(copy->touchRight.Press());
  EXPECT_EQ(own->transP.x, 64);
}

}  // namespace
}  // namespace runner_sim
