/*
 * Sets the play's static state back to its starting values, one owner after another, and then
 * wires the hooks again.
 */
#include "support/PlayReset.h"

#include "support/PlayWiring.h"

#include "frame/CameraUtil.h"
#include "frame/Game.h"
#include "frame/GameBehaviour.h"
#include "frame/Rand.h"
#include "frame/UITouch.h"
#include "items/Coin.h"
#include "platform/Input.h"
#include "platform/Localization.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "progression/TutorialScene.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"
#include "stage/MapEnv.h"

void ResetPlay() {
  engine::World::Reset();
  GameBehaviour::SetPause(false);
  headless::ResetInput();
  Input::Reset();
  Localization::Clear();
  Game::Reset();
  Rand::ResetShared();
  // Going back to the fixed seed makes each play draw the same random sequence.
  Items::engineRand.seed = Items::kEngineRandSeed;
  Runner::ResetStatics();
  Runner::hooks = {};
  RunnerFrame::padDriver = nullptr;
  CameraUtil::Reset();
  UITouch::This = nullptr;
  Map::ResetStatics();
  MapEnv::ResetStatics();
  AttackManager::This = nullptr;
  AttackManager::localRunnerTarget = nullptr;
  TutorialScene::I = nullptr;
  TutorialScene::onReachedEnd = nullptr;
  // Has to follow the resets: clearing Runner::hooks after this call would remove the wiring it
  // had just made.
  testing_support::WirePlay();
}
