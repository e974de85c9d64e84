#pragma once
// The tests' wiring of a runner play (runner and stage, no items or chip objects): every hook the rules
// may call gets a stand-in, so a test that needs one replaces it and an unwired call shows as the hook's
// logged error ("is not wired"), which the sim fixtures fail on.
#include "frame/SoundManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"

namespace testing_support {

inline void WireRunnerPlay() {
  Map::localRunnerX = RunnerFrame::LocalRunnerX;
  // No chip objects or items here: chips stay plain (and are reported as such), boxes and weapons do nothing.
  Map::chipObjects = [](Map&, Map::Chip, int, int, float) { return false; };
  Map::knockItem = [](int, int, Runner*) {};
  Map::blockBreakEffects = [](engine::Vector2, float) {};
  Map::fragmentEffects = [](engine::Vector2, std::optional<engine::Color>, int) {};
  Runner::hooks.fireWeapon = [](Runner&, ItemType) {};
  Runner::hooks.dropCoins = [](Runner&, engine::Vector2, int) {};
  // Offline, as in the game.
  Runner::WireOfflineSession();
  Runner::WireOfflineRace();
  Runner::hooks.screenCapture = [] {};
  RunnerFrame::outlineSetting = [] { return 1; };
  SoundManager::clipSource = SoundManager::GeneratedClips;
}

// Whether some rule called a hook nobody wired.
inline bool AHookWasNotWired() { return Log::Contains(" is not wired"); }

}  // namespace testing_support
