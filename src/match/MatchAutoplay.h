#pragma once
// Plays a race from the command line: `kestrova --headless --autoplay --scene PlayScene --rooms HOST:PORT`.
// The bot holds the pads; the process is one device of the room. It reports each countdown text with the
// play second it showed at, then, at the result screen, the place and time, and asks the world to quit
// (exit 0). On an error panel it presses OK, waits for the entry scene, and quits (exit 1).
#include <functional>
#include <cstdint>
#include <string>
#include <vector>

#include "platform/net/RoomSession.h"
#include "runner/RunnerBot.h"

class MatchAutoplay {
 public:
  // `print` takes each report line; `wallClock` gives a clock shared by the processes of one machine (the
  // countdown lines carry it, so tests can compare devices).
  MatchAutoplay(std::function<void(const std::string&)> print, std::function<double()> wallClock);
  ~MatchAutoplay();
  MatchAutoplay(const MatchAutoplay&) = delete;
  MatchAutoplay& operator=(const MatchAutoplay&) = delete;

  bool reachedResult() const { return reachedResult_; }
  int place() const { return place_; }
  int goalFrame() const { return goalFrame_; }
  const std::string& error() const { return error_; }
  // The last line: the place and time, or why the result screen was not reached.
  std::string Report() const;
  // "traffic up U down D bytes in S s" of the race (from the start signal), or empty before it.
  std::string TrafficReport() const;
  // The report's first word: the match scene of Game::mode.
  static std::string SceneName();
  // Every frame of the race, one line per runner: "F actor A mine|copy x y jumps J dead D" (play frame,
  // drawn position, the copy's stream jumps so far, whether it is in a miss).
  void SetTrace(std::function<void(const std::string&)> trace) { trace_ = std::move(trace); }
  // Asks for pictures of the race's screens by name: "matching", "countdown", "race", "finish", "result"
  // (then the result screen stays four seconds before the world quits); a battle has "battle" (coins flying
  // out of a hurt runner, when that happens in view), "leader" (the leader marker beside the leader),
  // "closing" (the last seconds' digits) and "podium" instead of "race"; a team battle's "countdown" shows
  // its team's name.
  // A device that becomes the master during play prints "master actor A playSec P room A:C,..." (the coin
  // copies it found).
  void SetShots(std::function<void(const std::string& name)> shoot) { shoot_ = std::move(shoot); }
  // Gives up after this many frames.
  void SetFrameLimit(long frames) { frameLimit_ = frames; }
  long framesRun() const { return frames_; }

 private:
  void EveryFrame();
  // Dropped coins still flying out to their ring within the picture; whether the leader is in it.
  static int CoinsFlyingInView();
  static bool LeaderInView();
  // Outside a team battle always; in one, whether runners of both teams are in the picture.
  static bool BothTeamsInView();
  std::function<void(const std::string&)> print_;
  std::function<double()> wallClock_;
  std::function<void(const std::string&)> trace_;
  std::function<void(const std::string&)> shoot_;
  int waitFrames_ = 0, finishFrames_ = -1, resultFrames_ = -1, leaderFrames_ = 0, bestFlying_ = 0;
  bool shotRace_ = false, shotClosing_ = false, shotLeader_ = false, shotTeams_ = false, shotBeforeLeader_ = false;
  int lastTraced_ = -1;
  // The session's traffic from the start signal to the last frame in the room.
  bool trafficStarted_ = false;
  rooms_api::Traffic trafficStart_, trafficLast_;
  long trafficStartFrame_ = 0, trafficLastFrame_ = 0;
  RunnerBot bot_;
  int hook_ = 0;
  long frames_ = 0, frameLimit_ = 60L * 600;
  bool reachedResult_ = false;
  bool master_ = false;
  bool backAtEntry_ = false;
  int place_ = 0, goalFrame_ = 0, coins_ = 0, matchCoin_ = 0, team_ = 0;
  std::vector<int16_t> teamCoin_;
  std::string roomCoins_;  // the master's "Coin"+actor copies as last seen: "actor:coins,..."

  int actor_ = 0;
  std::vector<int16_t> result_;  // the room's "Result" as last seen in the race
  std::string error_;
};
