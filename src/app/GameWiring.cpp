#include "GameWiring.h"

#include "chips/ChipObjects.h"
#include "frame/SoundAssets.h"
#include "items/Coin.h"
#include "progression/SaveData.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"

void WireGame() {
  // The stage and the runner call into the chip objects and the items.
  StageDevices::WireHooks();
  Map::localRunnerX = RunnerFrame::LocalRunnerX;
  // The saved settings the rules read, and the baked sounds.
  RunnerFrame::outlineSetting = SaveData::OutlineSetting;
  SoundAssets::Install();
  // Offline there is no other device and no race (the match fills these while it runs, and puts the
  // offline ones back). Sharing is not built yet, so a miss captures nothing. Runner::onlineCreate stays
  // empty: an online runner without the online session is an error.
  Runner::WireOfflineSession();
  Runner::WireOfflineRace();
  Runner::hooks.screenCapture = [] {};
  // Box draws differ between devices and launches.
  Items::SeedEngineRand();
}
