#pragma once
// The race: up to four players meet in a room, the master client fixes the match key, the map and the start
// second, every device counts down to the same start, the runners race to the goal, the master turns goal
// times into places, and the race ends 30 seconds after the first goal or once everyone has finished; then
// the result screen. All room access goes through the scene's NetworkManager and its session, so a session
// without a server (a room of one) can drive the same flow.
#include <functional>
#include <string>
#include <vector>

#include "frame/Game.h"
#include "platform/net/RoomSession.h"
#include "platform/engine/Object.h"

class NetworkManager;
class PlaySceneUI;
class Runner;

class PlayScene : public engine::Component {
 public:
  static inline PlayScene* I = nullptr;

  PlaySceneUI* playSceneUI = nullptr;
  NetworkManager* networkManager = nullptr;
  using StateMethod = void (PlayScene::*)();
  StateMethod stateMethod = nullptr;
  int step = 0;
  double networkTimeMemo = 0;
  static constexpr int requirePlayers = 4;
  static constexpr int matchingLimitSec = 60;
  float matchingSec = matchingLimitSec;
  static constexpr float countDownSec = 10;
  static constexpr float goalWaitSec = 30;
  static constexpr int startDelaySec = 8;
  static constexpr int resultSlots = 4;
  // The map a practice plays (1-based, `--map N`: a race map, or a battle map for BattleScene); 0: an online
  // match, whose match key chooses. A practice's result is shown but not booked.
  static inline int practiceWorld = 0;

  // The matching time: the setting "match.matching_sec" (tests shorten it), else 60 s.
  static int MatchingLimit();
  // The room a race creates when no open race room is found.
  static rooms_api::RoomSpec CreateRoom();
  // The race map names: the setting "match.race_maps" (comma-separated) when set, else the stage list.
  static void ApplyRaceMapSetting();
  // The match key the master draws ((R + M × 1395 + 1893) >> 8, M the milliseconds since start-up); it
  // becomes Game::oneGameKey and is logged.
  static int32_t NewMatchKey();
  // The overlay and the network manager a match scene plays through; the mode's rooms are made by `creator`.
  static NetworkManager* CreateSession(Game::Mode mode, rooms_api::RoomSpec (*creator)(), PlaySceneUI*& ui);
  // One frame of matching: the master counts the seconds down and publishes them, the others copy them; the
  // seconds and the lone player's exit button show. True when the master fixes the match now (the room
  // holds `startPlayers` or the time ran out).
  static bool RunMatching(NetworkManager& nm, PlaySceneUI& ui, float& matchingSec, int startPlayers);
  // A comma-separated list of map names from a setting replaces `maps` when it names any.
  static void ApplyMapSetting(const char* key, std::vector<std::string>& maps);

  void SetState(StateMethod s) {
    stateMethod = s;
    step = 0;
  }
  bool InState(StateMethod s) const { return stateMethod == s; }
  void StateWait();
  void StateReady();
  void StateRace();
  void StateFinish();
  void StateEnd();

  void SetStartRoomPropertiesOnMaster();
  void SetPlayerWaitingPosition();
  void UpdateResultPlaceOnMaster();
  void ViewFinishCountDown(bool finished);

  // Why the scene cannot play (the map would not build); empty while it can.
  const std::string& error() const { return error_; }

  // Bots that crossed the goal line as this device saw them, in order: (bot id, goal ms). The master
  // places them as it places the players' published goal times.
  struct BotGoal {
    int id;
    int32_t goalMS;
  };
  const std::vector<BotGoal>& botGoals() const { return botGoals_; }

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  std::string error_;
  std::vector<BotGoal> botGoals_;
};

// The match scenes by name ("PlayScene", "GoalScene"), registered from one table.
void RegisterMatchScenes();
