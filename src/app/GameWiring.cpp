#include "GameWiring.h"

#include "chips/ChipObjects.h"
#include "frame/SoundAssets.h"
#include "items/Coin.h"
#include "progression/SaveData.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "services/HouseAds.h"
#include "services/SocialManager.h"
#include "stage/Map.h"

void WireGame() {
  // The stage and the runner call into the chip objects and the items.
  StageDevices::WireHooks();
  Map::localRunnerX = RunnerFrame::LocalRunnerX;
  // The saved settings the rules read, and the baked sounds.
  RunnerFrame::outlineSetting = SaveData::OutlineSetting;
  SoundAssets::Install();
  // Offline there is no other device and no race (the match fills these while it runs, and puts the
  // offline ones back). Runner::onlineCreate stays empty: an online runner without the online session is an
  // error.
  Runner::WireOfflineSession();
  Runner::WireOfflineRace();
  // A miss (and the tutorial's start) takes the screenshot that sharing posts.
  Runner::hooks.screenCapture = [] { SocialManager::Capture(); };
  // The game's own ads, unless a build installed an ad network first.
  HouseAds::Install();
  // Box draws differ between devices and launches.
  Items::SeedEngineRand();
}
