/*
 * Starts, continues and resets the static state of a play, keeps the clock's seconds and frames in
 * step, and computes the gravity step.
 */
#include "frame/Game.h"

#include "frame/ExMath.h"
#include "platform/Log.h"

void Game::PlayStartInit(Mode mode_, RunnerType runner) {
  Log::Write("PlayStartInit()");
  mode = mode_;
  runnerType = runner;
  world = 0;
  stage = 0;
  restartX = 0;
  // The same moment in both units: -256 s × 60 = -15360 frames.
  playFrame_ = -15360;
  playSec_ = -256;
  goalFrame = 0;
  resultRank = 0;
  limitSec = 256;
  // Clears the counters but not hiscore, which lasts from play to play until Reset.
  ContinueInit();
}

void Game::ContinueInit() {
  score = 0;
  coin = 0;
  rest = restDefault;
}

void Game::SetPlaySec(float sec) {
  playSec_ = sec;
  // Truncates toward zero: 1.99 s is frame 119.
  playFrame_ = ExMath::TruncToInt(sec * 60.0f);
}

float Game::GravityDelta(float vy, float co, float g) {
  float limit = co * gravityDelta;
  // With co and g at 1, vy 0 gives -0.4, while vy -4.8 gives only the remaining -0.2.
  return ExMath::Clamp(co * gravityMax * g - vy, -limit, limit);
}

void Game::Reset() {
  mode = Mode::Tutorial;
  runnerType = RunnerType::Guyle;
  world = stage = 0;
  restartX = 0;
  playFrame_ = 0;
  playSec_ = 0;
  goalFrame = hiscore = score = coin = 0;
  rest = restDefault;
  resultRank = 0;
  limitSec = 0;
  oneGameKey = 0;
}
