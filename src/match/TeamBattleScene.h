#pragma once
// The team battle: up to ten players, split by the master client into red and blue ("Team"), collect coins
// for their side; the master keeps each player's coins ("Coin" + actor) and the team totals ("TeamCoin"),
// and at time-up decides "Result" (1 red, 2 blue, 3 a draw). Late joiners go to the smaller team (or the
// weaker of two equal ones) during the first half.
#include <functional>
#include <string>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/net/RoomSession.h"

namespace engine {
class TextLabel;
}
class ArrowGold;
class NetworkManager;
class PlaySceneUI;

class TeamBattleScene : public engine::Component {
 public:
  static inline TeamBattleScene* I = nullptr;

  // What the game-info record says about team battles (the app fills it from the backend's record).
  struct Info {
    int teamBattleSec = 180;
    int evaluateBP = 0;
    float hpCo = 1, dropCo = 1;
  };
  static inline std::function<Info()> gameInfo;

  PlaySceneUI* playSceneUI = nullptr;
  NetworkManager* networkManager = nullptr;
  using StateMethod = void (TeamBattleScene::*)();
  StateMethod stateMethod = nullptr;
  int step = 0;
  double networkTimeMemo = 0;
  static constexpr int leastPlayers = 2;
  static constexpr int limitPlayers = 10;
  static constexpr float countDownSec = 10;
  static constexpr int startDelaySec = 10;
  static constexpr int endFrames = 600;
  float gamePlaySec = 180;
  int evaluateBP = 0;
  ArrowGold* arrowGold = nullptr;
  // One-line messages ("JOIN RED TEAM") and the team totals, on the game panel.
  engine::TextLabel* labelLog = nullptr;
  engine::TextLabel* labelRedCoin = nullptr;
  engine::TextLabel* labelBlueCoin = nullptr;
  int redCoins = -1, blueCoins = -1;
  static constexpr float kCoinLabelSize = 10, kLeadingCoinLabelSize = 13;

  static rooms_api::RoomSpec CreateRoom();
  // Puts the unassigned actors of `team` (actor -> 0 red/blue/unassigned) into teams: to the smaller team,
  // or with equal counts to red when sRed < sBlue + r (r a shared 0/1 draw per actor). `strength` gives an
  // actor's strength (BP + runner type number). True when anything changed.
  static bool AssignTeams(net::ByteMap& team, const std::function<int(int actor)>& strength,
                          const std::function<int()>& draw01);

  void SetState(StateMethod s) {
    stateMethod = s;
    step = 0;
  }
  bool InState(StateMethod s) const { return stateMethod == s; }
  void StateWait();
  void StateReady();
  void StateBattle();
  void StateEnd();

  void SetPlayerWaitingPosition();
  void SetStartRoomPropertiesOnMaster();
  void GroupingTeamOnMaster();
  bool UpdateTeamPlayer();
  void SetPlayerStartPositionByTeam();
  void ViewTimeUpCountDown();
  void UpdateCoinsOfEachRunners();
  void UpdateTeamCoinCounter();
  void DesideResultTeamOnMaster();
  void DesideGameResultRank();
  void FixedCoinsInResult();
  // The podium by team above the map, `frame` frames into the end: red and blue in two zig-zag columns
  // facing each other, the winners grown.
  void SetPlayerResultPositionByTeam(int frame);
  // A team's i-th podium slot (0 first): two zig-zag columns, red on the left, blue on the right.
  static engine::Vector2 PodiumSlot(int team, int i);
  // A step under each slot taken, its top at the feet of the runner standing there.
  void CreateTeamPodium();
  // Shows `text` on labelLog (in colour c) and clears it after `sec` seconds.
  void ViewLog(const std::string& text, float sec, engine::Color c = engine::Color::White());
  // The local runner's team from "Team" (0 while unknown).
  int LocalTeam() const;

  const std::string& error() const { return error_; }

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  std::string error_;
  double logClearAt_ = -1;  // the frame time at which labelLog empties
  bool captured_ = false;
};
