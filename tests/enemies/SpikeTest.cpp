// Spikes: which way they point, their contact, the shared cycle, springing out, and the falling row.
#include "support/DeviceSim.h"
#include "enemies/Spike.h"
#include "chips/Boxes.h"

namespace device_sim {
namespace {

class SpikeTest : public DeviceSim {
 protected:
  template <class T>
  T* At(int ix, int iy) {
    for (T* s : All<T>())
      if (Map::IndexByPosition(s->baseP.xy()) == Map::Index{ix, iy}) return s;
    return nullptr;
  }
  int Hp(const Runner* r) const { return r->atTarget->hitPoint; }
};

TEST_F(SpikeTest, ASpikePointsAwayFromTheChipThatCarriesIt) {
  Build({
      "..............",
      "..B....s......",
      "..s.Bs..sB....",
      "Bs........s...",
      "##############",
  }, {{'s', Chip::Spike}});
  Spawn(RunnerType::Guyle, 200, 150);
  Run(1);
  struct Case {
    int ix, iy;
    Vector2 cycleV;
    bool mirrored;
    float turn;
  };
  const Case cases[] = {
      {2, 2, {0, 1}, true, 0},     // carried from above: hangs down
      {5, 2, {-1, 0}, false, -90},  // carrier on the left: points right
      {8, 2, {1, 0}, true, -90},    // carrier on the right: points left
      {10, 1, {0, -1}, false, 0},   // on the floor
      {1, 1, {0, -1}, false, 0},    // floor and wall: below wins
      {7, 3, {0, -1}, false, 0},    // nothing around: up
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << "spike at " << c.ix << "," << c.iy);
    Spike* s = At<Spike>(c.ix, c.iy);
    ASSERT_NE(s, nullptr);
    EXPECT_EQ(s->cycleV, c.cycleV);
    EXPECT_EQ(s->transform()->localScale().y < 0, c.mirrored);
    EXPECT_FLOAT_EQ(s->transform()->localEulerAngles().z, c.turn);
    EXPECT_FLOAT_EQ(s->radius, 8);
    EXPECT_TRUE(s->IsState(&Spike::StateStand));
  }
}

TEST_F(SpikeTest, ASpikeHurtsARunnerInsideItsContactCircle) {
  // Contact centre 3 units towards the floor, radius 4.5 + the runner's 7.5.
  const std::pair<float, bool> cases[] = {{0, true}, {10, true}, {11.5f, true}, {12, false}, {20, false}};
  for (auto [dx, hurt] : cases) {
    SCOPED_TRACE(testing::Message() << "dx " << dx);
    TearDown();
    SetUp();
    Flat(30, {{10, Chip::Spike}});
    Runner* r = Spawn(RunnerType::Guyle, 160 - dx, kGroundY);
    Run(2);
    EXPECT_EQ(Hp(r) < r->ctx.hp, hurt);
    ASSERT_NE(At<Spike>(10, 1), nullptr);  // weapons and runners never remove it
  }
}

TEST_F(SpikeTest, ACyclingSpikeFollowsThePlayClock) {
  const std::pair<int, float> share[] = {{0, 1},  {5, 0.5f}, {9, 0.1f}, {10, 0},  {35, 0},  {59, 0},
                                         {60, 0}, {65, 0.5f}, {70, 1},  {95, 1},  {119, 1}, {240 + 35, 0}};
  for (auto [frame, in] : share) EXPECT_NEAR(SpikeCycle::InShare(frame), in, 1e-6f) << frame;

  Flat(30, {{10, Chip::SpikeCycle}});
  Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  SpikeCycle* s = At<SpikeCycle>(10, 1);
  ASSERT_NE(s, nullptr);
  RunUntil([] { return Game::playFrame() % 120 == 35; }, 200);
  Run(1);
  EXPECT_FLOAT_EQ(s->transP.y, s->baseP.y);  // fully out
  RunUntil([] { return Game::playFrame() % 120 == 95; }, 200);
  Run(1);
  EXPECT_FLOAT_EQ(s->transP.y, s->baseP.y - 12);  // withdrawn into the floor
}

TEST_F(SpikeTest, AHiddenSpikeSpringsOutWhenTheRunnerComesNear) {
  Flat(30, {{10, Chip::SpikeHide}, {14, Chip::SpikeMurio}});
  Runner* r = Spawn(RunnerType::Guyle, 40, kGroundY);
  Run(1);
  SpikeHide* hide = At<SpikeHide>(10, 1);
  SpikeMurio* murio = At<SpikeMurio>(14, 1);
  ASSERT_TRUE(hide && murio);
  EXPECT_FLOAT_EQ(hide->transP.y, 16 - 12);  // withdrawn by 1.5 radii
  EXPECT_FLOAT_EQ(murio->transP.y, 16 - 16);
  auto put = [&](float x) {
    r->transP = {x, kGroundY, 0};
    r->transV = {};
    Run(1);
  };
  put(160 + 20 + 7.5f);  // 20 units plus the radius away: stays in
  EXPECT_TRUE(hide->IsState(&SpikeHide::StateHide));
  put(160 + 16 + 7.5f - 1);  // within 16 plus the radius: out
  EXPECT_TRUE(hide->IsState(&Spike::StateStand));
  EXPECT_FLOAT_EQ(hide->transP.y, 16);
  put(160 + 4);  // from the next frame on it hurts
  EXPECT_LT(Hp(r), r->ctx.hp);

  // The sly one waits until the runner is practically on it.
  r->blinkFrame = 0;
  put(224 + 14);
  EXPECT_TRUE(murio->IsState(&SpikeMurio::StateHide));
  put(224 + 11);
  EXPECT_TRUE(murio->IsState(&Spike::StateStand));
}

TEST_F(SpikeTest, AFallingRowHurtsWhileHangingAndBurstsOnTheGround) {
  Build({
      "..............................",
      "......BBBB....................",
      "......fff.....................",
      "..............................",
      "..............................",
      "........C.....................",
      "##############################",
  }, {{'f', Chip::SpikeFall}});
  Runner* r = Spawn(RunnerType::Guyle, 20, kGroundY);
  Run(1);
  ASSERT_EQ(All<SpikeFall>().size(), 1u);
  SpikeFall* row = All<SpikeFall>()[0];
  EXPECT_EQ(row->count, 3);
  EXPECT_EQ(row->looks, 1);
  EXPECT_FLOAT_EQ(row->baseP.x, 96 + 16);
  EXPECT_FLOAT_EQ(row->watchP.x, 96);  // the tinted kind watches its left end
  // Hanging, it hurts a runner that touches a spike.
  r->transP = {128, 64 - 6, 0};
  r->transV = {};
  Run(1);
  EXPECT_LT(Hp(r), r->ctx.hp);
  EXPECT_TRUE(row->IsState(&SpikeFall::StateWatch) || row->IsState(&SpikeFall::StateFalling));

  // It falls when the runner comes within its range of the watched point.
  TearDown();
  SetUp();
  Build({
      "..............................",
      "......BBBB....................",
      "......fff.....................",
      "..............................",
      "..............................",
      "........C.....................",
      "##############################",
  }, {{'f', Chip::SpikeFall}});
  r = Spawn(RunnerType::Guyle, 20, kGroundY);
  Run(1);
  row = All<SpikeFall>().at(0);
  r->transP = {96 - 33, kGroundY, 0};
  r->transV = {};
  Run(1);
  EXPECT_TRUE(row->IsState(&SpikeFall::StateWatch));
  r->transP = {96 - 31, kGroundY, 0};
  r->transV = {};
  Run(1);
  EXPECT_TRUE(row->IsState(&SpikeFall::StateFalling));
  r->transP = {20, kGroundY, 0};  // out of the way
  const size_t fragments = All<EffectBlock>().size();
  RunUntil([&] { return !row->childs[2]; }, 120);
  EXPECT_FALSE(row->childs[2]);  // landed on the cube first
  EXPECT_TRUE(row->childs[0] && row->childs[1]);
  EXPECT_GE(All<EffectBlock>().size(), fragments + 8);
  RunUntil([&] { return Gone(row); }, 120);
  EXPECT_TRUE(Gone(row));
}

}  // namespace
}  // namespace device_sim
