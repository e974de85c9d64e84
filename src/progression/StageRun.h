#pragma once
// A stage played alone with the bot, without a room: the map of a race or battle world built by Map::Create
// as a match would, Guyle on the first starting-grid place, the play clock one frame per frame. It is the
// map authors' check that a race map can be run to its goal and a battle map played round its loop
// (`kestrova --headless --autoplay --scene StageRun --mode race --map N`); the match scenes replace it as
// the way to play a map once they exist.
#include <string>

#include "platform/engine/Object.h"
#include "platform/engine/World.h"
#include "runner/RunnerBot.h"

class Runner;

class StageRun : public engine::Component {
 public:
  // What the next StageRun scene plays (set before loading it).
  static inline int mode = 1;   // Game::Mode: Race, Battle or TeamBattle
  static inline int world = 1;  // 1-based index into the mode's stage list
  // A battle run lasts this long, as a battle does.
  static constexpr int kBattleFrames = 90 * 60;
  // A race run gives up after this long (the match's own limit is longer than any race should take).
  static constexpr int kRaceLimitFrames = 300 * 60;

  static inline StageRun* I = nullptr;

  Runner* runner() const { return runner_.get(); }
  const std::string& error() const { return error_; }
  bool finished() const { return finished_; }
  // Race: the play frame the runner crossed the finish line (the map's width - 192).
  int goalFrame() const { return goalFrame_; }
  // Battle: times the runner went once round the loop.
  int laps() const { return laps_; }
  // Misses (falls and knock-outs) so far.
  int misses() const { return misses_; }
  // Furthest x reached.
  float furthestX() const { return furthestX_; }

  void Awake() override;
  void LateUpdate() override;
  void OnDestroy() override;

 private:
  engine::Handle<Runner> runner_;
  std::string error_;
  bool finished_ = false;
  bool wasMiss_ = false;
  int goalFrame_ = 0;
  int laps_ = 0;
  int misses_ = 0;
  float startX_ = 0;
  float furthestX_ = 0;
};

// Registers the "StageRun" scene (and the templates it needs when they are missing).
void RegisterStageRunScene();

// The bot plays the running StageRun scene; the world quits when it is over: the race's finish, the
// battle's 90 seconds, a stage that failed to build, or the race's time limit.
class StageRunAutoplay {
 public:
  StageRunAutoplay();
  ~StageRunAutoplay();
  StageRunAutoplay(const StageRunAutoplay&) = delete;
  StageRunAutoplay& operator=(const StageRunAutoplay&) = delete;

  // Whether the run did what its mode asks: the goal reached, or 90 seconds played with coins collected.
  bool passed() const { return passed_; }
  // One line: the result, or where the run stands while it is not over.
  std::string Report() const;

 private:
  void EveryFrame();
  RunnerBot bot_;
  int hook_ = 0;
  bool done_ = false;
  bool passed_ = false;
  std::string report_;
};
