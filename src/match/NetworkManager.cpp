/*
 * Ties one match scene to a room session and turns the session's events into runners in the world.
 * Awake sets up the session, and the Deliver hook then pumps it every frame, so the handlers from
 * WireEvents run there: lobby, random join or room creation, then the local runner. Runners enter
 * the match when the service announces their object, and runners_ maps the object id to the copy;
 * streams, calls and removals look them up through it. Bots take the same path, but whichever
 * device is master drives them. A failure keeps its first reason in error_, which also stops the
 * play clock.
 */
#include "match/NetworkManager.h"

#include <algorithm>

#include "match/BattleScene.h"
#include "match/BotFill.h"
#include "match/NetSync.h"
#include "match/PlayScene.h"
#include "match/PlaySceneUI.h"
#include "persistence/EJSaveData.h"
#include "platform/Analytics.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "progression/SaveData.h"
#include "runner/Runner.h"
#include "runner/RunnerContext.h"
#include "runner/RunnerFrame.h"
#include "runner/RunnerOverlays.h"

namespace World = engine::World;

namespace {
// Used both ways: FillWithBots builds bot paths from it, and OnInstantiated refuses any object
// whose template name does not start with it.
constexpr std::string_view kRunnerTemplatePrefix = "Prefab/Runner/Runner";
constexpr int kLevelMax = 999;
}  // namespace

void NetworkManager::SetRoomCreator(Game::Mode mode, RoomCreator creator) { creators_[mode] = std::move(creator); }

// --- properties ---

int32_t NetworkManager::RoomInt32(const std::string& key, int32_t fallback) const {
  // The fallback also covers being outside a room. With the default fallback a stored 0 and an
  // absent value look the same, which is why UpdateNetPlaySec can take 0 to mean no start yet.
  if (!inRoom()) return fallback;
  const int32_t* v = net::Get<int32_t>(session_->roomProperties(), key);
  return v ? *v : fallback;
}

int16_t NetworkManager::RoomInt16(const std::string& key, int16_t fallback) const {
  if (!inRoom()) return fallback;
  const int16_t* v = net::Get<int16_t>(session_->roomProperties(), key);
  return v ? *v : fallback;
}

std::vector<int16_t> NetworkManager::RoomInt16Array(const std::string& key) const {
  if (!inRoom()) return {};
  const auto* v = net::Get<std::vector<int16_t>>(session_->roomProperties(), key);
  return v ? *v : std::vector<int16_t>{};
}

void NetworkManager::SetRoomProperties(const net::Properties& changes) {
  // Changes made outside a room are dropped, not kept for the next one.
  if (inRoom()) session_->SetRoomProperties(changes);
}

std::vector<rooms_api::Player> NetworkManager::players() const {
  return inRoom() ? session_->players() : std::vector<rooms_api::Player>{};
}

int NetworkManager::playerCount() const { return int(players().size()); }

int32_t NetworkManager::PlayerInt32(const rooms_api::Player& p, const std::string& key) {
  const int32_t* v = net::Get<int32_t>(p.props, key);
  return v ? *v : 0;
}

void NetworkManager::SetLocalPlayerProperties(const net::Properties& changes) {
  if (session_) session_->SetLocalPlayerProperties(changes);
}

void NetworkManager::InitPlayerProp() {
  if (!session_) return;
  // The integer widths matter, because readers ask for an exact type: PlayerInt32 finds
  // "Experience" and "GoalMS" but would give 0 for "Coin", which is an int16_t.
  session_->SetLocalPlayerProperties({{"Experience", int32_t(EJSaveData::GetInt(SaveKey::finish, 0))},
                                      {"GoalMS", int32_t(0)},
                                      {"Coin", int16_t(0)}});
  session_->SetPlayerName(EJSaveData::GetString(SaveKey::name, "NO NAME"));
}

std::string NetworkManager::PlayerName(uint16_t actor) const {
  for (const auto& p : players())
    if (p.actor == actor) return p.name;
  return {};
}

// --- life ---

void NetworkManager::Awake() {
  // Set before the early returns below, so a manager that failed to start can still be reached for
  // its error; OnDestroy clears it again.
  instance = this;
  // A practice plays alone, whatever the hour.
  if (modeClosed && PlayScene::practiceWorld <= 0) {
    if (const std::string why = modeClosed(Game::mode); !why.empty()) {
      // The heading has to be in place before Fail, which brings up the panel. session_ stays null
      // on this path, so the methods here test it before use.
      errorTitle_ = Localization::Get("MenuOnBreak");
      Log::Write("NetworkManager: the mode is closed now");
      Fail(why);
      return;
    }
  }
  if (!rooms_api::makeSession) {
    Fail("no room service in this build");
    return;
  }
  session_ = rooms_api::makeSession();
  session_->SetStreamRate(StreamRateFor(Game::mode));
  // Handlers are wired before Connect, so no event can come in without one.
  WireEvents();
  // The service's events are delivered before the frame's objects move, as every completion is.
  pumpHook_ = World::AddHook(engine::FramePhase::Deliver, [this] {
    if (session_) session_->Service();
  });
  InitPlayerProp();
  Connect();
}

double NetworkManager::StreamRateFor(Game::Mode mode) {
  // A copy starts a jump only when a record with the press arrives: 20 records a second keep a racer within
  // a tile of its owner. In a battle every coin also moves the room's copies, and a team battle has ten
  // players (and a master who writes all their copies), so their runners stream less often to stay under
  // 1 KB/s up per player; 15 a second still keeps a copy within a tile.
  double rate = Settings::GetDouble("match.stream_rate", kStreamRateHz);
  if (mode == Game::Mode::Battle) rate = Settings::GetDouble("match.battle_stream_rate", kBattleStreamRateHz);
  if (mode == Game::Mode::TeamBattle)
    rate = Settings::GetDouble("match.team_battle_stream_rate", kTeamBattleStreamRateHz);
  // Keeps a mistyped setting usable: 0 becomes 1 record a second and 200 becomes 60.
  return std::clamp(rate, 1.0, 60.0);
}

void NetworkManager::Connect() {
  const int region = EJSaveData::GetInt(SaveKey::server, SaveKey::serverDefault);
  Log::Write("NetworkManager: connecting, region " + std::to_string(region));
  if (!session_->ConnectToRegion(region, kAppVersion, EJSaveData::GetString(SaveKey::name, "NO NAME")))
    Log::Warning("NetworkManager: the connection could not start");
}

void NetworkManager::WireEvents() {
  // The handlers capture this manager, so they must not outlive it; OnDestroy empties the events
  // before it lets the session go.
  auto& e = session_->events;
  e.onJoinedLobby = [this] {
    Log::Write("OnJoinedLobby()");
    session_->JoinRandomRoom({{"Mode", int16_t(Game::mode)}});
  };
  e.onJoinRandomFailed = [this](const std::string& why) {
    Log::Write("OnPhotonRandomJoinFailed() " + why);
    auto it = creators_.find(Game::mode);
    if (it == creators_.end()) {
      Log::Error("Game.mode " + std::to_string(int(Game::mode)));
      return;
    }
    // The creator runs only now, after no room was found, so the spec reflects the state at this
    // moment and not at registration.
    session_->CreateRoom(it->second());
  };
  e.onCreateRoomFailed = [this](const std::string& why) { Fail("the room could not be created: " + why); };
  e.onJoinedRoom = [this] { OnJoinedRoom(); };
  e.onConnectFailed = [this](int cause, const std::string& why) {
    Log::Write("OnFailedToConnect " + why);
    Analytics::CustomEvent("ConnectionFail", {{"cause", why}});
    Fail("connection failed: " + why);
  };
  e.onDisconnected = [this](int, const std::string& why) {
    Log::Write("OnDisconnected " + why);
    Fail("disconnected: " + why);
  };
  e.onInstantiated = [this](const rooms_api::Object& o, bool mine) { OnInstantiated(o, mine); };
  e.onDestroyed = [this](const rooms_api::Object& o) { RemoveObject(o.id); };
  e.onPlayerLeft = [this](const rooms_api::Player& p) {
    Log::Write("OnPhotonPlayerDisconnected " + std::to_string(p.actor));
    // The service removes the leaver's objects; a copy whose object is somehow left goes too.
    std::vector<uint32_t> gone;
    // The ids are gathered first because RemoveObject erases from runners_, which would invalidate
    // the iterator of this loop.
    for (const auto& [id, h] : runners_)
      if (Runner* r = h.get(); r && r->PID() == p.actor) gone.push_back(id);
    for (uint32_t id : gone) RemoveObject(id);
  };
  e.onMasterClientSwitched = [this](uint16_t actor) {
    Log::Write("OnMasterClientSwitched " + std::to_string(actor));
    // The new master's number is not needed: DriveBot asks isMaster() itself, so the same call
    // takes the bots over on one device and lets go of them on another.
    DriveBots();
  };
  e.onCall = [this](uint16_t from, uint32_t id, const std::string& name, const std::vector<net::Value>& args) {
    OnCall(from, id, name, args);
  };
  e.onStream = [this](uint16_t from, uint32_t id, const std::vector<net::Value>& values) {
    Runner* r = RunnerOf(id);
    // A bot's records come from whoever is master; the service lets nobody else send them.
    if (!r || r->IsMine() || (!r->IsBot() && r->PID() != from)) return;
    if (NetSync* s = NetSync::Of(*r)) s->Read(values);
  };
  e.onStreamWrite = [this](uint32_t id, std::vector<net::Value>& out) {
    Runner* r = RunnerOf(id);
    if (!r || !r->IsMine()) return false;
    NetSync* s = NetSync::Of(*r);
    return s && s->Write(out);
  };
  e.onRefused = [](const std::string& what) { Log::Warning("NetworkManager: the room service refused " + what); };

  Runner::onlineCreate = [this](const std::string& path, engine::Vector3 p, std::vector<int32_t> data) -> Runner* {
    if (!inRoom()) return nullptr;
    std::vector<net::Value> values;
    // Sent as int32_t because OnInstantiated on the receiving side keeps only values of that type.
    for (int32_t v : data) values.emplace_back(v);
    session_->Instantiate(path, {p.x, p.y, p.z}, std::move(values));
    return nullptr;  // the runner arrives with the service's answer
  };
  Runner::hooks.send = [this](Runner& r, const RunnerMessage& msg) {
    // Only the owning device sends. A copy that replays a received message therefore does not send
    // it out again.
    if (!r.IsMine() || !inRoom()) return;
    uint32_t id = ObjectOf(&r);
    // A runner that is not in runners_ has no id to address, so its message is dropped.
    if (!id) return;
    std::vector<net::Value> args;
    for (int16_t a : msg.args) args.emplace_back(a);
    session_->Call(id, msg.name, args);
  };
  RunnerFrame::streamOn = [](Runner& r) {
    if (NetSync* s = NetSync::Of(r)) s->active = true;
  };
}

void NetworkManager::OnJoinedRoom() {
  Log::Write("OnJoinedRoom()");
  InitPlayerProp();
  // A runner without a saved level goes out as level 0. The clamp on arrival lets 0 through, and
  // FillWithBots counts it as 1.
  const int level = EJSaveData::GetInt(SaveData::RunnerKey(Game::runnerType), 0);
  Runner::Create(Game::runnerType, level, true);
}

void NetworkManager::OnInstantiated(const rooms_api::Object& o, bool mine) {
  // Only runners travel as network objects, one per player and the room's bots; anything else is a foreign
  // build's (or a hostile client's) and is not made here.
  if (o.templateName.rfind(kRunnerTemplatePrefix, 0) != 0 || !World::HasTemplate(o.templateName)) {
    Log::Warning("NetworkManager: ignored network object \"" + o.templateName + "\"");
    return;
  }
  // Objects owned by the room are bots and leave here, before the checks below, which go by the
  // owner's actor number and by a player's data layout.
  if (o.roomOwned()) return OnBotInstantiated(o);
  for (const auto& [id, h] : runners_)
    if (Runner* r = h.get(); r && r->PID() == o.owner) {
      Log::Warning("NetworkManager: actor " + std::to_string(o.owner) + " already has a runner");
      return;
    }
  // Values of other types are skipped, not kept as gaps: int32 2, a string, int32 30 gives {2,
  // 30}. The first is the runner type and the second the level.
  std::vector<int32_t> data;
  for (const auto& v : o.data)
    if (const int32_t* i = std::get_if<int32_t>(&v)) data.push_back(*i);
  if (data.size() < 2 || data[0] < 0 || data[0] >= kRunnerTypeCount) {
    Log::Warning("NetworkManager: runner of actor " + std::to_string(o.owner) + " with bad instantiation data");
    return;
  }
  // A bad type is refused above because it has no runner, but a bad level is only pulled into
  // range: 1500 becomes 999 and -3 becomes 0.
  data[1] = std::clamp(data[1], 0, kLevelMax);
  engine::Object* obj = World::Instantiate(o.templateName);
  Runner* r = obj ? obj->GetComponent<Runner>() : nullptr;
  if (!r) {
    if (obj) World::Destroy(obj);
    return;
  }
  // Owner and ownership are filled in before the runner enters runners_, since the stream and call
  // handlers decide by PID() and IsMine() whether a message is for it.
  r->netView = {int(o.owner), mine, data};
  obj->transform.SetPosition({o.position[0], o.position[1], o.position[2]});
  obj->AddComponent<NetSync>()->r = r;
  runners_[o.id] = r;
  CreateRunnerOverlays(*r, PlayerName(o.owner));
  Log::Write("Instantiated runner of actor " + std::to_string(o.owner) + (mine ? " (mine)" : ""));
  // Told last, when the runner is registered and has its stream and overlays, so a listener may
  // already send messages through it.
  if (mine && onLocalRunner) onLocalRunner(*r);
}

// --- bots ---

int NetworkManager::FillWithBots(int32_t key, int seats) {
  if (!session_ || !isMaster() || !BotFill::Enabled(*session_)) return 0;
  const std::vector<rooms_api::Player> list = players();
  // Counts players, not runners, so someone whose runner has not arrived yet still holds a seat: 8
  // seats and 3 players leave 5.
  const int empty = seats - int(list.size());
  if (empty <= 0) return 0;
  std::vector<int> taken;
  for (const auto& p : list) taken.push_back(BotFill::GridSlot(p.actor));
  // The rivals' runners match the players' own in speed and level.
  float speed = 0;
  int level = 0, n = 0;
  // Bots are left out so that they do not weigh on the average. Levels 10, 0 and 21 count as 10, 1
  // and 21, and 32 / 3 gives bots of level 10 by integer division.
  for (const auto& [pid, r] : Runner::dict)
    if (r && !r->IsBot()) {
      speed += r->ctx.speedMax;
      level += std::max(r->level, 1);
      ++n;
    }
  // No player's runner exists yet: this device's own chosen runner stands for all, and n = 1 keeps
  // the divisions below from dividing by zero.
  if (n == 0) {
    speed = Runner::context()[size_t(Game::runnerType)].speed;
    level = std::max(1, EJSaveData::GetInt(SaveData::RunnerKey(Game::runnerType), 1));
    n = 1;
  }
  std::vector<BotFill::Bot> drawn = BotFill::Draw(key, taken, seats, speed / float(n), level / n);
  if (int(drawn.size()) > empty) drawn.resize(size_t(empty));
  for (const BotFill::Bot& b : drawn) {
    const std::string path = std::string(kRunnerTemplatePrefix) + std::string(RunnerContexts::TypeName(b.type));
    Log::Write("NetworkManager: bot " + b.name + " seat " + std::to_string(b.seat) + " " + path + " LV" +
               std::to_string(b.level) + " reaction " + std::to_string(b.skill.reactionFrames));
    // Only a request. The runner is made in OnBotInstantiated when the service announces the
    // object, here as on the other devices, so the returned number counts bots asked for and not
    // bots present.
    session_->InstantiateRoomObject(path, {128, 80, -2}, BotFill::Data(b));
  }
  return int(drawn.size());
}

std::vector<Runner*> NetworkManager::bots() const {
  std::vector<Runner*> out;
  for (const auto& [id, h] : runners_)
    if (Runner* r = h.get(); r && r->IsBot() && !leavingBots_.count(id)) out.push_back(r);
  return out;
}

void NetworkManager::RemoveBot(Runner& bot) {
  const uint32_t id = ObjectOf(&bot);
  if (!session_ || !isMaster() || !bot.IsBot() || id == 0) return;
  // insert reports false for an id already in the set, so a second call for the same bot asks for
  // nothing.
  if (!leavingBots_.insert(id).second) return;
  Log::Write("NetworkManager: bot " + std::to_string(bot.PID()) + " leaves its seat");
  // The runner itself goes later, when onDestroyed reaches RemoveObject.
  session_->DestroyObject(id);
}

void NetworkManager::OnBotInstantiated(const rooms_api::Object& o) {
  const int32_t key = RoomInt32("Key");
  // The bot is read back from its object's data together with the room's "Key"; data that does not
  // give a bot makes no runner.
  const std::optional<BotFill::Bot> bot = BotFill::FromData(o.data, key);
  if (!bot) {
    Log::Warning("NetworkManager: room object \"" + o.templateName + "\" is no bot");
    return;
  }
  for (const auto& [id, h] : runners_)
    if (Runner* r = h.get(); r && r->PID() == bot->id) {
      Log::Warning("NetworkManager: bot " + std::to_string(bot->id) + " already has a runner");
      return;
    }
  engine::Object* obj = World::Instantiate(o.templateName);
  Runner* r = obj ? obj->GetComponent<Runner>() : nullptr;
  if (!r) {
    if (obj) World::Destroy(obj);
    return;
  }
  // Starts as not mine even on the master; DriveBot below flips it, and that mismatch is what
  // makes it attach a driver.
  r->netView = {bot->id, false, {int32_t(bot->type), int32_t(bot->level)}, true};
  obj->transform.SetPosition({o.position[0], o.position[1], o.position[2]});
  obj->AddComponent<NetSync>()->r = r;
  runners_[o.id] = r;
  CreateRunnerOverlays(*r, bot->name);
  BotMark::Create(*r);
  DriveBot(*r);
  Log::Write("Instantiated bot " + bot->name + " id " + std::to_string(bot->id) + (r->IsMine() ? " (driven here)" : ""));
}

void NetworkManager::DriveBots() {
  for (Runner* r : bots()) DriveBot(*r);
}

void NetworkManager::DriveBot(Runner& r) {
  const bool here = isMaster();
  // Nothing to do when ownership and driver both already match. A new bot on the master has here
  // true and IsMine() false, so it goes on; on another device both are false and there is no
  // driver, so it stops. This also keeps a running driver from being restarted when the event
  // repeats.
  if (here == r.IsMine() && (here == bool(r.padSource))) return;
  r.netView.isMine = here;
  if (!here) {
    r.padSource = nullptr;
    return;
  }
  const int32_t key = RoomInt32("Key");
  const int seat = BotFill::GridSlot(r.PID());
  // Each device that takes a bot over plays it from its own draw of the same skill.
  const uint32_t seed = uint32_t(key) * 2654435761u ^ uint32_t(seat + 1) * 40503u ^ uint32_t(session_->localActor()) * 97u;
  auto driver = std::make_shared<BotFill::Driver>(BotFill::SkillOf(key, seat), seed);
  // A battle's bot goes on from the coins the last master published for it.
  if (Game::IsBattle()) r.botCoins = RoomInt16(BattleScene::CoinKey(r.PID()));
  // The shared pointer keeps one driver, with its state, across copies of this function; clearing
  // padSource drops it.
  r.padSource = [driver](const Runner& self) { return (*driver)(self); };
  Log::Write("NetworkManager: driving bot " + std::to_string(r.PID()));
  if (onBotDriven) onBotDriven(r);
}

void NetworkManager::OnCall(uint16_t from, uint32_t objectId, const std::string& name,
                            const std::vector<net::Value>& args) {
  Runner* r = RunnerOf(objectId);
  // A player's runner listens only to its owner, and the device that owns a runner ignores calls
  // for it.
  if (!r || r->IsMine() || (!r->IsBot() && r->PID() != from)) return;
  RunnerMessage msg{name, {}};
  // Booleans become 1 or 0, so (5, true) arrives as {5, 1}. Any other type drops the whole
  // message, since skipping one argument would shift those after it.
  for (const auto& v : args) {
    if (const int16_t* i = std::get_if<int16_t>(&v)) {
      msg.args.push_back(*i);
    } else if (const bool* b = std::get_if<bool>(&v)) {
      msg.args.push_back(*b ? 1 : 0);
    } else {
      Log::Warning("NetworkManager: " + name + " with an argument of type " + std::to_string(v.index()));
      return;
    }
  }
  r->NetReceive(msg);
}

void NetworkManager::RemoveObject(uint32_t id) {
  auto it = runners_.find(id);
  // An unknown id is normal: a leaver's runner can be removed by onDestroyed and by onPlayerLeft,
  // and whichever comes second finds nothing.
  if (it == runners_.end()) return;
  if (Runner* r = it->second.get()) World::Destroy(r->gameObject());
  runners_.erase(it);
}

Runner* NetworkManager::RunnerOf(uint32_t objectId) const {
  auto it = runners_.find(objectId);
  // Null both for an unknown id and for a runner whose object is already gone, because the map
  // holds handles and not owning pointers.
  return it == runners_.end() ? nullptr : it->second.get();
}

uint32_t NetworkManager::ObjectOf(const Runner* r) const {
  for (const auto& [id, h] : runners_)
    if (h.get() == r) return id;
  return 0;
}

void NetworkManager::Update() { UpdateNetPlaySec(); }

void NetworkManager::UpdateNetPlaySec() {
  if (!inRoom() || !error_.empty()) return;
  const int32_t sec = RoomInt32("Sec");
  if (sec == 0) return;
  // "Sec" is the start on the service's clock: at 1030.5 with "Sec" 1000 the play second is 30.5,
  // and at 997 it is -3, before the start.
  Game::SetPlaySec(float(session_->ServerTime() - double(sec)));
  if (Game::playSec() > kPlaySecMax) {
    Log::Error("playSec Error " + std::to_string(Game::playSec()));
    // Fail comes before leaving, so this reason is the one kept if the disconnect reports its own.
    // With error_ set, the next Update returns at the top and does not repeat this.
    Fail("the play clock broke");
    session_->LeaveRoom();
    session_->Disconnect();
  }
}

void NetworkManager::Fail(const std::string& why) {
  // Later failures often follow from the first, so only the first reason is stored and logged.
  // Without an overlay it can still be read through error().
  if (error_.empty()) {
    error_ = why;
    Log::Warning("NetworkManager: " + why);
  }
  if (playSceneUI) playSceneUI->ViewError();
}

void NetworkManager::OnDestroy() {
  // Another manager may have taken the place already; its pointer must stay.
  if (instance == this) instance = nullptr;
  Runner::onlineCreate = nullptr;
  Runner::WireOfflineSession();
  if (pumpHook_) World::RemoveHook(pumpHook_);
  pumpHook_ = 0;
  if (!session_) return;
  // Emptied before leaving, so that nothing the session reports from here on calls back into a
  // manager being destroyed.
  session_->events = {};
  if (session_->inRoom()) session_->LeaveRoom();
  InitPlayerProp();
  session_->Disconnect();
  // The frame hook is gone, so this is the session's last turn after Disconnect before it is
  // freed.
  session_->Service();
  session_.reset();
}
