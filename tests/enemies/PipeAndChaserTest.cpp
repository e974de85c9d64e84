// Pipe plants and generators; the giant chaser; the ninja and its shuriken.
#include "support/DeviceSim.h"
#include "enemies/MegaPacChaser.h"
#include "enemies/Ninja.h"
#include "enemies/PipeFlower.h"
#include "enemies/WalkEnemies.h"
#include "runner/AttackManager.h"

namespace device_sim {
namespace {

class PipeAndChaserTest : public DeviceSim {
 protected:
  int Hp(const Runner* r) const { return r->atTarget->hitPoint; }
  static void Stand(Runner* r, float x, float y = kGroundY) {
    r->transP = {x, y, 0};
    r->transV = {};
  }
  // A two-chip pipe two chips high on the floor at columns 10 and 11, with `plant` on the chip above its
  // left half (row 3, y 48).
  Map* PipeYard(Chip plant) {
    return Build({
        "..............................",
        "..............................",
        "..............................",
        "..........a...................",
        "..........PP..................",
        "..........PP..................",
        "##############################",
    }, {{'a', plant}, {'P', Chip::Pipe}});
  }
};

TEST_F(PipeAndChaserTest, APlantRisesOnItsCycleAndIsHarmlessInside) {
  PipeYard(Chip::PipeFlower);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  ASSERT_EQ(All<PipeFlower>().size(), 1u);
  PipeFlower* f = All<PipeFlower>()[0];
  EXPECT_EQ(f->baseP, (Vector3{168, 64, f->baseP.z}));
  EXPECT_EQ(Map::I()->GetBlock(10, 3), f->gameObject());  // stored in its cell
  // Hidden inside: it cannot be hurt.
  AttackManager::This->Attack(f->transP.xy(), 2, 5, 1);
  Run(1);
  EXPECT_EQ(f->atTarget->hitPoint, 1);
  std::vector<float> ys;
  RunUntil([&] { return f->step == 0; }, 400);
  for (int i = 0; i < 360; ++i) {
    Run(1);
    ys.push_back(f->transP.y);
  }
  // Out from frame 60 to 180 of each cycle, sunk again by 240.
  EXPECT_FLOAT_EQ(ys[59], 64);
  EXPECT_FLOAT_EQ(ys[179], 64);
  EXPECT_LT(ys[30], 64);
  EXPECT_FLOAT_EQ(ys[240], 64 - 32);
  EXPECT_FLOAT_EQ(ys[300], 64 - 32);
  // Touching its stem only hurts the runner; stomping its head kills it and bounces the runner.
  RunUntil([&] { return f->step == 100; }, 400);
  Stand(r, 168, 64 - 16 - 3);
  Run(1);
  EXPECT_LT(Hp(r), r->ctx.hp);
  EXPECT_TRUE(f->IsState(&PipeFlower::StateCycle));
  r->blinkFrame = 0;
  Stand(r, 168, 64 + 10);
  r->transV = {0, -1};
  Run(1);
  EXPECT_TRUE(f->IsState(&PipeFlower::StateFall));
  EXPECT_GT(r->transV.y, 0);
  EXPECT_FALSE(f->flowerObject);
}

TEST_F(PipeAndChaserTest, ALionPipeSpitsOnlyWhenItsKeyedDrawSaysSoTheSameOnEveryDevice) {
  // The choice comes from the match key: run the same pipe under several keys and check it against the
  // rule, twice each (two devices of one match).
  int spat = 0, kept = 0;
  for (int key = 0; key < 8; ++key)
    for (int device = 0; device < 2; ++device) {
      TearDown();
      SetUp();
      Game::oneGameKey = key * 977;
      PipeYard(Chip::PipePaclion);
      Spawn(RunnerType::Guyle, 40, kGroundY);
      Run(1);
      PipeFlower* f = All<PipeFlower>().at(0);
      const int32_t expect = int32_t(uint32_t(f->randKey) * 5u + 1u);
      RunUntil([&] { return Gone(f) || f->step == 76; }, 200);
      const bool spits = (expect & 4) == 0;
      EXPECT_EQ(Gone(f), spits) << key;
      EXPECT_EQ(All<PacLion>().size(), spits ? 1u : 0u);
      if (spits) {
        EXPECT_FLOAT_EQ(All<PacLion>()[0]->transV.y, 3.5f);
        EXPECT_GT(All<PacLion>()[0]->transV.x, 0);  // away from the runner on its left
      }
      (spits ? spat : kept) += 1;
    }
  EXPECT_GT(spat, 0);
  EXPECT_GT(kept, 0);
}

TEST_F(PipeAndChaserTest, GeneratorsEmitTheirCountAtTheirPace) {
  struct Case {
    Chip chip;
    int every, count;
  };
  const Case cases[] = {{Chip::PipePaclions, 45, 8}, {Chip::PipeInvadors, 60, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(Map::ChipName(c.chip));
    TearDown();
    SetUp();
    PipeYard(c.chip);
    Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
    Run(1);
    PipeGenerator* g = All<PipeGenerator>().at(0);
    EXPECT_EQ(g->transP, (Vector3{168, 48 - 16, g->transP.z}));
    std::vector<int> at;
    size_t seen = 0;
    for (int i = 0; i < 600; ++i) {
      Stand(r, 40);
      r->blinkFrame = 1000;
      Run(1);
      const int gen = 8 - g->genCount;
      if (size_t(gen) > seen) {
        at.push_back(i);
        seen = size_t(gen);
      }
    }
    ASSERT_EQ(at.size(), size_t(c.count));
    for (size_t k = 1; k < at.size(); ++k) EXPECT_EQ(at[k] - at[k - 1], c.every);
  }
  // The ship pipe waits for the runner, then sends three ships ten frames apart, rising at 3.
  TearDown();
  SetUp();
  PipeYard(Chip::PipeShips);
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  PipeGenerator* g = All<PipeGenerator>().at(0);
  Run(30);
  EXPECT_TRUE(g->IsState(&PipeGenerator::StateWatch));
  Stand(r, 168 - 7.5f - 18);
  r->blinkFrame = 1000;
  Run(1);
  EXPECT_TRUE(g->IsState(&PipeGenerator::StateCycle));
  Run(1);
  ASSERT_EQ(All<PipeGenShip>().size(), 1u);
  const float y0 = All<PipeGenShip>()[0]->transP.y;
  Run(20);
  EXPECT_EQ(All<PipeGenShip>().size(), 3u);
  EXPECT_EQ(g->genCount, 0);
  EXPECT_FLOAT_EQ(All<PipeGenShip>()[0]->transP.y, y0 + 60);
}

TEST_F(PipeAndChaserTest, TheChaserComesFromTheLeftEatsBlocksButNotMetalAndTakes32Hits) {
  Map* map = Build({
      "................................................",
      "................................................",
      "................................................",
      "...................B.M..........................",
      "...................B.M..........................",
      "################################################",
  }, {{'M', Chip::CubeMetal}});
  Runner* r = Spawn(RunnerType::Guyle, 200, kGroundY);
  Run(1);
  const float camX = CameraUtil::mainP.x;
  MegaPacChaser* c = MegaPacChaser::Create(500, 16);
  ASSERT_NE(c, nullptr);
  EXPECT_FLOAT_EQ(c->transP.x, camX - 128 - c->radius);
  EXPECT_EQ(c->atTarget->hitPoint, 32);
  // A stomp does not kill it.
  Stand(r, c->transP.x, c->transP.y + c->radius + 4);
  r->transV = {0, -1};
  Run(1);
  EXPECT_FALSE(c->IsState(&EnemyWalkBase::StatePress));
  // It closes in on the runner's back within 180 frames.
  r->blinkFrame = 100000;
  for (int i = 0; i < 178; ++i) {  // the stomp's frame was its first
    Stand(r, 200);
    Run(1);
  }
  EXPECT_TRUE(c->IsState(&MegaPacChaser::StateChase1));
  Stand(r, 200);
  Run(1);
  EXPECT_TRUE(c->IsState(&MegaPacChaser::StateChase2));
  EXPECT_NEAR(c->transP.x, 200 - c->radius - 16, 1);
  // Then it dashes at 4 and eats the brick column, but stops and turns at the metal cubes.
  auto hold = [&] {
    Stand(r, 240);
    r->blinkFrame = 100000;
    return false;
  };
  RunUntil([&] { return hold() || c->IsState(&MegaPacChaser::StateDash); }, 200);
  EXPECT_FLOAT_EQ(c->speedX, 4);
  RunUntil([&] { return hold() || c->transV.x < 0 || Gone(c); }, 200);
  EXPECT_FALSE(Gone(c));
  EXPECT_EQ(map->GetChip(19, 1), Chip::None);
  EXPECT_EQ(map->GetChip(19, 2), Chip::None);
  EXPECT_EQ(map->GetChip(21, 1), Chip::CubeMetal);
  EXPECT_EQ(map->GetChip(21, 2), Chip::CubeMetal);
  // 31 hits leave it alive, the 32nd presses it.
  if (!Gone(c)) {
    for (int i = 0; i < 31; ++i) {
      AttackManager::This->Attack(c->transP.xy(), 2, 1, 1);
      Run(1);
    }
    EXPECT_FALSE(c->IsState(&EnemyWalkBase::StatePress));
    AttackManager::This->Attack(c->transP.xy(), 2, 1, 1);
    Run(1);
    EXPECT_TRUE(c->IsState(&EnemyWalkBase::StatePress));
  }
  EXPECT_FALSE(MegaPacChaser::IsBreakable(Chip::CubeMetal));
  EXPECT_TRUE(MegaPacChaser::IsBreakable(Chip::ExBox));
}

TEST_F(PipeAndChaserTest, NinjasHangUnderCeilingsThrowOnTheirIntervalAndFollowSurfaces) {
  Build({
      "..............................",
      "..............................",
      "...........BBBB...............",
      "...........n.k................",
      "..............................",
      "######################.#######",
  }, {{'n', Chip::Ninja}, {'k', Chip::NinjaKun}});
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  auto ninjas = All<Ninja>();
  ASSERT_EQ(ninjas.size(), 2u);
  Ninja* plain = ninjas[0]->shotInterval == 600 ? ninjas[0] : ninjas[1];
  Ninja* kun = plain == ninjas[0] ? ninjas[1] : ninjas[0];
  EXPECT_EQ(kun->shotInterval, 240);
  for (Ninja* n : ninjas) {
    EXPECT_FLOAT_EQ(n->transform()->localEulerAngles().z, 180);  // upside down under the bricks
    EXPECT_FLOAT_EQ(n->transform()->localScale().x, -1);
  }
  // The hard one flashes for the last 40 frames and throws at 240; its star lives one second.
  r->blinkFrame = 100000;
  int firstThrow = -1;
  bool flashed = false;
  for (int i = 1; i <= 260 && firstThrow < 0; ++i) {
    Stand(r, 40);
    Run(1);
    if (kun->spRender && kun->spRender->color.g < 0.5f) flashed = true;
    if (!All<Shuriken>().empty()) firstThrow = i;
  }
  EXPECT_EQ(firstThrow, 240);
  EXPECT_TRUE(flashed);
  Shuriken* s = All<Shuriken>().at(0);
  EXPECT_FLOAT_EQ(s->transV.magnitude(), 1.5f);
  Run(61);
  EXPECT_TRUE(Gone(s));

  // A ninja touching nothing only moves along its own down at 0.25.
  TearDown();
  SetUp();
  Flat(30, {}, 12);
  Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  Ninja* free = Ninja::Create(200, 120, false, false);
  Run(1);
  const Vector3 p0 = free->transP;
  Run(4);
  EXPECT_FLOAT_EQ(free->transP.x, p0.x);
  EXPECT_FLOAT_EQ(free->transP.y, p0.y - 1);
  EXPECT_FALSE(free->landing);
}

TEST_F(PipeAndChaserTest, AWalkingNinjaTurnsOntoAWall) {
  Build({
      "..............................",
      "..............................",
      "..............B...............",
      "..............B...............",
      "..............B...............",
      "##############################",
  });
  Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  Ninja* n = Ninja::Create(200, 16, false, false);
  float maxY = 0, turn = 0;
  for (int i = 0; i < 400 && !Gone(n); ++i) {
    Run(1);
    maxY = std::max(maxY, n->transP.y);
    turn = std::max(turn, std::fabs(n->transform()->localEulerAngles().z));
  }
  EXPECT_GT(turn, 45);   // it turned towards the wall's face
  EXPECT_GT(maxY, 30);   // and climbed it
}

}  // namespace
}  // namespace device_sim
