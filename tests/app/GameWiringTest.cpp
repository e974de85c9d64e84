// The game's one wiring place: every hook a play calls is filled, the saved settings are read through it,
// and the launch seeds the box source.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>

#include "GameWiring.h"
#include "frame/SoundManager.h"
#include "items/Coin.h"
#include "persistence/EJSaveData.h"
#include "progression/SaveData.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"
#include "support/TempDir.h"

namespace {

// The cases name each hook beside its state, so a failure tells which one was left empty instead
// of a play finding out by calling it.
TEST(GameWiring, EveryHookOfAnOfflinePlayIsWired) {
  WireGame();
  struct Case {
    const char* hook;
    bool wired;
  };
  // The hooks are converted to bool while this table is built, so WireGame() has to run first;
  // built earlier, the table would hold the state from before the wiring.
  const Case cases[] = {
      {"Map::chipObjects", bool(Map::chipObjects)},
      {"Map::knockItem", bool(Map::knockItem)},
      {"Map::blockBreakEffects", bool(Map::blockBreakEffects)},
      {"Map::localRunnerX", bool(Map::localRunnerX)},
      {"Runner::hooks.fireWeapon", bool(Runner::hooks.fireWeapon)},
      {"Runner::hooks.dropCoins", bool(Runner::hooks.dropCoins)},
      {"Runner::hooks.updatePlace", bool(Runner::hooks.updatePlace)},
      {"Runner::hooks.checkFinish", bool(Runner::hooks.checkFinish)},
      {"Runner::hooks.screenCapture", bool(Runner::hooks.screenCapture)},
      {"Runner::hooks.send", bool(Runner::hooks.send)},
      {"RunnerFrame::outlineSetting", bool(RunnerFrame::outlineSetting)},
      {"RunnerFrame::streamOn", bool(RunnerFrame::streamOn)},
      {"SoundManager::clipSource", bool(SoundManager::clipSource)},
  };
  for (const Case& c : cases) EXPECT_TRUE(c.wired) << c.hook;
  // Only the online session creates runners for every device.
  EXPECT_FALSE(Runner::onlineCreate);
}

// The data folder is a new empty directory, so the first check sees a setting that was never
// written. Later checks store 0 and 1 without calling WireGame() again, which shows that the hook
// reads the setting at the time of the call.
TEST(GameWiring, TheOutlineFollowsTheSavedSetting) {
  testing_support::TempDir data;
  setenv("KESTROVA_DATA_DIR", data.path().c_str(), 1);
  EJSaveData::Reset();
  WireGame();
  EXPECT_TRUE(RunnerFrame::OutlineEnabled());  // absent: on
  EJSaveData::SetInt(SaveKey::effectOutline, 0);
  EXPECT_FALSE(RunnerFrame::OutlineEnabled());
  EJSaveData::SetInt(SaveKey::effectOutline, 1);
  EXPECT_TRUE(RunnerFrame::OutlineEnabled());
  // EXPECT does not leave the test on failure, so this clean-up still runs and later tests in the
  // process do not keep the temporary folder.
  EJSaveData::Reset();
  unsetenv("KESTROVA_DATA_DIR");
}

TEST(GameWiring, EachLaunchSeedsTheBoxSourceAfresh) {
  // Starting from the known constant lets the first check prove that WireGame() replaced the seed;
  // the second call proves that the new seed is not a fixed value.
  Items::engineRand.seed = Items::kEngineRandSeed;
  WireGame();
  const int32_t first = Items::engineRand.seed;
  EXPECT_NE(first, Items::kEngineRandSeed);
  WireGame();
  EXPECT_NE(Items::engineRand.seed, first);
}

}  // namespace
