// The bot plays the whole tutorial stage with its boxes, coins, enemies, weapons and jump box in place.
#include "support/DeviceSim.h"
#include "enemies/WalkEnemies.h"
#include "items/Weapons.h"
#include "runner/RunnerBot.h"
#include "chips/Boxes.h"
#include "chips/Devices.h"

namespace device_sim {
namespace {

class TutorialRunTest : public DeviceSim {};

TEST_F(TutorialRunTest, TheBotFinishesTheTutorialTakingBoxesAndFiring) {
  CreateCameraRig();
  Map* map = Map::Create(0);
  ASSERT_NE(map, nullptr) << Map::LastError();
  Runner* r = Spawn(RunnerType::Guyle, 48, 64);
  RunnerBot bot;
  bot.Attach();
  int misses = 0, maxBerries = 0, knives = 0, launches = 0;
  bool wasDead = false, hadWeapon = false, wasRising = false;
  const float end = map->totalX() - 16;
  const int frames = RunUntil(
      [&] {
        if (r->IsDead() && !wasDead) ++misses;
        wasDead = r->IsDead();
        maxBerries = std::max(maxBerries, r->ItemCount(ItemType::Berry));
        hadWeapon |= Equip::GetWeapon(*r) != ItemType::Total;
        knives = std::max(knives, int(All<WeaponKnife>().size()));
        const bool rising = r->transV.y > r->ctx.jumpPower * 1.1f;
        launches += rising && !wasRising;
        wasRising = rising;
        return r->transP.x >= end;
      },
      60 * 180);
  EXPECT_LE(frames, 60 * 180) << "stopped at x " << r->transP.x << " of " << end;
  EXPECT_EQ(misses, 0);
  EXPECT_GT(Game::coin, 10);             // map coins and coin items
  EXPECT_GE(maxBerries, 1);              // grew from the berry box
  EXPECT_TRUE(hadWeapon);                // took the weapon boxes
  EXPECT_GE(knives, 1);                  // and fired
  EXPECT_GE(launches, 1);                // the jump box
  EXPECT_FALSE(Log::Contains("bitMap Chip Coin"));
  EXPECT_FALSE(Log::Contains("bitMap Chip ExBox"));
  EXPECT_FALSE(Log::Contains("bitMap Chip JumpBox"));
}

}  // namespace
}  // namespace device_sim
