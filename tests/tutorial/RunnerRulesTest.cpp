// Runner rules on small maps: the squeeze under a ceiling, the kick somersault, the stomp bounce, the balloon
// hover and the race-blocking penalty.
#include "support/RunnerSim.h"

namespace runner_sim {
namespace {

using Key = Input::Key;

class RunnerRulesTest : public RunnerSim {
 protected:
  // Grows r with a berry it keeps (64 frames to full size).
  static void Grow(Runner* r, HeldItem* berry) {
    r->AddItem(ItemType::Berry, berry);
    Run(64);
    ASSERT_EQ(r->scale, 2);
  }
  static Runner* Copy(Runner* r, int id) {
    r->netView = {id, false, {}};
    return r;
  }
};

// --- the squeeze ---

// A low tunnel: the floor, and from column 12 on a ceiling of cubes two rows up. A grown runner does not fit
// and is pushed left and down at its mouth.
class SqueezeTest : public RunnerRulesTest {
 protected:
  // A grown runner running right at the mouth of the tunnel.
  Runner* RunIntoTheTunnel() {
    std::vector<std::string> rows(10, std::string(40, '.'));
    rows[7] = std::string(12, '.') + std::string(28, 'C');
    rows[9] = std::string(40, '#');
    MakeMap(rows);
    Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY);
    Grow(r, &berry);
    Hold(Key::Right);
    return r;
  }
  HeldItem berry;
};

TEST_F(SqueezeTest, AGrownRunnerSqueezedUnderACeilingLosesItsGrowthAfter90Frames) {
  Runner* r = RunIntoTheTunnel();
  const int squeezedFrom = RunUntil([&] { return r->deadlockFrame > 0; }, 120);
  ASSERT_LT(squeezedFrom, 120) << "never squeezed; x " << r->transP.x;
  // Each squeezed frame counts one; the growth goes on the 90th.
  int lastCount = r->deadlockFrame;
  int frames = 0;
  while (!berry.removed && frames < 200) {
    Run(1);
    ++frames;
    if (!berry.removed) {
      EXPECT_EQ(r->deadlockFrame, lastCount + 1) << "frame " << frames;
      lastCount = r->deadlockFrame;
    }
  }
  ASSERT_TRUE(berry.removed);
  EXPECT_EQ(lastCount, 89);
  EXPECT_EQ(r->deadlockFrame, 0);
  EXPECT_EQ(r->blinkFrame, 90 - 1);  // the blink of a lost growth, one frame shown
  EXPECT_EQ(r->atTarget->hitPoint, 100);
}

TEST_F(SqueezeTest, TheSqueezeCountFallsByOnePerFreeFrame) {
  Runner* r = RunIntoTheTunnel();
  ASSERT_LT(RunUntil([&] { return r->deadlockFrame >= 40; }, 160), 160);
  Release(Key::Right);
  r->SetTransP(40, kGroundY + 8);  // out of the mouth, in the open
  r->transV = {};
  const int before = r->deadlockFrame;
  Run(10);
  EXPECT_EQ(r->deadlockFrame, before - 10);
  Run(100);
  EXPECT_EQ(r->deadlockFrame, 0);
  EXPECT_FALSE(berry.removed);
}

// --- the kick somersault ---

TEST_F(RunnerRulesTest, TheSomersaultRisesHoversUntilFrame60ThenFallsAndLands) {
  FlatMap(120, 16);
  Runner* r = Spawn(RunnerType::Guyle, 400, kGroundY);
  Run(3);
  engine::Handle<engine::Object> kick = engine::World::Create("Kick");
  r->weaponKick = kick;
  const float y0 = r->transP.y, x0 = r->transP.x;
  r->SetSomer();
  EXPECT_TRUE(r->InState(&Runner::StateSomer));
  EXPECT_FLOAT_EQ(r->transV.x, r->ctx.speedMax * 2);
  EXPECT_FLOAT_EQ(r->transV.y, r->ctx.jumpPower);
  float prevVx = r->transV.x, top = y0;
  int hoverFrom = 0;
  for (int step = 1; step < 60; ++step) {
    Run(1);
    ASSERT_TRUE(r->InState(&Runner::StateSomer)) << "step " << step;
    top = std::max(top, r->transP.y);
    if (!hoverFrom && r->transV.y == 0) hoverFrom = step;
    // Hovering: at most the last rising frame's overshoot below the top.
    if (hoverFrom) {
      EXPECT_NEAR(r->transP.y, top, 0.1f) << "step " << step;
    }
    // The speed eases from twice the top speed to 1.25 times it by 0.1 a frame.
    const float target = r->ctx.speedMax * 1.25f;
    EXPECT_NEAR(r->transV.x, prevVx + std::clamp(target - prevVx, -0.1f, 0.1f), 1e-4f) << "step " << step;
    prevVx = r->transV.x;
  }
  EXPECT_GT(hoverFrom, 5);
  EXPECT_LT(hoverFrom, 50);
  EXPECT_GT(top, y0 + 24);
  EXPECT_GT(r->angleZ, 100);  // turned most of the way to 150 degrees
  const float hoverY = r->transP.y;
  Run(1);  // step 60: gravity takes over
  EXPECT_LT(r->transP.y, hoverY);
  const int landed = RunUntil([&] { return r->InState(&Runner::StateRun); }, 200);
  ASSERT_LT(landed, 200);
  EXPECT_EQ(r->angleZ, 0);
  Run(1);
  EXPECT_FALSE(kick) << "the kick weapon goes when the runner lands";
  EXPECT_GT(r->transP.x - x0, 100);
  EXPECT_NEAR(r->transP.y, y0, 0.5f);
}

TEST_F(RunnerRulesTest, ASomersaultFacingLeftFliesLeftAndTurnsTheOtherWay) {
  FlatMap(120, 16);
  Runner* r = Spawn(RunnerType::Guyle, 400, kGroundY);
  Run(3);
  r->scaleLR = -1;
  const float x0 = r->transP.x;
  r->SetSomer();
  EXPECT_FLOAT_EQ(r->transV.x, -r->ctx.speedMax * 2);
  Run(10);
  EXPECT_LT(r->transP.x, x0 - 20);
  EXPECT_LT(r->angleZ, -50);
  EXPECT_EQ(r->spriteRotationZ, r->angleZ);
}

TEST_F(RunnerRulesTest, ASomersaultOverAGapIsAMissByFalling) {
  MakeMap({
      "..............................",
      "..............................",
      "..............................",
      "..............................",
      "..............................",
      "..............................",
      "..............................",
      "..............................",
      "..............................",
      "..............................",
      "..............................",
      "######........................",
  });
  Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY);
  Run(3);
  r->SetSomer();
  const int frames = RunUntil([&] { return r->IsDead(); }, 400);
  EXPECT_LT(frames, 400);
  EXPECT_GE(frames, 59);  // not before the hover ends
}

// --- the stomp bounce ---

TEST_F(RunnerRulesTest, LandingOnARunnerBouncesHigherWithTheJumpPadHeld) {
  // A grown runner drops onto another player's runner hanging in mid-air (held there by its stream), so
  // nothing but the stomp can lift it.
  auto bounce = [&](bool held) {
    engine::World::Reset();
    Runner::ResetStatics();
    FlatMap(60, 40);
    Runner* b = Copy(Spawn(RunnerType::Guyle, 300, 200), 2);
    Runner* a = Spawn(RunnerType::Guyle, 100, kGroundY);
    Run(3);
    HeldItem berry;
    a->AddItem(ItemType::Berry, &berry);
    Run(64);
    a->SetTransP(300, 240);
    a->transV = {};
    auto hang = [&](float x) { b->OnStreamSample({x, 200}, {0, 0}, 0, 100); };
    hang(300);
    Run(2);  // falling (a press while still standing would be a jump)
    EXPECT_TRUE(a->InState(&Runner::StateJump));
    if (held) Hold(Key::Up);
    int frames = 0;
    while (!(a->InState(&Runner::StateJump) && a->transV.y > 1) && frames < 60) {
      hang(300);
      Run(1);
      ++frames;
    }
    EXPECT_LT(frames, 60);
    const float v = a->transV.y;
    EXPECT_TRUE(a->keepingJumpTouch);
    float top = a->transP.y;
    for (int i = 0; i < 120; ++i) {
      hang(900);  // out of the way
      Run(1);
      top = std::max(top, a->transP.y);
    }
    Release(Key::Up);
    a->ForgetItem(ItemType::Berry, &berry);
    return std::make_pair(v, top);
  };
  const auto [tapV, tapTop] = bounce(false);
  const auto [heldV, heldTop] = bounce(true);
  Runner* a = Runner::This;
  ASSERT_NE(a, nullptr);
  EXPECT_FLOAT_EQ(tapV, a->ctx.jumpPower * 0.75f);
  EXPECT_FLOAT_EQ(heldV, a->ctx.jumpPower);
  EXPECT_GT(heldTop, tapTop + 16);  // the held pad keeps lifting the bounce
}

TEST_F(RunnerRulesTest, TheStompBounceIsUpwardInTheWorldAndNeverRevivesAMiss) {
  FlatMap(60, 16);
  Runner* r = Spawn(RunnerType::Guyle, 100, kGroundY);
  Run(3);
  r->gravitySign = -1;
  r->SetPop();
  EXPECT_TRUE(r->InState(&Runner::StateJump));
  EXPECT_FLOAT_EQ(r->transV.y, r->ctx.jumpPower * 0.75f);
  EXPECT_FALSE(r->reboundJumpTouch);
  EXPECT_FALSE(r->airStepJumpTouch);
  r->gravitySign = 1;
  r->SetMiss(false);
  ASSERT_TRUE(r->IsDead());
  const int step = r->step;
  r->SetPop();
  EXPECT_TRUE(r->IsDead());
  EXPECT_EQ(r->step, step);
}

// --- the balloon ---

TEST_F(RunnerRulesTest, ABalloonHeldWithTheJumpPadSinksSlowlyAndSpendsItsTime) {
  FlatMap(60, 40);
  Runner* r = Spawn(RunnerType::Guyle, 100, 500);
  HeldItem first, second;
  r->AddItem(ItemType::Balloon, &first);
  r->AddItem(ItemType::Balloon, &second);
  Run(20);  // falling freely, pad not touched
  EXPECT_EQ(first.spent, 0);
  EXPECT_LT(r->transV.y, -2);
  Hold(Key::Up);
  Run(60);
  EXPECT_NEAR(r->transV.y, -0.1f, 0.03f);
  const float y = r->transP.y;
  Run(60);
  EXPECT_NEAR(y - r->transP.y, 6, 1);  // about 0.1 a frame
  EXPECT_EQ(first.spent, 2 * 120);
  EXPECT_EQ(second.spent, 0);  // only the first balloon spends
  Release(Key::Up);
  Run(30);
  EXPECT_LT(r->transV.y, -2);  // let go: it falls again
  EXPECT_EQ(first.spent, 2 * 120);

  // Rising, the balloon does nothing: a held jump from the ground goes as high as without it.
  r->SetTransP(100, kGroundY);
  r->transV = {};
  ASSERT_LT(RunUntil([&] { return r->landing; }, 600), 600);
  first.spent = 0;
  Hold(Key::Up);
  Run(10);
  EXPECT_EQ(first.spent, 0);
  EXPECT_GT(r->transV.y, 0);
}

TEST_F(RunnerRulesTest, WithoutABalloonTheJumpPadDoesNotSlowAFall) {
  FlatMap(60, 40);
  Runner* r = Spawn(RunnerType::Guyle, 100, 500);
  Run(20);
  Hold(Key::Up);
  Run(30);
  EXPECT_NEAR(r->transV.y, -5 * r->ctx.gravityCo, 0.01f);
}

// --- the race-blocking penalty ---

class BlockingTest : public RunnerRulesTest {
 protected:
  // a (own, grown) ahead of b (another player's grown runner) on flat ground.
  void SetUpPair() {
    FlatMap(80, 16);
    a = Spawn(RunnerType::Guyle, 400, kGroundY);
    b = Copy(Spawn(RunnerType::Guyle, 200, kGroundY), 2);
    Run(3);
    a->AddItem(ItemType::Berry, &berryA);
    b->AddItem(ItemType::Berry, &berryB);
    Run(64);
    ASSERT_EQ(a->scale, 2);
    ASSERT_EQ(b->scale, 2);
  }
  // b runs right against a's back: its sample puts it 15 units behind a, at the same height.
  void Press(int frames) {
    for (int i = 0; i < frames; ++i) {
      b->OnStreamSample({a->transP.x - 15, a->transP.y}, {1.5f, 0}, 0x800, 100);
      Run(1);
    }
  }
  Runner* a = nullptr;
  Runner* b = nullptr;
  HeldItem berryA, berryB;
};

TEST_F(BlockingTest, BlockingARivalForFourFramesInARaceCostsTheGrowth) {
  SetUpPair();
  Game::mode = Game::Mode::Race;
  Press(1);
  EXPECT_EQ(a->wallBlockCounter, 30);
  Press(2);
  EXPECT_EQ(a->wallBlockCounter, 90);
  EXPECT_FALSE(berryA.removed);
  Press(1);
  EXPECT_EQ(a->wallBlockCounter, 0);
  EXPECT_TRUE(berryA.removed);
  EXPECT_EQ(a->blinkFrame, 90 - 1);
  EXPECT_FALSE(berryB.removed);  // the one behind is not blocking
  EXPECT_EQ(b->wallBlockCounter, 0);
}

TEST_F(BlockingTest, TheBlockingCountEbbsWhenFreeAndOnlyRacesCount) {
  SetUpPair();
  Game::mode = Game::Mode::Race;
  Press(2);
  ASSERT_EQ(a->wallBlockCounter, 60);
  b->OnStreamSample({a->transP.x - 200, a->transP.y}, {0, 0}, 0, 100);
  Run(10);
  EXPECT_EQ(a->wallBlockCounter, 50);
  Run(60);
  EXPECT_EQ(a->wallBlockCounter, 0);

  Game::mode = Game::Mode::Tutorial;
  Press(8);
  EXPECT_EQ(a->wallBlockCounter, 0);
  EXPECT_FALSE(berryA.removed);
}

}  // namespace
}  // namespace runner_sim
