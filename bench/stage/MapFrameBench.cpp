// The map's cost per frame on the tutorial map: the window of chip objects following a running camera,
// plus the collision queries of a runner (two passes) and a dozen other objects.
#include <benchmark/benchmark.h>

#include "frame/CameraUtil.h"
#include "frame/Game.h"
#include "platform/Log.h"
#include "platform/engine/World.h"
#include "stage/Map.h"
#include "stage/MapEnv.h"
#include "stage/StageTemplates.h"
#include "stage/TileMapLoader.h"

namespace {

constexpr double kFrameMs = 1000.0 / 60.0;

Map* BuildTutorial() {
  engine::World::ResetAll();
  Map::ResetStatics();
  MapEnv::ResetStatics();
  CameraUtil::Reset();
  RegisterStageTemplates();
  TileMapResult r = TileMapLoader::LoadFile(std::string(STAGE_MAPS) + "/StageTuto.tmx");
  if (!r.grid) return nullptr;
  Map* map = engine::World::Create("Map")->AddComponent<Map>();
  map->InitGrid("StageTuto", *r.grid);
  engine::World::Instantiate("Prefab/Map/EnvTuto");
  return map;
}

void Queries(Map* map, float x) {
  engine::Vector2 adjust, reflect;
  for (int pass = 0; pass < 2; ++pass)
    benchmark::DoNotOptimize(map->CollisionSphere({x, 31.5f}, 8, {1.5f, -0.4f}, adjust, reflect, 0.5f));
  for (int i = 0; i < 12; ++i)
    benchmark::DoNotOptimize(map->CollisionSphere({x + 16.0f * float(i), 31.0f}, 7, {-0.5f, -1}, adjust, reflect, 1));
}

void RunFrames(benchmark::State& state, Game::Mode mode) {
  Log::SetEcho(false);
  Game::Reset();
  Game::mode = mode;
  Map* map = BuildTutorial();
  if (!map) {
    state.SkipWithError("StageTuto does not load");
    return;
  }
  float x = 48;
  for (auto _ : state) {
    x += 1.5f;  // a runner at full speed
    if (mode == Game::Mode::Tutorial && x > map->totalX()) {
      state.PauseTiming();
      map = BuildTutorial();
      x = 48;
      state.ResumeTiming();
    }
    CameraUtil::SetMainP({x + 32, 80, -10});
    engine::World::Step();
    Queries(map, x);
  }
  // Seconds per frame over the 60 Hz frame, in percent.
  state.counters["frame_share_%"] = benchmark::Counter(
      kFrameMs * 1e-3 / 100.0, benchmark::Counter::kIsIterationInvariantRate | benchmark::Counter::kInvert);
  engine::World::ResetAll();
}

void BM_TutorialFrame(benchmark::State& state) { RunFrames(state, Game::Mode::Tutorial); }
void BM_BattleWindowFrame(benchmark::State& state) { RunFrames(state, Game::Mode::Battle); }

BENCHMARK(BM_TutorialFrame);
BENCHMARK(BM_BattleWindowFrame);

}  // namespace

BENCHMARK_MAIN();
