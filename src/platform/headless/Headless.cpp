/*
 * Drives the world frame by frame from scripted input kept in file-level state. In each frame the
 * script runs first, then the fingers and keys it set are passed to Input, then the world steps
 * and the silent audio clock advances. Because of that order, a script's change takes effect in
 * the same frame.
 */
#include "platform/headless/Headless.h"

#include <array>
#include <chrono>
#include <thread>

#include "platform/Audio.h"
#include "platform/Input.h"
#include "platform/engine/World.h"

namespace headless {
namespace {

engine::TouchTracker gFingers;
// Until a script asks for the fingers, Input's touches are left alone; afterwards they are
// replaced every frame, even by an empty list. The key flag works the same way.
bool gFingersUsed = false;
std::array<bool, size_t(Input::Key::Count)> gKeys{};
bool gKeysUsed = false;
RecordingRenderer gRecorder;

}  // namespace

engine::TouchTracker& Fingers() {
  gFingersUsed = true;
  return gFingers;
}

void KeyDown(Input::Key key) {
  gKeysUsed = true;
  gKeys[size_t(key)] = true;
}

void KeyUp(Input::Key key) {
  gKeysUsed = true;
  gKeys[size_t(key)] = false;
}

void ResetInput() {
  gFingers = engine::TouchTracker{};
  gFingersUsed = false;
  gKeys = {};
  gKeysUsed = false;
  gRecorder = RecordingRenderer{};
}

int RunFrames(int frames, const Script& script) {
  int ran = 0;
  for (; ran < frames && !engine::World::QuitRequested(); ++ran) {
    Input::BeginFrame();
    if (script) script(ran);
    if (gFingersUsed) Input::SetTouches(gFingers.Frame());
    if (gKeysUsed)
      for (size_t k = 0; k < gKeys.size(); ++k) Input::SetKey(Input::Key(k), gKeys[k]);
    engine::World::Step();
    audio::AdvanceSilentFrame();
  }
  return ran;
}

int RunFramesRealTime(int frames, const Script& script) {
  using Clock = std::chrono::steady_clock;
  const auto frame = std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(1.0 / 60.0));
  auto next = Clock::now();
  int ran = 0;
  for (; ran < frames && !engine::World::QuitRequested(); ++ran) {
    // The inner call always counts from 0, so the wrapper passes on the outer frame number.
    RunFrames(1, script ? Script([&](int) { script(ran); }) : Script());
    next += frame;
    const auto now = Clock::now();
    // When 100 ms late, frames run without sleeping until the schedule is met; beyond 250 ms the
    // schedule restarts from now.
    if (next > now)
      std::this_thread::sleep_until(next);
    else if (now - next > std::chrono::milliseconds(250))
      next = now;  // far behind: do not race to catch up
  }
  return ran;
}

int RunScene(std::string_view scene, int frames, const Script& script) {
  engine::World::LoadSceneNow(scene);
  return RunFrames(frames, script);
}

void RecordingRenderer::Draw(const engine::DrawList& frame) {
  last_ = frame;
  ++frames_;
}

engine::Image RecordingRenderer::ReadPixels() {
  if (frames_ == 0) return {};
  return Paint(last_, Input::screenWidth(), Input::screenHeight());
}

void Attach(int screenWidth, int screenHeight) {
  Input::SetScreenSize(screenWidth, screenHeight);
  audio::SetBackend(nullptr);
  render::Attach(&gRecorder);
}

RecordingRenderer& Recorder() { return gRecorder; }

}  // namespace headless
