// Walking enemies: stomp and hurt contact, walls, weapon hits, the helmet's flight, scales, dashers.
#include "support/DeviceSim.h"
#include "enemies/WalkEnemies.h"
#include "runner/AttackManager.h"

namespace device_sim {
namespace {

// Each test runs at least one frame before it creates an enemy, then steps the simulation and
// reads the enemy's state directly. Waits carry a frame limit, so the checks after them decide
// whether the awaited thing happened.
class WalkEnemyTest : public DeviceSim {};

// The spawn height is that of an unscaled walker, and a larger one is lifted so that its feet stay
// put. At scale 4 the radius is 8 * 4 = 32 and the centre rises by 32 - 8 = 24 to 40, so the
// bottom is 40 - 32 = 8, the same as 16 - 8 at scale 1.
TEST_F(WalkEnemyTest, ScaledWalkersKeepTheirBottomAndGrowTheirRadius) {
  Flat(40);
  Run(1);
  Pac* big = Pac::Create(200, 16, 4);
  EXPECT_FLOAT_EQ(big->radius, 32);
  EXPECT_FLOAT_EQ(big->transP.y, 16 + 24);
  Pac* one = Pac::Create(100, 16, 1);
  EXPECT_FLOAT_EQ(one->radius, 8);
  EXPECT_FLOAT_EQ(one->transV.x, -0.25f);
}

// The runner starts in the air above the walker's spawn point and falls onto it.
TEST_F(WalkEnemyTest, AStompPressesTheWalkerAndBouncesTheRunner) {
  Flat(40);
  Runner* r = Spawn(RunnerType::Guyle, 100, 60);
  Run(1);
  Pac* pac = Pac::Create(100, 16, 1);
  // Stopping at the first pressed frame matters: the runner's upward speed has to be read before
  // gravity uses it up.
  RunUntil([&] { return pac->IsState(&EnemyWalkBase::StatePress); }, 60);
  ASSERT_TRUE(pac->IsState(&EnemyWalkBase::StatePress));
  EXPECT_GT(r->transV.y, 0);  // popped
  EXPECT_EQ(r->atTarget->hitPoint, r->ctx.hp);
  EXPECT_EQ(Game::score, 50);
  Run(20);
  EXPECT_TRUE(Gone(pac));
}

// The walker starts 20 units to the right at ground level, so they meet from the side and not from
// above.
TEST_F(WalkEnemyTest, ASideTouchHurtsTheRunnerAndUsesUpTheWalker) {
  Flat(40);
  Runner* r = Spawn(RunnerType::Guyle, 100, kGroundY);
  Run(5);
  Slyme* s = Slyme::Create(120, 16, 1);
  // Waits for any change of state, not for the press itself, so that a wrong reaction fails the
  // next check at once.
  RunUntil([&] { return !s->IsState(&EnemyWalkBase::StateMove); }, 120);
  EXPECT_TRUE(s->IsState(&EnemyWalkBase::StatePress));
  EXPECT_EQ(r->atTarget->hitPoint, r->ctx.hp - 80);
  // An invulnerable runner touches another one: nothing happens to either.
  Slyme* t = Slyme::Create(r->transP.x + 10, 16, 1);
  // The blink has to outlast the ten frames run below, or the touch would hurt after all.
  r->blinkFrame = 100;
  Run(10);
  EXPECT_TRUE(t->IsState(&EnemyWalkBase::StateMove));
  EXPECT_EQ(r->atTarget->hitPoint, r->ctx.hp - 80);
}

// The block in column 3 is centred at x 48 and stands at the walker's height. From 120 the walker
// covers about 56 units at 0.25 a frame before its edge touches, some 224 frames, well inside the
// limit of 400.
TEST_F(WalkEnemyTest, AWalkerTurnsAtAWallAndKeepsItsSpeed) {
  Build({
      "..........................",
      "..........................",
      "...B......................",
      "##########################",
  });
  Spawn(RunnerType::Guyle, 380, kGroundY);
  Run(1);
  Pac* pac = Pac::Create(120, 16, 1);
  RunUntil([&] { return pac->transV.x > 0; }, 400);
  Run(2);
  EXPECT_FLOAT_EQ(pac->transV.x, 0.25f);
  // Still left of its starting point, so it turned on the way back from the block and was not
  // merely created moving right.
  EXPECT_LT(pac->transP.x, 120);
}

TEST_F(WalkEnemyTest, AWeaponHitPressesWithoutAPopAndAHelmetFliesRight) {
  Flat(40);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  Pac* pac = Pac::Create(200, 16, 1);
  Helmet* helmet = Helmet::Create(150, 16, 1);
  Run(2);
  // The positions are read after two frames of walking, so both shots land where the enemies are
  // now and not where they were created.
  AttackManager::This->Attack(pac->transP.xy(), 2, 60, 1);
  AttackManager::This->Attack(helmet->transP.xy(), 2, 60, 1);
  Run(1);
  EXPECT_TRUE(pac->IsState(&EnemyWalkBase::StatePress));
  EXPECT_TRUE(helmet->IsState(&Helmet::StateKicked));
  EXPECT_FLOAT_EQ(helmet->transV.x, 2);
  EXPECT_FALSE(r->InState(&Runner::StateJump) && r->transV.y > 0);  // no pop from a shot
  // A kicked helmet has given up its target while it is still flying, well before the object
  // itself is gone.
  EXPECT_EQ(helmet->atTarget, nullptr);
  RunUntil([&] { return Gone(helmet); }, 300);
  EXPECT_TRUE(Gone(helmet));  // fell out through the floor
}

// Both dashers start outside their trigger distance, 80 units away for the metal slime and 160 for
// the other, so the reaction must come from closing in.
TEST_F(WalkEnemyTest, DashersReactToARunnerAhead) {
  Flat(60);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  PacDash* dash = PacDash::Create(200, 16);
  SlymeMetal* metal = SlymeMetal::Create(120, 16);
  RunUntil([&] { return metal->IsState(&SlymeMetal::StateDash); }, 600);
  // Within 48 units ahead the metal slime turns and flees at 2.
  EXPECT_NEAR(metal->transP.x - r->transP.x, 48 + 2, 1);  // seen at 48, then one dash step
  Run(1);
  EXPECT_FLOAT_EQ(metal->transV.x, 2);
  // The flight is timed: 30 frames after it starts the speed is back to 0.25, and another 30
  // frames later the slime watches again.
  Run(29);
  EXPECT_FLOAT_EQ(metal->speedX, 0.25f);
  Run(30);
  EXPECT_TRUE(metal->IsState(&SlymeMetal::StateWatch));
  RunUntil([&] { return dash->speedX > 1; }, 600);
  EXPECT_FLOAT_EQ(dash->speedX, 1.5f);
  // Only an upper bound is checked, because the dasher keeps closing in and may be nearer than its
  // trigger distance when the loop sees it.
  EXPECT_LE(dash->transP.x - r->transP.x, 112);
}

TEST_F(WalkEnemyTest, AnEnemyFarFromTheCameraIsGone) {
  Flat(80);
  Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  Pac* pac = Pac::Create(CameraUtil::mainP.x + 385, 16, 1);
  Run(1);
  EXPECT_TRUE(Gone(pac));
  // Removal must also take the enemy's entry out of the shared target list, otherwise weapons
  // would still find it there.
  EXPECT_TRUE(AttackManager::This->atTargetList().size() == 1u);  // only the runner's target is left
}

TEST_F(WalkEnemyTest, ClonesMirrorTheWalkersAndNapoleonJumpsOnce) {
  Flat(60);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  Pac* pac = Pac::Create(250, 16, 1);
  CloneTee* tee = CloneTee::Create(250, 16);
  Run(2);
  EXPECT_GT(pac->transform()->localScale().x, 0);
  EXPECT_LT(tee->transform()->localScale().x, 0);
  CloneNapoleon* nap = CloneNapoleon::Create(200, 16);
  std::vector<int> phases;
  int jumps = 0;
  bool wasJumping = false;
  for (int i = 0; i < 600 && !Gone(nap); ++i) {
    // The runner gains half a unit a frame but stays 40 units behind the clone's position, which
    // brings it into range without a contact that would end the run early.
    r->transP.x = std::min(40 + 0.5f * float(i), nap->transP.x - 40);  // closes in, never touches
    Run(1);
    // A step is noted only when it differs from the last one noted and the clone is running, so
    // the list holds the order of run phases without repeats.
    if (phases.empty() || phases.back() != nap->step) {
      if (nap->IsState(&CloneNapoleon::StateRun)) phases.push_back(nap->step);
    }
    const bool jumping = nap->IsState(&CloneNapoleon::StateJump);
    // Counts only the frame on which a jump begins; a jump lasting many frames still adds one.
    jumps += jumping && !wasJumping;
    wasJumping = jumping;
  }
  EXPECT_EQ(jumps, 1);
  ASSERT_GE(phases.size(), 3u);
  EXPECT_EQ(phases[0], 0);
  EXPECT_EQ(phases[1], 1);
  EXPECT_EQ(phases[2], 2);
}

}  // namespace
}  // namespace device_sim
