#pragma once
// Walks the whole screen flow with scripted touches, for `kestrova --headless --autoplay --scene TitleScene`:
// title → name entry → shop → lottery (a paid regular roll) → odds → lottery → shop → server selection →
// a race (when the race scene exists) → result → ad screen → shop → title. Every step waits for its
// screen by scene name, presses a button where a finger would, and checks what the step must have changed:
// the save store, and the account record on the backend read back by a client of its own. The world quits
// when the walk is done or a check fails.
#include <chrono>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "platform/engine/Math.h"
#include "runner/RunnerBot.h"

class FlowAutoplay {
 public:
  // Puts a finger down at a window pixel (y up) or lifts it: the headless script's, or the window's.
  using Finger = std::function<void(bool down, engine::Vector2 at)>;
  // With a shots folder, every screen of the walk is written there as PNG ("03-SelectShop.png", ...).
  FlowAutoplay(Finger finger, std::filesystem::path shots = {});
  ~FlowAutoplay();
  FlowAutoplay(const FlowAutoplay&) = delete;
  FlowAutoplay& operator=(const FlowAutoplay&) = delete;

  bool ok() const { return done_ && error_.empty(); }
  // What was walked, one line per step, then the outcome.
  std::string Report() const;
  static constexpr const char* kName = "Pilot 1";

 private:
  void EveryFrame();
  void Fail(std::string why);
  // Touches a button of the screen on display (or of a house-ad panel): down now, up on the next frame.
  bool Press(const std::string& button);
  void Next(std::string what);
  void Shot(const std::string& what);

  int hook_ = 0;
  int stage_ = 0;
  bool releasePending_ = false;
  bool done_ = false;
  std::string error_;
  std::string waitingFor_;
  std::vector<std::string> log_;
  std::chrono::steady_clock::time_point stageStart_;
  int coinsBefore_ = 0;
  Finger finger_;
  std::filesystem::path shots_;
  int shotCount_ = 0;
  int shotStage_ = -1;
  int waitFrames_ = 0;
  bool raced_ = false;      // in the race
  bool racedDone_ = false;  // the race was played to its result
  RunnerBot bot_;
  bool botOn_ = false;
};
