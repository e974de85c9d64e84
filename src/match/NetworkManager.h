#pragma once
// The match scene's link to the room service: connects to the saved region with the version "122", joins a
// random room of the mode (or has the mode's scene create one), publishes the player's properties, creates
// the local runner as a network object (type and level as instantiation data) and the copies of everyone
// else's, carries the runners' messages and streams, and keeps the play clock on the room's "Sec". Every
// connection failure opens the overlay's error panel.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "frame/Game.h"
#include "platform/net/RoomSession.h"
#include "platform/engine/Object.h"
#include "platform/engine/World.h"

class PlaySceneUI;
class Runner;

class NetworkManager : public engine::Component {
 public:
  static inline NetworkManager* instance = nullptr;
  PlaySceneUI* playSceneUI = nullptr;

  static constexpr const char* kAppVersion = "122";
  static constexpr float kPlaySecMax = 600;
  static constexpr double kStreamRateHz = 20;        // setting "match.stream_rate": races
  static constexpr double kBattleStreamRateHz = 15;  // setting "match.battle_stream_rate"
  static constexpr double kTeamBattleStreamRateHz = 12;  // setting "match.team_battle_stream_rate"
  // Stream records per second per runner in a match of this mode, from the settings.
  static double StreamRateFor(Game::Mode mode);

  // Each match scene says how its rooms are made (size, initial properties), by mode.
  using RoomCreator = std::function<rooms_api::RoomSpec()>;
  static void SetRoomCreator(Game::Mode mode, RoomCreator creator);

  rooms_api::Session* session() const { return session_.get(); }
  bool inRoom() const { return session_ && session_->inRoom(); }
  bool isMaster() const { return session_ && session_->isMasterClient(); }
  // The service's clock; 0 until known.
  double ServerTime() const { return session_ ? session_->ServerTime() : 0; }

  // Room properties of exactly the type the match uses; the fallback for an absent or foreign-typed value.
  int32_t RoomInt32(const std::string& key, int32_t fallback = 0) const;
  int16_t RoomInt16(const std::string& key, int16_t fallback = 0) const;
  std::vector<int16_t> RoomInt16Array(const std::string& key) const;
  void SetRoomProperties(const net::Properties& changes);
  std::vector<rooms_api::Player> players() const;
  int playerCount() const;
  // A player's int32 property (0 when absent or of another type).
  static int32_t PlayerInt32(const rooms_api::Player& p, const std::string& key);
  void SetLocalPlayerProperties(const net::Properties& changes);

  // "Experience", "GoalMS", "Coin" and the player name, as at every connect, join and leave.
  void InitPlayerProp();
  // Sets the play clock from the service's clock and "Sec"; breaks the match above 600 s of play.
  void UpdateNetPlaySec();

  // Why the match broke (empty while it has not).
  const std::string& error() const { return error_; }
  // The error panel's heading: a connection error, or the mode being on break.
  const std::string& errorTitle() const { return errorTitle_; }
  // Why the mode cannot be entered at this minute of the hour (the game-info record's window), or "" when
  // it can; src/app fills it. A closed mode never connects: the error panel says it is on break.
  static inline std::function<std::string(Game::Mode)> modeClosed;
  // Opens the error panel (once) with the reason.
  void Fail(const std::string& why);

  // The network object id of a runner, or 0.
  uint32_t ObjectOf(const Runner* r) const;

  // The master fills the empty seats of `seats` with bots owned by the room (BotFill), drawn from the key,
  // when the setting and the service allow it; the number of bots asked for.
  int FillWithBots(int32_t key, int seats);
  // The bot runners of the match (on every device; driven here while this device is the master).
  std::vector<Runner*> bots() const;
  // The master takes a bot out of the match (its seat goes to a player who came late).
  // (From then on it is no longer among bots(), though its runner stays until the service takes it.)
  void RemoveBot(Runner& bot);

  // Told when the local runner's network object exists (for tests and the autoplay).
  static inline std::function<void(Runner&)> onLocalRunner;
  // Told when this device starts driving a bot (it is master when the bot arrives, or becomes master).
  static inline std::function<void(Runner&)> onBotDriven;

  void Awake() override;
  void Update() override;
  void OnDestroy() override;

 private:
  void Connect();
  void WireEvents();
  void OnJoinedRoom();
  void OnInstantiated(const rooms_api::Object& o, bool mine);
  void OnBotInstantiated(const rooms_api::Object& o);
  // Bots are driven by the master: hands them to this device, or takes them away, as the master moves.
  void DriveBots();
  void DriveBot(Runner& r);
  void OnCall(uint16_t from, uint32_t objectId, const std::string& name, const std::vector<net::Value>& args);
  void RemoveObject(uint32_t id);
  Runner* RunnerOf(uint32_t objectId) const;
  std::string PlayerName(uint16_t actor) const;

  std::unique_ptr<rooms_api::Session> session_;
  int pumpHook_ = 0;
  std::map<uint32_t, engine::Handle<Runner>> runners_;  // by network object id
  std::set<uint32_t> leavingBots_;  // bots this device asked the service to take away
  std::string error_;
  std::string errorTitle_ = "CONNECTION ERROR";
  static inline std::map<Game::Mode, RoomCreator> creators_;
};
