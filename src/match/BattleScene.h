#pragma once
// The battle: up to five players collect coins and knock them out of each other. The master client starts
// the match as soon as three are in the room, which stays open for late joiners during the first half; at
// time-up the master ranks the players by the coins it copied from each one ("Coin" + actor), every device
// takes its final coins from that copy, and the result screen follows. Like the race, all room access goes
// through the scene's NetworkManager and its session.
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/net/RoomSession.h"

class ArrowGold;
class NetworkManager;
class PlaySceneUI;

class BattleScene : public engine::Component {
 public:
  static inline BattleScene* I = nullptr;

  PlaySceneUI* playSceneUI = nullptr;
  NetworkManager* networkManager = nullptr;
  using StateMethod = void (BattleScene::*)();
  StateMethod stateMethod = nullptr;
  int step = 0;
  double networkTimeMemo = 0;
  static constexpr int requirePlayers = 5;
  static constexpr int startPlayers = 3;
  static constexpr int matchingLimitSec = 60;
  float matchingSec = matchingLimitSec;
  static constexpr float countDownSec = 10;
  static constexpr float timeUpGameSec = 90;
  static constexpr float closeRoomSec = 45;
  static constexpr float leaderSec = 30;
  static constexpr int startDelaySec = 8;
  static constexpr int endFrames = 480;
  ArrowGold* arrowGold = nullptr;

  // The battle's length: the setting "match.battle_sec" (tests shorten it, 10 … 90), else 90 s. A shortened
  // battle closes its room and shows the leader at the same share of its length (half, a third).
  static float GameSec();
  static float CloseRoomAt();
  static float LeaderAt();
  static rooms_api::RoomSpec CreateRoom();
  // "Coin" followed by the actor number: the master's copy of that player's coins.
  static std::string CoinKey(int actor);
  // Places by coins, best first, ties to the player earlier in the list: actor numbers, five slots.
  static std::vector<int16_t> RankByCoins(const std::vector<std::pair<int, int>>& actorCoins);

  // The pieces the team battle shares. The coin counts beside the runners read the master's copies in nm's
  // room (nullptr: nothing).
  static void ShowRoomCoins(NetworkManager* nm);
  // The local player's "Coin" follows Game::coin.
  static void PublishOwnCoin(NetworkManager& nm);
  // On the master: the copies "Coin" + actor of every player's "Coin" (those `take` accepts) that differ
  // from the room's, for the caller to write (with anything else that goes with them, in one message).
  static net::Properties CoinCopyChanges(NetworkManager& nm, const std::function<bool(const rooms_api::Player&)>& take);
  // The master's copy of the local player's coins is final: Game::coin and "Coin" follow it.
  static void FixCoinsFromMaster(NetworkManager& nm);
  // Game::limitSec and the time shown for a match of `length` seconds, the big digits in the last ten.
  static void ViewTimeUp(PlaySceneUI& ui, float length);
  // The match's map is known: built, the shared generator moved by key × actor, the ready sequence shown with
  // `readyText` and the match counted; false (with the error panel) when the map will not build.
  static bool EnterMatchMap(NetworkManager& nm, PlaySceneUI& ui, const std::string& readyText, std::string& error);

  void SetState(StateMethod s) {
    stateMethod = s;
    step = 0;
  }
  bool InState(StateMethod s) const { return stateMethod == s; }
  void StateWait();
  void StateReady();
  void StateBattle();
  void StateEnd();

  void SetStartRoomPropertiesOnMaster();
  void SetPlayerWaitingPosition();
  void ViewTimeUpCountDown();
  void UpdateCoinsOfEachRunners();
  void DesideResultPlaceOnMaster();
  // The master takes bots out while players and bots are more than the room's seats (a late joiner came).
  void YieldBotSeatsOnMaster();
  void FixedCoinsInResult();

  const std::string& error() const { return error_; }

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  std::string error_;
};
