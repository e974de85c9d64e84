#pragma once
// The static state of one play: mode, chosen runner, map, play clock, limit, result, counters, match key.
#include <cstdint>

#include "frame/RunnerType.h"

class Game {
 public:
  enum class Mode : int32_t { Tutorial = 0, Race = 1, Battle = 2, TeamBattle = 3 };

  static inline Mode mode = Mode::Tutorial;
  static inline RunnerType runnerType = RunnerType::Guyle;
  static inline int world = 0;
  static inline int stage = 0;
  static inline float restartX = 0;
  static int playFrame() { return playFrame_; }
  static float playSec() { return playSec_; }
  static inline int goalFrame = 0;
  static inline int hiscore = 0;
  static inline int score = 0;
  static inline int coin = 0;
  static constexpr int restDefault = 3;
  static inline int rest = 3;
  static inline int resultRank = 0;  // 0: not decided; 99: no place
  static inline float limitSec = 0;
  static inline int oneGameKey = 0;
  static constexpr float gravityDelta = 0.4f;
  static constexpr float gravityMax = -5.0f;

  static void PlayStartInit(Mode mode, RunnerType runner);
  static void ContinueInit();
  static void SetPlaySec(float sec);
  static bool IsOffline() { return mode == Mode::Tutorial; }
  static bool IsBattle() { return mode == Mode::Battle || mode == Mode::TeamBattle; }
  // Change to add to vy in one frame: pulls it toward the terminal speed -5*co*g by at most 0.4*co.
  static float GravityDelta(float vy, float co, float g);
  static void UpdateRestartX(float runnerX) {}

  // Back to the state of a fresh process (tests).
  static void Reset();

 private:
  static inline int playFrame_ = 0;
  static inline float playSec_ = 0;
};
