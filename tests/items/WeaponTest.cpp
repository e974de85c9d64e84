// The thrown and dropped weapons: flight, hits by point, walls, spent bullets, slips, aiming and the return.
#include "support/DeviceSim.h"
#include "items/AreaWeapons.h"
#include "items/Weapons.h"
#include "runner/AttackManager.h"

namespace device_sim {
namespace {

using Type = ItemType;

class WeaponTest : public DeviceSim {
 protected:
  // A runner of another player, standing still (its device would drive it).
  Runner* Rival(float x, float y, int id = 2) {
    Runner* b = Spawn(RunnerType::Guyle, x, y);
    b->netView = {id, false, {}};
    return b;
  }
  AtTarget* Dummy(Vector2 p, int hp = 1000) { return AttackManager::Create()->AppendAtTarget(p, 8, hp, AtTarget::ownerEnemy); }
};

TEST_F(WeaponTest, AKnifeFliesItsRangeHitsOnceAndSpendsABullet) {
  Flat(200);
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(1);
  Item::Create(32, 24, Type::WpKnife, r);
  Weapons::NetProcKnife(*r, 40, 24, 1, 1);
  EXPECT_EQ(Equip::InUse(*r, Type::WpKnife)->remain, 2);
  auto knives = All<WeaponKnife>();
  ASSERT_EQ(knives.size(), 1u);
  EXPECT_EQ(knives[0]->period, 102);  // 768 / 7.5
  EXPECT_FLOAT_EQ(knives[0]->transV.x, 7.5f);
  int frames = RunUntil([&] { return All<WeaponKnife>().empty(); }, 200);
  EXPECT_EQ(frames, 102);
  // A target in its way takes 60 and ends the flight.
  AtTarget* t = Dummy({200, 24});
  Weapons::NetProcKnife(*r, 40, 24, 1, 0);
  frames = RunUntil([&] { return All<WeaponKnife>().empty(); }, 200);
  EXPECT_EQ(t->hitPoint, 1000 - 60);
  EXPECT_LT(frames, 40);
  // An unknown level throws nothing, yet the last bullet goes.
  Weapons::NetProcKnife(*r, 40, 24, 1, 7);
  EXPECT_TRUE(All<WeaponKnife>().empty());
  EXPECT_EQ(r->ItemCount(Type::WpKnife), 0);
}

TEST_F(WeaponTest, AKnifeStopsAtTheFirstBlockCell) {
  Build({
      "..........B.........",
      "..........B.........",
      "####################",
  });
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(1);
  Weapons::NetProcKnife(*r, 40, 24, 1, 0);
  WeaponKnife* k = All<WeaponKnife>().at(0);
  float lastX = 0;
  RunUntil([&] {
    if (Gone(k)) return true;
    lastX = k->transP.x;
    return false;
  }, 100);
  // Last seen one step (6 units) before the block's cell, which it entered and ended in.
  EXPECT_GE(lastX, 152 - 6);
  EXPECT_LT(lastX, 152);
}

// A runner pressed against a one-chip wall throws from inside the wall's cell: that first cell counts as
// entered, so the knife ends there and the shuriken sticks, instead of flying on through the wall.
TEST_F(WeaponTest, AThrowFromInsideAOneChipWallStopsInIt) {
  struct Case {
    const char* weapon;
    std::function<void(Runner&)> fire;
    std::function<bool()> stopped;  // after one frame
    std::function<float()> x;
  };
  const Case cases[] = {
      {"knife", [](Runner& r) { Weapons::NetProcKnife(r, 58, 24, 1, 0); },
       [] { return All<WeaponKnife>().empty(); }, [] { return All<WeaponKnife>().at(0)->transP.x; }},
      {"shuriken", [](Runner& r) { Weapons::NetProcShuriken(r, 58, 32, ExMath::Angle16(0), 0); },
       [] { return All<WeaponShuriken>().at(0)->step == 1; }, [] { return All<WeaponShuriken>().at(0)->transP.x; }},
  };
  for (const Case& c : cases) {
    SetUp();
    Build({
        "....B...........",
        "....B...........",
        "....B...........",
        "################",
    });
    Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
    Run(1);
    c.fire(*r);
    Run(1);
    EXPECT_TRUE(c.stopped()) << c.weapon << " at x " << c.x();
  }
}

TEST_F(WeaponTest, TheOwnRunnerIsNeverHitByItsOwnKnife) {
  Flat(100);
  Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY);
  Run(1);
  const int hp = r->atTarget->hitPoint;
  WeaponKnife::Create(40, kGroundY, {6, 0}, 512, r);
  Run(10);
  EXPECT_EQ(r->atTarget->hitPoint, hp);
  // A rival's knife is decided here, on the runner's own device.
  Runner* b = Rival(300, kGroundY);
  Run(1);
  WeaponKnife::Create(40, kGroundY, {6, 0}, 512, b);
  Run(10);
  EXPECT_EQ(r->atTarget->hitPoint, hp - 60);
}

TEST_F(WeaponTest, ALevelZeroPeelLiesFifteenSecondsAndTripsARival) {
  Flat(100);
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Runner* b = Rival(120, kGroundY);
  Run(1);
  Item::Create(120, 24, Type::WpPeel, b);
  Weapons::NetProcPeel(*b, 120, 40, 0);
  EXPECT_EQ(b->ItemCount(Type::WpPeel), 0);  // its only peel
  WeaponPeel* peel = All<WeaponPeel>().at(0);
  Run(60);
  EXPECT_TRUE(peel->IsState(&WeaponPeel::StatePeel));
  EXPECT_NEAR(peel->transP.y, 8 + 6, 0.5f);  // lying on the floor
  // The thrower never slips on its own peel.
  b->transP = peel->transP;
  Run(5);
  EXPECT_TRUE(peel->IsState(&WeaponPeel::StatePeel));
  // Blinking in its last two seconds, gone at fifteen.
  b->transP.x = 200;
  Run(60 * 11);
  EXPECT_EQ(peel->spRender->color.a, 1.0f);
  Run(120);  // 14 seconds: blinking
  float alphas = 0;
  for (int i = 0; i < 8; ++i) {
    Run(1);
    alphas += peel->spRender->color.a;
  }
  EXPECT_NEAR(alphas, 4 * 1.0f + 4 * 0.2f, 0.01f);
  // The local runner steps on it.
  r->transP = {peel->transP.x, kGroundY, 0};
  Run(1);
  EXPECT_TRUE(r->InState(&Runner::StateSlipRolling));
  EXPECT_TRUE(peel->IsState(&WeaponPeel::StateSlip));
  // Untouched, a peel is gone at fifteen seconds.
  WeaponPeel* other = WeaponPeel::Create(200, 40, 0, b);
  const int frames = RunUntil([&] { return Gone(other); }, 60 * 16);
  EXPECT_NEAR(frames, 60 * 15, 1);
}

TEST_F(WeaponTest, APeelHitByAWeaponPopsOutAndFallsAway) {
  Flat(100);
  Runner* r = Spawn(RunnerType::Guyle, 300, kGroundY);
  Run(1);
  WeaponPeel* peel = WeaponPeel::Create(40, 20, 0, r);
  Run(30);
  AttackManager::This->Attack(peel->transP.xy(), 4, 60, 1);
  Run(1);
  EXPECT_TRUE(peel->IsState(&WeaponPeel::StatePopOut));
  EXPECT_EQ(peel->atTarget, nullptr);
  const int frames = RunUntil([&] { return Gone(peel); }, 300);
  EXPECT_LT(frames, 300);
}

TEST_F(WeaponTest, AWalkingPeelTurnsAtALedgeAtLevelOne) {
  Build({
      "....................",
      "....................",
      "......######........",
  });
  Runner* r = Spawn(RunnerType::Guyle, 300, 200);
  Run(1);
  WeaponPeel* peel = WeaponPeel::Create(128, 24, 1, r);
  float minX = 1e9f, maxX = -1e9f;
  for (int i = 0; i < 60 * 14; ++i) {
    Run(1);
    if (Gone(peel)) break;
    minX = std::min(minX, peel->transP.x);
    maxX = std::max(maxX, peel->transP.x);
  }
  // It never walks off the six-chip ledge (x 88 .. 184).
  EXPECT_GE(minX, 88);
  EXPECT_LE(maxX, 184);
  EXPECT_GT(maxX - minX, 4);  // but it did walk
}

TEST_F(WeaponTest, AShurikenAimsAtTheNearestRivalInFrontWeightingHeight) {
  Flat(100);
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Runner* high = Rival(80, kGroundY + 40, 2);   // 48 ahead, 40 up: 48² + 160²
  Runner* far = Rival(180, kGroundY, 3);        // 148 ahead, level: 148²
  Rival(0, kGroundY, 4);                        // behind: never
  Run(1);
  EXPECT_EQ(Weapons::ShurikenTarget(*r), far);
  high->transP.y = kGroundY + 10;  // 48² + 40²
  EXPECT_EQ(Weapons::ShurikenTarget(*r), high);
  r->scaleLR = -1;
  EXPECT_EQ(Weapons::ShurikenTarget(*r)->PID(), 4);
}

TEST_F(WeaponTest, AShurikenStuckInAWallStaysDangerousFor300Frames) {
  Build({
      "..........B.........",
      "..........B.........",
      "..........B.........",
      "####################",
  });
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(1);
  Item::Create(32, 24, Type::WpShuriken, r);
  Weapons::NetProcShuriken(*r, 40, 32, ExMath::Angle16(0), 0);
  EXPECT_EQ(Equip::InUse(*r, Type::WpShuriken)->remain, 1);
  WeaponShuriken* s = All<WeaponShuriken>().at(0);
  EXPECT_EQ(s->period, 32);
  RunUntil([&] { return s->step == 1; }, 40);
  ASSERT_EQ(s->step, 1);
  EXPECT_LT(s->transP.x, 152);  // backed out of the block's cell
  EXPECT_GE(s->transP.x, 136);
  EXPECT_EQ(s->period, 299);
  const Vector3 stuck = s->transP;
  Run(100);
  EXPECT_EQ(s->transP, stuck);
  AtTarget* t = Dummy(stuck.xy());
  Run(1);
  EXPECT_EQ(t->hitPoint, 1000 - 60);
  Run(300);
  EXPECT_TRUE(Gone(s));
}

TEST_F(WeaponTest, ABoomerangComesBackAndCanHitItsThrower) {
  Build({
      "....................................",
      "....................................",
      "....................................",
      "....................................",
      "..##................................",
      "..##................................",
      "####################################",
  });
  Runner* r = Spawn(RunnerType::Guyle, 100, kGroundY);
  Run(1);
  const int hp = r->atTarget->hitPoint;
  Item::Create(100, 24, Type::WpBoomerang, r);
  Weapons::NetSendBoomerang(*r);
  EXPECT_EQ(r->ItemCount(Type::WpBoomerang), 0);
  WeaponBoomerang* b = All<WeaponBoomerang>().at(0);
  EXPECT_EQ(b->period, 34);
  // It comes back 32 units higher than it left: the thrower waits on the step.
  r->transP = {48, 16 * 2 + 8 + 7.5f, 0};
  float farthest = 0;
  const int frames = RunUntil([&] {
    if (Gone(b)) return true;
    farthest = std::max(farthest, b->transP.x);
    return false;
  }, 200);
  EXPECT_LT(frames, 200);
  EXPECT_GT(farthest, 100 + 200);
  EXPECT_EQ(r->atTarget->hitPoint, hp - 120);  // caught on its way back
}

TEST_F(WeaponTest, ALevelTwoBoomerangThrowAlsoSendsOneBackwards) {
  Flat(200);
  Runner* r = Spawn(RunnerType::Guyle, 100, kGroundY);
  Run(1);
  Weapons::NetProcBoomerang(*r, 100, 24, 6, 2);
  auto all = All<WeaponBoomerang>();
  ASSERT_EQ(all.size(), 2u);
  EXPECT_FLOAT_EQ(all[0]->transV.x, 8);
  EXPECT_FLOAT_EQ(all[1]->transV.x, -6);
  EXPECT_EQ(all[1]->period, 21);
}

TEST_F(WeaponTest, TheAttackPadFiresTheHeldWeapon) {
  Flat(200);
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(1);
  Item::Create(32, 24, Type::WpKnife, r);
  Hold(Input::Key::RightShift);
  Run(1);
  Release(Input::Key::RightShift);
  Run(1);
  EXPECT_EQ(All<WeaponKnife>().size(), 1u);
  EXPECT_EQ(Equip::InUse(*r, Type::WpKnife)->remain, 2);
  // The area weapons fire the same way.
  Item::Create(32, 24, Type::WpBomb, r);
  Hold(Input::Key::RightShift);
  Run(1);
  Release(Input::Key::RightShift);
  EXPECT_EQ(All<WeaponBomb>().size(), 1u);
  EXPECT_FALSE(Log::Contains("cannot be fired"));
}

}  // namespace
}  // namespace device_sim
