// Simulation cost of one frame of the tutorial stage: the map with its chip objects in the window, the
// camera rig and a runner played by the bot. Reported per frame and as a share of the 16.7 ms frame.
#include <benchmark/benchmark.h>

#include "effects/Effects.h"
#include "frame/CameraUtil.h"
#include "frame/FrameTemplates.h"
#include "frame/Game.h"
#include "frame/Rand.h"
#include "platform/Log.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerBot.h"
#include "stage/Map.h"
#include "stage/StageTemplates.h"

namespace {

namespace World = engine::World;

// A fresh tutorial play; false when the map cannot be read.
bool StartPlay(Runner*& runner) {
  World::Reset();
  headless::ResetInput();
  Game::PlayStartInit(Game::Mode::Tutorial, RunnerType::Guyle);
  Game::SetPlaySec(0);
  Runner::ResetStatics();
  Map::ResetStatics();
  CameraUtil::Reset();
  AttackManager::This = nullptr;
  Rand::ResetShared();
  RegisterFrameTemplates();
  RegisterStageTemplates();
  Effects::RegisterTemplates();
  Runner::RegisterTemplates();
  CreateCameraRig();
  CameraUtil::SetMainP({120, 80, -10});
  if (!Map::Create(0)) return false;  // the tutorial stage, as the game builds it
  runner = Runner::Create(RunnerType::Guyle, 1, false);
  runner->transform()->SetPosition({32, 64, 0});
  return true;
}

void BM_TutorialFrame(benchmark::State& state) {
  Log::SetEcho(false);
  RunnerBot bot;
  bot.Attach();
  Runner* runner = nullptr;
  if (!StartPlay(runner)) {
    state.SkipWithError(Map::LastError().c_str());
    return;
  }
  const float end = Map::I()->totalX() - 64;
  int64_t frames = 0;
  for (auto _ : state) {
    headless::RunFrames(1);
    ++frames;
    if (Runner::This && Runner::This->transP.x >= end) {
      state.PauseTiming();
      StartPlay(runner);  // start over: the bench covers the whole stage
      state.ResumeTiming();
    }
  }
  state.counters["objects"] = double(World::Objects().size());
  state.counters["share_of_frame_%"] =
      benchmark::Counter(double(frames) * 0.0166667 / 100.0, benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
  bot.Detach();
}
BENCHMARK(BM_TutorialFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
