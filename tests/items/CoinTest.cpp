// Map coins and the coins runners drop in a battle.
#include "support/DeviceSim.h"
#include "items/Coin.h"

namespace device_sim {
namespace {

class CoinTest : public DeviceSim {};

TEST_F(CoinTest, AMapCoinIsCollectedOnceByTheLocalRunner) {
  Flat(40, {{6, Chip::Coin}});
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(2);
  ASSERT_EQ(All<Coin>().size(), 1u);
  Hold(Input::Key::Right);
  RunUntil([&] { return r->transP.x > 130; }, 200);
  EXPECT_EQ(Game::coin, 1);
  EXPECT_EQ(Game::score, 10);
  EXPECT_TRUE(All<Coin>().empty());
}

TEST_F(CoinTest, TheMagnetPullsCoinsHarderNearTheRunner) {
  Flat(40, {{7, Chip::Coin}});  // 80 units ahead
  Runner* r = Spawn(RunnerType::Guyle, 32, kGroundY);
  Run(2);
  Coin* coin = All<Coin>().at(0);
  const float x0 = coin->transform()->position().x;
  Run(5);
  EXPECT_FLOAT_EQ(coin->transform()->position().x, x0);  // out of reach without a magnet
  Item::Create(32, 24, ItemType::RedPull, r);
  Run(1);
  ASSERT_FLOAT_EQ(r->magnetRadius, 80);
  r->transP.x = 32 + 8;
  Run(1);
  const float d1 = x0 - coin->transform()->position().x;
  EXPECT_GT(d1, 0);
  Run(1);
  const float d2 = x0 - coin->transform()->position().x - d1;
  EXPECT_GT(d2, d1);  // closer, so faster
  RunUntil([&] { return Gone(coin); }, 120);
  EXPECT_EQ(Game::coin, 1);
}

TEST_F(CoinTest, DroppedCoinsFormARingAndWaitForTheirOwner) {
  Game::mode = Game::Mode::Battle;
  Flat(80);
  Runner* r = Spawn(RunnerType::Guyle, 100, kGroundY);
  Runner* b = Spawn(RunnerType::Guyle, 400, kGroundY);
  b->netView = {2, false, {}};
  Run(2);
  DropCoin::Spread(r, {200, 40}, 10);
  auto coins = All<DropCoin>();
  ASSERT_EQ(coins.size(), 10u);
  Run(30);
  const float R = 120 / 6.2831855f;
  EXPECT_NEAR(coins[0]->transform()->position().x, 200, 0.5f);
  EXPECT_NEAR(coins[0]->transform()->position().y, 40 + 32 + R, 0.5f);
  EXPECT_NEAR(coins[5]->transform()->position().y, 40 + 32 - R, 0.5f);
  // The dropper stands on one of them: untouched for three seconds.
  const Vector3 at = coins[0]->transform()->position();
  for (int i = 0; i < 180; ++i) {  // its step runs 0..179 first
    r->transP = at;
    Run(1);
  }
  EXPECT_FALSE(Gone(coins[0]));
  r->transP = at;
  Run(1);
  EXPECT_TRUE(Gone(coins[0]));
  int taken = 0;
  for (DropCoin* c : coins) taken += Gone(c);
  EXPECT_LT(taken, 10);
  EXPECT_EQ(Game::coin, 5 * taken);  // every coin within reach, five each
  // A rival's copy takes one: it pays nothing here.
  auto pinned = [&](int frames) {
    for (int i = 0; i < frames; ++i) {
      r->transP = {20, 200, 0};
      Run(1);
    }
  };
  b->transP = coins[5]->transform()->position();
  pinned(1);
  EXPECT_TRUE(Gone(coins[5]));
  EXPECT_EQ(Game::coin, 5 * taken);
  // The rest lie 300 frames in all.
  b->transP = {400, kGroundY, 0};
  pinned(300 - 183);
  EXPECT_FALSE(All<DropCoin>().empty());
  pinned(1);
  EXPECT_TRUE(All<DropCoin>().empty());
}

TEST_F(CoinTest, AMissInABattleDropsCoinsAroundTheRunner) {
  Game::mode = Game::Mode::Battle;
  Flat(80);
  Runner* r = Spawn(RunnerType::Guyle, 100, kGroundY);
  Run(200);
  Game::coin = 100;
  r->ctx.dropRate = 0.5f;
  r->SetMiss(false);
  Run(1);
  EXPECT_EQ(Game::coin, 50);
  EXPECT_EQ(All<DropCoin>().size(), 10u);
  // A squash with 3 coins loses none and still drops one.
  SetUp();
  Game::mode = Game::Mode::Battle;
  Flat(80);
  Runner* s = Spawn(RunnerType::Guyle, 100, kGroundY);
  Run(200);
  Game::coin = 3;
  s->SetSquashed();
  Run(1);
  EXPECT_EQ(Game::coin, 3);
  EXPECT_EQ(All<DropCoin>().size(), 1u);
}

}  // namespace
}  // namespace device_sim
