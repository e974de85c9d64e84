/*
 * Plays the training scene frame by frame, either with the bot or with scripted pads, and turns a
 * bot play into a list of state hashes. The hashing itself is done by state_hash; here it is
 * sampled at checkpoints, compared between two traces and printed as source text. The plays work
 * on global game state, so a caller resets before each one to make traces comparable.
 */
#include "SimTrace.h"
#include "support/PlayReset.h"

#include <cinttypes>
#include <cstdio>
#include <cstring>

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

namespace golden {

namespace World = engine::World;

uint64_t HashSimulation() { return state_hash::HashSimulation(); }

std::string DescribeSimulation() { return state_hash::DescribeSimulation(); }

// Registration follows the reset, so each play starts with the training scenes registered.
void ResetForPlay() {
  ResetPlay();
  RegisterTutorialScenes();
}

namespace {

// Runs frames until the world quits or the limit, hashing after frame 0, every `every`-th frame and the last.
Trace RunAndTrace(int every, int frameLimit, int describeAt, std::string* described) {
  // `every` must not be 0, as it is a divisor below. The default describeAt of -1 matches no
  // frame, so `described` is then left alone.
  Trace trace{{0, HashSimulation()}};
  if (describeAt == 0) *described = DescribeSimulation();
  for (int frame = 1; frame <= frameLimit; ++frame) {
    if (headless::RunFrames(1) == 0) break;
    if (frame == describeAt) *described = DescribeSimulation();
    // With every = 60 and a quit at frame 133, the checkpoints are 0, 60, 120 and 133.
    if (frame % every == 0 || World::QuitRequested() || frame == frameLimit)
      trace.push_back({frame, HashSimulation()});
  }
  return trace;
}

}  // namespace

Play PlayTutorialWithBot(int every, int frameLimit, int describeAt) {
  World::LoadSceneNow("TutorialScene");
  // Made once the scene is loaded and kept alive through the run; its results are copied out
  // before it is destroyed.
  TutorialAutoplay bot;
  Play play;
  play.trace = RunAndTrace(every, frameLimit, describeAt, &play.described);
  play.reachedEnd = bot.reachedEnd();
  play.clearFrame = bot.clearFrame();
  play.report = bot.Report();
  return play;
}

void PlayTutorialScripted(int frames) {
  World::LoadSceneNow("TutorialScene");
  // The driver holds a reference to this local, so padDriver must be cleared before returning. It
  // counts driver calls: jump is held for 12 of every 50.
  int tick = 0;
  // Runs right, jumps in bursts and fires whatever it holds; nobody presses "continue".
  RunnerFrame::padDriver = [&tick](const Runner&) {
    RunnerFrame::PadsHeld h;
    h.right = true;
    h.jump = tick % 50 < 12;
    h.attack = tick % 30 == 0;
    ++tick;
    return h;
  };
  headless::RunFrames(frames);
  Game::coin += 5;  // and a counter changed from outside the rules
  RunnerFrame::padDriver = nullptr;
}

// Compares the shared length first and the lengths only after that, so a differing checkpoint is
// reported ahead of an early or late end.
Difference FirstDifference(const Trace& expected, const Trace& actual) {
  const size_t n = std::min(expected.size(), actual.size());
  char buf[256];
  for (size_t i = 0; i < n; ++i) {
    const Checkpoint& e = expected[i];
    const Checkpoint& a = actual[i];
    if (e.frame == a.frame && e.hash == a.hash) continue;
    const int lastGood = i == 0 ? -1 : expected[i - 1].frame;
    if (e.frame != a.frame)
      std::snprintf(buf, sizeof buf, "the checkpoints part after frame %d: expected one at frame %d, got frame %d",
                    lastGood, e.frame, a.frame);
    else if (lastGood < 0)
      std::snprintf(buf, sizeof buf, "the state differs already at frame %d (the scene as loaded)", e.frame);
    else
      std::snprintf(buf, sizeof buf,
                    "the state first differs at frame %d (it matched at frame %d): hash %016" PRIx64
                    ", expected %016" PRIx64,
                    e.frame, lastGood, a.hash, e.hash);
    // When the frames themselves differ, the earlier one is named: 133 expected and 125 got gives
    // 125.
    return {std::min(e.frame, a.frame), buf};
  }
  if (expected.size() == actual.size()) return {};
  if (actual.size() < expected.size())
    std::snprintf(buf, sizeof buf, "the play ended at frame %d, the recorded one ran on to frame %d",
                  actual.empty() ? -1 : actual.back().frame, expected.back().frame);
  else
    std::snprintf(buf, sizeof buf, "the play ran on to frame %d, the recorded one ended at frame %d",
                  actual.back().frame, expected.empty() ? -1 : expected.back().frame);
  // Names the last checkpoint both traces have: one ending at 60 against one ending at 133 gives
  // 60. With no shared checkpoint it gives 0, which avoids back() on an empty trace.
  return {n == 0 ? 0 : (actual.size() < expected.size() ? actual : expected).back().frame, buf};
}

std::string FormatTrace(const Trace& trace) {
  std::string out;
  char line[64];
  for (const Checkpoint& c : trace) {
    // Zero-padded to 16 digits, so 0xabc prints as 0x0000000000000abc; the longest line still fits
    // the buffer.
    std::snprintf(line, sizeof line, "    {%d, 0x%016" PRIx64 "ull},\n", c.frame, c.hash);
    out += line;
  }
  return out;
}

}  // namespace golden
