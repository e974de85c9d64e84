// What a frame of drawing and a frame of sound cost. Goals: a busy screen (300 sprites, a few labels) in
// well under 4 ms on the software renderer, the mix of a frame with eight pitched voices in under 50 µs.
#include <benchmark/benchmark.h>

#include <cstdlib>

#include "frame/FrameTemplates.h"
#include "platform/Audio.h"
#include "platform/Input.h"
#include "platform/engine/Camera.h"
#include "platform/engine/DrawList.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlPlatform.h"

namespace {

namespace World = engine::World;

// n 16 × 16 sprites spread over the screen, every third one turned and every fifth flipped.
void BuildScene(int n) {
  // The world and the atlas are global, so without clearing them each benchmark would draw the
  // previous scenes as well.
  World::ResetAll();
  engine::Atlas::Clear();
  engine::Atlas::AddSheetImage("bench", engine::Image::Filled(64, 64, {200, 120, 40, 255}));
  for (int i = 0; i < 4; ++i) engine::Atlas::AddFrame({"S" + std::to_string(i), "bench", i * 16, 0, 16, 16});
  engine::Object* cam = World::Create("Main Camera");
  cam->transform.SetPosition({128, 80, -10});
  cam->AddComponent<engine::Camera>();
  for (int i = 0; i < n; ++i) {
    engine::Object* o = World::Create("s");
    // The multipliers scatter the sprites but give the same scene on every run: sprite 10 lands at
    // x 370 % 256 = 114, y 530 % 160 = 50, depth 3.
    o->transform.SetPosition({float((i * 37) % 256), float((i * 53) % 160), float(i % 7)});
    if (i % 3 == 0) o->transform.SetLocalEulerAngles({0, 0, float(i % 360)});
    auto* sr = o->AddComponent<engine::SpriteRenderer>();
    sr->sprite = "S" + std::to_string(i % 4);
    sr->flipX = i % 5 == 0;
    // Three sorting orders mixed with seven depths, so creation order is not already drawing
    // order.
    sr->sortingOrder = i % 3;
  }
  for (int i = 0; i < 4; ++i) {
    engine::Object* o = World::Create("label");
    o->transform.SetPosition({128, 20.0f + 30 * float(i), 0});
    auto* t = o->AddComponent<engine::TextLabel>();
    t->text = "スコア " + std::to_string(1000 * i);
  }
}

// The scene is built before the loop, so only collecting is timed. DoNotOptimize keeps the unused
// result from being optimised away.
void BM_CollectDrawList(benchmark::State& state) {
  BuildScene(int(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(engine::CollectDrawList());
}
BENCHMARK(BM_CollectDrawList)->Arg(100)->Arg(300)->Arg(1000)->Unit(benchmark::kMicrosecond);

void BM_SdlSoftwareFrame(benchmark::State& state) {
  // The last argument 0 keeps a value already in the environment, so another driver can be
  // measured without a rebuild. Both are set before Open.
  setenv("SDL_VIDEODRIVER", "dummy", 0);
  setenv("SDL_RENDER_DRIVER", "software", 0);
  BuildScene(int(state.range(0)));
  sdl::Platform platform;
  sdl::Options o;
  o.hidden = true;
  o.audio = false;
  std::string error;
  // A failed Open is reported as a skipped benchmark with its message, and the return keeps the
  // loop from running on a platform that is not open.
  if (!platform.Open(o, &error)) {
    state.SkipWithError(error.c_str());
    return;
  }
  for (auto _ : state) platform.Frame();
  platform.Close();
}
BENCHMARK(BM_SdlSoftwareFrame)->Arg(100)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_HeadlessPaint(benchmark::State& state) {
  BuildScene(int(state.range(0)));
  // Collected once outside the loop, so the time is for painting alone, without the cost measured
  // by BM_CollectDrawList.
  engine::DrawList list = engine::CollectDrawList();
  for (auto _ : state) benchmark::DoNotOptimize(headless::Paint(list, 256, 160));
}
BENCHMARK(BM_HeadlessPaint)->Arg(300)->Unit(benchmark::kMillisecond);

void BM_MixOneFrame(benchmark::State& state) {
  // Done before any voice is made, so sound state left by an earlier benchmark stays out of the
  // mix; the loop below calls Mix itself.
  audio::SetBackend(nullptr);
  audio::Reset();
  std::vector<std::unique_ptr<audio::Channel>> voices;
  for (int i = 0; i < state.range(0); ++i) {
    voices.push_back(std::make_unique<audio::Channel>());
    voices.back()->SetClip(audio::MakeTone("v", 200.0f + 50 * float(i), 10.0f));
    // Each voice has its own tone and pitch, from 200 and 0.8 for the first to 550 and 1.15 for
    // the eighth.
    voices.back()->SetPitch(0.8f + 0.05f * float(i));
    // The benchmark may mix more sound than a clip holds; looping keeps the voices playing so
    // later rounds cost as much as early ones.
    voices.back()->loop = true;
    voices.back()->Play();
  }
  std::vector<float> out(735);
  for (auto _ : state) {
    audio::Mix(out.data(), int(out.size()));
    benchmark::DoNotOptimize(out.data());
  }
  voices.clear();
}
BENCHMARK(BM_MixOneFrame)->Arg(1)->Arg(8)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
