// Hoverers, ghosts, shooters, saucers, ships and formations; clouds and lightning.
#include <set>

#include "support/DeviceSim.h"
#include "enemies/CloudEnemy.h"
#include "enemies/Invador.h"
#include "runner/AttackManager.h"

namespace device_sim {
namespace {

class FlyingEnemyTest : public DeviceSim {
 protected:
  int Hp(const Runner* r) const { return r->atTarget->hitPoint; }
  static void Stand(Runner* r, float x, float y = kGroundY) {
    r->transP = {x, y, 0};
    r->transV = {};
  }
  // Ids of the bullets alive now.
  static std::set<uint64_t> BulletIds() {
    std::set<uint64_t> ids;
    for (Bullet* b : All<Bullet>()) ids.insert(b->gameObject()->id());
    return ids;
  }
};

TEST_F(FlyingEnemyTest, HoverersSwingInStepWithThePlayClock) {
  Flat(40);
  Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  Invador* a = Invador::Create(150, 80);
  Run(37);
  Invador* b = Invador::Create(180, 80);
  float lowest = 1e9f, highest = -1e9f;
  for (int i = 0; i < 300; ++i) {
    Run(1);
    ASSERT_FLOAT_EQ(a->transP.y, b->transP.y) << i;
    lowest = std::min(lowest, a->transP.y);
    highest = std::max(highest, a->transP.y);
  }
  EXPECT_NEAR(highest, 80 + 24, 0.01f);  // a quarter period is 128 frames
  // A ghost swings sideways instead.
  Ghost* g = Ghost::Create(150, 100);
  Run(40);
  EXPECT_FLOAT_EQ(g->transP.y, 100);
  EXPECT_NE(g->transP.x, 150);
}

TEST_F(FlyingEnemyTest, AStompedHovererFallsAwayAndAShotOneJustDrops) {
  Flat(40);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  Invador* shot = Invador::Create(150, 80);
  Run(1);
  AttackManager::This->Attack(shot->transP.xy(), 2, 60, 1);
  Run(1);
  EXPECT_TRUE(shot->IsState(&Invador::StateFall));
  EXPECT_FLOAT_EQ(shot->transP.z, -1);  // in front
  EXPECT_EQ(shot->atTarget, nullptr);
  EXPECT_EQ(Game::score, 50);
  Invador* stomped = Invador::Create(100, 60);
  Run(1);
  Stand(r, 100, stomped->transP.y + 14);
  r->transV = {0, -1};
  Run(1);
  EXPECT_TRUE(stomped->IsState(&Invador::StateFall));
  EXPECT_GT(r->transV.y, 0);  // popped
  EXPECT_LT(stomped->transV.y, 0);  // knocked away from the runner above
  RunUntil([&] { return Gone(stomped); }, 200);
  EXPECT_TRUE(Gone(stomped));
}

TEST_F(FlyingEnemyTest, APufferJumpsFromTheBottomAndPeaksAtItsChip) {
  Flat(60, {}, 12);
  Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  GhostPuku* p = GhostPuku::Create(160, 64, false);
  EXPECT_FLOAT_EQ(p->transP.y, 0);
  EXPECT_NEAR(p->transV.y, std::sqrt(1920.0f) / 15, 1e-4f);
  // (160 + 64) / 16 = 14; 14 * 5 + 1 = 71; 71 mod 6 = 5: vx 2, picture upside down.
  EXPECT_FLOAT_EQ(p->transV.x, 2);
  EXPECT_LT(p->transform()->localScale().y, 0);
  RunUntil([&] { return p->transV.y <= 0; }, 100);
  EXPECT_NEAR(p->transP.y, 64, 1.5f);
  EXPECT_NEAR(p->transP.x, 160, 3);
  // The feinting kind loops once at the top and then falls on.
  GhostPuku* f = GhostPuku::Create(200, 64, true);
  RunUntil([&] { return f->IsState(&GhostPuku::StateFeint); }, 100);
  ASSERT_TRUE(f->IsState(&GhostPuku::StateFeint));
  RunUntil([&] { return !f->IsState(&GhostPuku::StateFeint); }, 100);
  EXPECT_TRUE(f->IsState(&GhostPuku::StateJump));
  EXPECT_FALSE(f->feint);
  RunUntil([&] { return Gone(f); }, 200);
  EXPECT_TRUE(Gone(f));
}

TEST_F(FlyingEnemyTest, ShootersFireOnlyAtARunnerFurtherThan32Units) {
  Flat(60, {}, 12);
  Runner* r = Spawn(RunnerType::Guyle, 180, kGroundY);
  Run(1);
  InvadorBullet* near = InvadorBullet::Create(200, kGroundY, InvadorBullet::BulletType::Shot);
  for (int i = 0; i < 60; ++i) {
    Stand(r, 180);
    Run(1);
  }
  EXPECT_TRUE(near->IsState(&InvadorBullet::StateShot));
  EXPECT_TRUE(All<Bullet>().empty());
  // Further away: two bullets at once along the line, at 1.2 and 1.5, then again after 240 frames.
  Stand(r, 100);
  Run(1);
  auto bullets = All<Bullet>();
  ASSERT_EQ(bullets.size(), 2u);
  EXPECT_NEAR(bullets[0]->transV.magnitude(), 1.2f, 1e-5f);
  EXPECT_NEAR(bullets[1]->transV.magnitude(), 1.5f, 1e-5f);
  EXPECT_LT(bullets[0]->transV.x, 0);
  r->blinkFrame = 1000;
  Run(238);
  EXPECT_EQ(BulletIds().size() <= 2, true);
  // Five ways, 35 degrees apart.
  InvadorBullet* ways = InvadorBullet::Create(160, 120, InvadorBullet::BulletType::Ways);
  const auto before = BulletIds();
  Run(2);
  int fresh = 0;
  for (uint64_t id : BulletIds()) fresh += !before.count(id);
  EXPECT_GE(fresh, 5);
  EXPECT_EQ(ways->hp, 4);
}

TEST_F(FlyingEnemyTest, ARadiatingShooterFires14VolleysOf32In360Frames) {
  Flat(60, {}, 12);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  r->blinkFrame = 100000;
  Run(1);
  InvadorBullet* d = InvadorBullet::Create(200, 120, InvadorBullet::BulletType::Radiate);
  RunUntil([&] { return d->IsState(&InvadorBullet::StateRadiate); }, 10);
  std::set<uint64_t> seen = BulletIds();
  std::vector<int> volleys;
  for (int i = 0; i < 360; ++i) {
    Stand(r, 40);
    Run(1);
    int fresh = 0;
    for (uint64_t id : BulletIds()) fresh += seen.insert(id).second;
    if (fresh) volleys.push_back(fresh);
  }
  EXPECT_EQ(volleys, std::vector<int>(14, 32));
  EXPECT_EQ(d->step, 0);  // the cycle starts again
}

TEST_F(FlyingEnemyTest, ASaucerDropsABulletEvery128FramesAndBulletsVanishOnTouch) {
  Flat(60, {}, 12);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  InvadorUfo* ufo = InvadorUfo::Create(200, 120, true);
  InvadorUfo* quiet = InvadorUfo::Create(220, 100, false);
  EXPECT_EQ(ufo->bulletFrame, 128);
  Run(127);
  EXPECT_TRUE(All<Bullet>().empty());
  Run(1);
  ASSERT_EQ(All<Bullet>().size(), 1u);
  EXPECT_EQ(All<Bullet>()[0]->transV, (Vector2{0, -1.5f}));
  EXPECT_FLOAT_EQ(quiet->transP.x, 220 - 0.125f * 128);
  // An invincible runner is not hurt, but the bullet is used up all the same.
  for (Bullet* b : All<Bullet>()) engine::World::Destroy(b->gameObject());
  Run(1);
  r->blinkFrame = 100;
  Bullet* b = Bullet::Create({r->transP.x + 20, r->transP.y}, {-2, 0});
  RunUntil([&] { return Gone(b); }, 30);
  EXPECT_TRUE(Gone(b));
  EXPECT_EQ(Hp(r), r->ctx.hp);
  // A bullet bursts on a wall cell.
  Build({
      "..........",
      ".....B....",
      "##########",
  });
  Bullet* w = Bullet::Create({40, 16}, {2, 0});
  RunUntil([&] { return Gone(w); }, 40);
  EXPECT_TRUE(Gone(w));
}

TEST_F(FlyingEnemyTest, ShipsFlyStraightCurveWhenNearAndFormationsFollowTheirPath) {
  Flat(80, {}, 12);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  Ship* rev = Ship::Create(300, 64, 4);
  EXPECT_FLOAT_EQ(rev->transP.x, 300 - 272);
  EXPECT_LT(rev->transform()->localScale().x, 0);
  Run(1);
  EXPECT_FLOAT_EQ(rev->transV.x, 4);
  // A curving ship on an even row peels upward when the runner is within 80 units.
  ShipCurve* up = ShipCurve::Create(200, 32, -2);   // row 2
  ShipCurve* down = ShipCurve::Create(210, 48, -2);  // row 3
  RunUntil([&] { return up->step == 1; }, 100);
  EXPECT_LE(std::fabs(up->transP.x - r->transP.x), 80.5f);
  EXPECT_FLOAT_EQ(up->transV.y, 1);
  RunUntil([&] { return down->step == 1 || Gone(down); }, 100);
  EXPECT_FLOAT_EQ(down->transV.y, -1);
  // A formation of four, ten frames apart, flies its path and is gone at its end.
  GalagaArray::Create(4);
  std::set<uint64_t> ships;
  int frames = 0;
  for (; frames < 2000; ++frames) {
    Stand(r, 40, 140);  // out of the path's way
    r->blinkFrame = 1000;
    Run(1);
    for (GalagaArray* g : All<GalagaArray>()) ships.insert(g->gameObject()->id());
    if (frames > 40 && All<GalagaArray>().empty()) break;
  }
  EXPECT_EQ(ships.size(), 4u);
  EXPECT_LT(frames, 2000);
}

TEST_F(FlyingEnemyTest, TheCirclingGhostTakesTwelveHitsAndStaysWithTheCamera) {
  Flat(80, {}, 12);
  Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  GhostArima* g = GhostArima::Create(200, 100);
  for (int hit = 0; hit < 11; ++hit) {
    Run(1);
    AttackManager::This->Attack(g->transP.xy(), 2, 1, 1);
  }
  Run(1);
  EXPECT_TRUE(g->IsState(&GhostArima::StateRound));
  AttackManager::This->Attack(g->transP.xy(), 2, 1, 1);
  Run(1);
  EXPECT_TRUE(g->IsState(&Invador::StateFall));
  // An untouched one flies its loop for ever, relative to the camera.
  GhostArima* h = GhostArima::Create(200, 100);
  Run(2000);
  EXPECT_FALSE(Gone(h));
  EXPECT_LT(std::fabs(h->transP.x - CameraUtil::mainP.x), 200);
}

TEST_F(FlyingEnemyTest, CloudsKnockOutOnTouchDropOnRunnersBelowAndStrikeOnce) {
  Flat(60, {}, 12);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  // An invincible runner is not knocked out, but the cloud wakes up.
  CloudEnemy* c = CloudEnemy::Create(60, kGroundY + 10);
  r->blinkFrame = 100;
  Stand(r, 50);
  Run(1);
  EXPECT_TRUE(c->IsState(&CloudEnemy::StateAwake));
  EXPECT_FALSE(r->IsDead());
  EXPECT_FLOAT_EQ(c->transform()->localScale().x, 1.25f);
  // A dropping cloud: nothing for a runner 31 units below, a fall for one 32 or more below.
  CloudDrop* drop = CloudDrop::Create(120, kGroundY + 31);
  Stand(r, 120);
  r->blinkFrame = 100;
  Run(1);
  EXPECT_TRUE(drop->IsState(&CloudDrop::StateSleepDrop));
  CloudDrop* drop2 = CloudDrop::Create(160, kGroundY + 40);
  Stand(r, 160);
  Run(1);
  EXPECT_TRUE(drop2->IsState(&CloudDrop::StateDrop));
  Run(1);
  EXPECT_FLOAT_EQ(drop2->transP.y, kGroundY + 40 - 4);
  // The thunder cloud strikes a bolt that hurts at most once.
  CloudThunder* t = CloudThunder::Create(200, 120);
  Stand(r, 200);
  r->blinkFrame = 0;
  Run(1);
  ASSERT_EQ(All<Thunder>().size(), 1u);
  EXPECT_GE(All<ThunderChip>().size(), 7u);  // from under the cloud to the bottom
  Stand(r, 200);
  Run(1);  // the bolt's first frame
  const int hp = Hp(r);
  EXPECT_LT(hp, r->ctx.hp);
  for (int i = 0; i < 40; ++i) {
    Stand(r, 200);
    r->blinkFrame = 0;
    Run(1);
  }
  EXPECT_EQ(Hp(r), hp);
  Run(30);
  EXPECT_TRUE(All<Thunder>().empty());
  EXPECT_TRUE(All<ThunderChip>().empty());
  EXPECT_EQ(t->step, 1);  // it strikes only once
  // A vulnerable runner touching a sleeping cloud is knocked out.
  CloudEnemy* k = CloudEnemy::Create(r->transP.x + 10, r->transP.y);
  r->blinkFrame = 0;
  Run(1);
  EXPECT_TRUE(r->IsDead());
  EXPECT_TRUE(k->IsState(&CloudEnemy::StateAwake));
}

}  // namespace
}  // namespace device_sim
