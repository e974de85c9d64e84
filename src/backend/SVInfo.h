#pragma once
// The game-info record ("GameInfo"), fetched once per process as the last start-up step: the minutes of
// every hour during which each online mode is open, and the team battle's length and tuning. Callers that
// may run without it test SVInfo::I first.
#include <cstdint>
#include <string>

#include "backend/SVBehaviour.h"
#include "frame/Game.h"

class SVInfo : public SVBehaviour {
 public:
  static inline SVInfo* I = nullptr;
  SVSucceed cbSucceed;
  cloud::Record obj;

  // The first call makes the instance (on a persistent object "SVInfo") and fetches the record; later
  // calls run callback at once when it has arrived, and drop it while the fetch is under way.
  static void Create(SVSucceed callback);

  int timeRaceAt() const;
  int timeRaceTo() const;
  int timeBattleAt() const;
  int timeBattleTo() const;
  int timeTeamAt() const;
  int timeTeamTo() const;
  int teamBattleSec() const;
  float TBDropCo() const;
  float TBHpCo() const;
  int TBEvaluateBP() const;

  bool fetched() const { return fetched_; }

  // A window of minutes within the hour, both ends included.
  static bool InWindow(int at, int to, int minute) { return at <= minute && minute <= to; }
  // Whether the online mode is open at that minute of the hour (Tutorial: always).
  bool IsOpen(Game::Mode mode, int minute) const;
  // The mode's window: its first and last open minute (Tutorial: the whole hour).
  struct Window {
    int at = 0, to = 59;
  };
  Window WindowOf(Game::Mode mode) const;
  // The window as the player reads it ("open :30 to :44 every hour").
  static std::string WindowText(Window w);
  // The minute of the hour (0..59, UTC) of the backend's current time.
  static int CurrentMinute();

  ~SVInfo() override;
  static void Reset();

 private:
  void Init();
  bool fetched_ = false;
};
