// Random chips on a small stage: every chip object is created as its column enters the view and the bot
// plays a few hundred frames among them, with no crash and no sanitizer report.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "effects/Effects.h"
#include "frame/CameraUtil.h"
#include "frame/FrameTemplates.h"
#include "frame/Game.h"
#include "frame/GameBehaviour.h"
#include "frame/Rand.h"
#include "frame/UITouch.h"
#include "items/Coin.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerBot.h"
#include "runner/RunnerFrame.h"
#include "stage/Layer2D.h"
#include "stage/Map.h"
#include "stage/MapEnv.h"
#include "stage/StageTemplates.h"
#include "chips/ChipObjects.h"
#include "support/PlayWiring.h"

namespace {

void FreshPlay() {
  engine::World::Reset();
  GameBehaviour::SetPause(false);
  headless::ResetInput();
  Input::Reset();
  Game::Reset();
  Game::PlayStartInit(Game::Mode::Tutorial, RunnerType::Guyle);
  Rand::ResetShared();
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
  RegisterFrameTemplates();
  Effects::RegisterTemplates();
  Runner::RegisterTemplates();
  RegisterStageTemplates();
  StageDevices::RegisterTemplates();
  testing_support::WirePlay();
  RunnerFrame::SetCameraP({120, 80, -10});
  Game::SetPlaySec(0);
  engine::World::AddHook(engine::FramePhase::Input,
                         [] { Game::SetPlaySec(float(Game::playFrame() + 1) * 0.016666668f); });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 3) return 0;
  static const bool quiet = [] {
    Log::SetEcho(false);
    return true;
  }();
  (void)quiet;
  const int w = 4 + data[0] % 60, h = 3 + data[1] % 10;
  const int frames = 100 + data[2];  // up to 355
  FreshPlay();
  Layer2D grid;
  grid.Create(w, h);
  size_t k = 3;
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // The bottom row is floor, so the runner lives a while among the rest; bytes give the other chips.
      const int chip = y == 0 ? int(Map::Chip::Floor) : (k < size ? data[k++] : 0);
      grid.Set(x, y, chip ? chip + 1 : 0);
    }
  engine::World::Instantiate("Prefab/Map/EnvTuto");
  Map* map = engine::World::Create("Map")->AddComponent<Map>();
  map->InitGrid("Fuzz", grid);
  Runner* r = Runner::Create(RunnerType::Guyle, 1, false);
  if (r) r->transform()->SetPosition({24, float(16 * h), 0});
  RunnerBot bot;
  bot.Attach();
  headless::RunFrames(frames);
  bot.Detach();
  if (testing_support::AHookWasNotWired()) std::abort();  // a rule reached a seam this play never filled
  engine::World::Reset();
  Log::Clear();
  return 0;
}
