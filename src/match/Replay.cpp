/*
 * Records a match and plays it back by standing between the scene and its room session. Record
 * wraps a real session and writes each request, event, state change and clock value to a tape,
 * with pad changes and periodic state hashes beside it. StartPlayback swaps the session factory,
 * so the scene gets a PlaybackSession that answers from the tape, feeds the recorded pads and
 * compares hashes at the same frame phase. Both sides count frames by Service calls. The
 * playback's outcome gathers in gReport, and destroying the session closes it and restores the
 * replaced hooks and the save store.
 */
#include "match/Replay.h"

#include <algorithm>
#include <cctype>
#include <cinttypes>
#include <cmath>
#include <cstdio>
#include <map>

#include "frame/Game.h"
#include "frame/Rand.h"
#include "items/Coin.h"
#include "match/MatchAutoplay.h"
#include "match/NetworkManager.h"
#include "match/PlayScene.h"
#include "match/TeamBattleScene.h"
#include "persistence/EJSaveData.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/engine/World.h"
#include "progression/SaveData.h"
#include "progression/StateHash.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "stage/Map.h"

namespace World = engine::World;

namespace replay {

namespace {

// Settings a match reads while it plays; the map lists are written as the scene resolved them. A
// playback sets these and no others: a file names no server, folder or key.
constexpr const char* kMatchSettings[] = {"match.matching_sec", "match.battle_sec", "match.team_battle_sec",
                                          "match.bot_fill"};
// Kept apart from the settings above because these values are checked as name lists, not as
// numbers.
constexpr const char* kMapSettings[] = {"match.race_maps", "match.battle_maps"};

// Map names load "Maps/<name>": letters, digits and underscores only, comma-separated.
bool PlainMapList(const std::string& list) {
  // An empty list is refused as well as an overlong one. "abc,d_1" passes, while "../abc" fails on
  // its first dot, so a recorded name cannot climb out of the maps folder.
  if (list.empty() || list.size() > 1024) return false;
  for (char c : list)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == ',')) return false;
  return true;
}

// Why a recorded setting may not be applied, or empty.
std::string RefusedSetting(const std::string& key, const std::string& value) {
  // The returned text is a phrase that LoadFile puts after "damaged: ". StartPlayback uses only
  // whether it is empty.
  for (const char* k : kMapSettings)
    if (key == k) return PlainMapList(value) ? "" : "the map list of " + key;
  for (const char* k : kMatchSettings)
    if (key == k) {
      // At most nine digits and no sign: 999999999 still fits a 32-bit int, while "-5" and "1e3"
      // are refused.
      const bool number = !value.empty() && value.size() < 10 &&
                          std::all_of(value.begin(), value.end(), [](char c) { return c >= '0' && c <= '9'; });
      return number ? "" : "the value of " + key;
    }
  // A key in neither list is refused whatever its value, which is what limits a file to the match
  // settings.
  return "the setting " + key;
}

// Recorder and playback both hash through here, so the two values cover the same state. An option
// changed for one side alone would make every comparison fail.
uint64_t HashNow() { return state_hash::HashSimulation({.skipPersistent = true}); }

// The clock a match reads is taken in ticks of 1/960 s: sixteen to a frame, so a practice's frame clock is
// kept exactly and a frame's step is a byte of the file; the play clock needs no finer.
int64_t ToTicks(double seconds) { return int64_t(std::llround(seconds * kTicksPerSecond)); }
double FromTicks(int64_t ticks) { return double(ticks) / kTicksPerSecond; }

// The playback's pad driver unpacks these same bits, so both places must change together. Right
// and jump held give 2 + 4 = 6.
uint8_t PadBits(const RunnerFrame::PadsHeld& h) {
  return uint8_t((h.left ? 1 : 0) | (h.right ? 2 : 0) | (h.jump ? 4 : 0) | (h.attack ? 8 : 0));
}

std::string Join(const std::vector<std::string>& names) {
  std::string out;
  for (const auto& n : names) out += (out.empty() ? "" : ",") + n;
  return out;
}

// Taken when the recording session is built. The seeds must be read before the match draws from
// them, since playback restores them at the same point and every later draw depends on it.
Header StartingHeader() {
  Header h;
  h.gameVersion = NetworkManager::kAppVersion;
  h.scene = MatchAutoplay::SceneName();
  h.runnerType = uint8_t(Game::runnerType);
  h.practiceWorld = PlayScene::practiceWorld;
  h.randSeed = Rand::sThis.seed;
  h.engineRandSeed = Items::engineRand.seed;
  // A setting with no value is left out of the file. match.bot_fill is skipped in this loop
  // because it is written below in any case, as "1" or "0".
  for (const char* key : kMatchSettings)
    if (std::string v = Settings::GetString(key, ""); !v.empty() && std::string_view(key) != "match.bot_fill")
      h.settings.emplace_back(key, v);
  // Whether the master asks for bots is the playing device's own setting unless the file says how it was.
  h.settings.emplace_back("match.bot_fill", Settings::GetBool("match.bot_fill", true) ? "1" : "0");
  h.settings.emplace_back("match.race_maps", Join(Map::raceMaps));
  h.settings.emplace_back("match.battle_maps", Join(Map::battleMaps));
  // The hook may be unset, and a default Info is then recorded.
  const TeamBattleScene::Info info = TeamBattleScene::gameInfo ? TeamBattleScene::gameInfo() : TeamBattleScene::Info{};
  h.teamBattleSec = info.teamBattleSec;
  h.evaluateBP = info.evaluateBP;
  h.hpCo = info.hpCo;
  h.dropCo = info.dropCo;
  h.playerName = EJSaveData::GetString(SaveKey::name, "NO NAME");
  return h;
}

// Takes a full copy of the visible state, so that Compare can find what changed between two
// moments even when no event announced it.
Mirror Read(const rooms_api::Session& s) {
  Mirror m;
  m.connected = s.connected();
  m.inRoom = s.inRoom();
  m.inLobby = s.inLobby();
  m.open = s.roomOpen();
  m.master = s.isMasterClient();
  m.synced = s.clockSynced();
  m.roomObjects = s.roomObjectsAllowed();
  m.actor = s.localActor();
  m.room = s.roomProperties();
  m.players = s.players();
  return m;
}

// --- recording ---

class RecordingSession : public rooms_api::Session {
 public:
  RecordingSession(std::unique_ptr<rooms_api::Session> inner, std::function<void(Recording&&)> sink)
      : inner_(std::move(inner)), sink_(std::move(sink)) {
    // The header and the first mirror are taken before any event can arrive. The mirror is the
    // base of the first diff.
    rec_.header = StartingHeader();
    mirror_ = Read(*inner_);
    Forward();
    RunnerFrame::padsRead = [this](const Runner& r, const RunnerFrame::PadsHeld& h) {
      const uint8_t bits = PadBits(h);
      // Only changes are stored. Right held from frame 10 with jump added at 41 gives (10, 2) and
      // (41, 6), and nothing for the frames between.
      if (rec_.pads.empty() || rec_.pads.back().second != bits) {
        // A second read within one frame replaces that frame's entry, so the list has at most one
        // pair per frame and its frame numbers rise.
        if (!rec_.pads.empty() && rec_.pads.back().first == frame_)
          rec_.pads.back().second = bits;
        else
          rec_.pads.emplace_back(frame_, bits);
      }
    };
    // After every whole frame: the last one's hash is the final state (the session ends in the middle of
    // a scene change, when half the objects are gone).
    hashHook_ = World::AddHook(engine::FramePhase::Render, [this] {
      // Skips renders before the first Service call and repeated renders of one frame, so each
      // frame is hashed once.
      if (frame_ <= 0 || frame_ == lastHashed_) return;
      lastHashed_ = frame_;
      // Overwritten every frame, while the list below keeps one hash per interval. It stays empty
      // if the session ends before a frame was rendered.
      rec_.finalHash = HashNow();
      if (frame_ % kHashEveryFrames == 0) rec_.hashes.emplace_back(frame_, *rec_.finalHash);
    });
  }

  ~RecordingSession() override {
    // The hooks and the inner session's handlers hold this object's address, so they are removed
    // before the totals are filled in and the members go away. The sink then receives the
    // recording by move.
    World::RemoveHook(hashHook_);
    RunnerFrame::padsRead = nullptr;
    inner_->events = {};
    rec_.frames = frame_;
    rec_.place = Game::resultRank;
    rec_.playFrames = Game::playFrame();
    if (sink_) sink_(std::move(rec_));
  }

  bool ConnectToRegion(int region, const std::string& appVersion, const std::string& playerName) override {
    const bool ok = inner_->ConnectToRegion(region, appVersion, playerName);
    // The entry is written after the inner call, so its diff holds what the call changed. The
    // result is stored too, because playback has to return the same one.
    Requested(Request::Connect).flag = ok;
    return ok;
  }
  void Disconnect() override { inner_->Disconnect(), Requested(Request::Disconnect); }
  void Service() override {
    // One call writes a Frame entry, then the entries of whatever the inner session delivers, then
    // a ServiceEnd whose diff holds changes no event carried. The clock is read first so that
    // handlers run by this call already see the new time.
    ++frame_;
    clockTicks_ = ToTicks(inner_->ServerTime());
    clockKnown_ = true;
    Entry e;
    e.kind = Entry::Kind::Frame;
    e.clockTicks = clockTicks_;
    rec_.tape.push_back(std::move(e));
    inner_->Service();
    Entry end;
    end.kind = Entry::Kind::ServiceEnd;
    end.diff = Changes();
    rec_.tape.push_back(std::move(end));
  }

  // The state getters answer from the mirror, not from the inner session. The scene therefore
  // learns of a change only once a tape entry holds it, which is the same point at which playback
  // will show it.
  bool connected() const override { return mirror_.connected; }
  bool inRoom() const override { return mirror_.inRoom; }
  bool inLobby() const override { return mirror_.inLobby; }
  // Here and in the requests below, the comma runs the inner call before Requested takes the diff.
  // The arguments are not stored: playback matches the kind of request and applies the change it
  // made.
  void JoinLobby() override { inner_->JoinLobby(), Requested(Request::JoinLobby); }
  void JoinRandomRoom(const net::Properties& expected) override {
    inner_->JoinRandomRoom(expected), Requested(Request::JoinRandom);
  }
  void CreateRoom(const rooms_api::RoomSpec& room) override { inner_->CreateRoom(room), Requested(Request::CreateRoom); }
  void LeaveRoom() override { inner_->LeaveRoom(), Requested(Request::LeaveRoom); }

  const net::Properties& roomProperties() const override { return mirror_.room; }
  void SetRoomProperties(const net::Properties& changes) override {
    inner_->SetRoomProperties(changes), Requested(Request::SetRoomProps);
  }
  bool roomOpen() const override { return mirror_.open; }
  void SetRoomOpen(bool open) override { inner_->SetRoomOpen(open), Requested(Request::SetRoomOpen); }
  uint16_t localActor() const override { return mirror_.actor; }
  bool isMasterClient() const override { return mirror_.master; }
  std::vector<rooms_api::Player> players() const override { return mirror_.players; }
  void SetLocalPlayerProperties(const net::Properties& changes) override {
    inner_->SetLocalPlayerProperties(changes), Requested(Request::SetPlayerProps);
  }
  void SetPlayerName(const std::string& name) override { inner_->SetPlayerName(name), Requested(Request::SetName); }
  void Instantiate(const std::string& templateName, std::array<float, 3> position,
                   std::vector<net::Value> data) override {
    inner_->Instantiate(templateName, position, std::move(data)), Requested(Request::Instantiate);
  }
  bool roomObjectsAllowed() const override { return mirror_.roomObjects; }
  void InstantiateRoomObject(const std::string& templateName, std::array<float, 3> position,
                             std::vector<net::Value> data) override {
    inner_->InstantiateRoomObject(templateName, position, std::move(data)), Requested(Request::InstantiateRoomObject);
  }
  void DestroyObject(uint32_t objectId) override { inner_->DestroyObject(objectId), Requested(Request::DestroyObject); }
  void Call(uint32_t objectId, const std::string& name, const std::vector<net::Value>& args) override {
    inner_->Call(objectId, name, args), Requested(Request::Call);
  }
  void SetStreamRate(double hz) override { inner_->SetStreamRate(hz), Requested(Request::SetStreamRate); }

  // One clock a frame: every reader in the frame sees the value its Service() call saw.
  double ServerTime() const override {
    // Reached only when the clock is read before the first Service call. That value gets its own
    // Clock entry, and the flag then keeps later reads from adding more.
    if (!clockKnown_) {
      clockTicks_ = ToTicks(inner_->ServerTime());
      clockKnown_ = true;
      Entry e;
      e.kind = Entry::Kind::Clock;
      e.clockTicks = clockTicks_;
      rec_.tape.push_back(std::move(e));
    }
    return FromTicks(clockTicks_);
  }
  bool clockSynced() const override { return mirror_.synced; }
  // Passed straight through and not taped; playback reports empty traffic.
  rooms_api::Traffic traffic() const override { return inner_->traffic(); }

 private:
  Diff Changes() {
    // Moving the mirror forward with each diff puts every change in exactly one entry. Comparing
    // without moving it would repeat the change in the next entry.
    Mirror now = Read(*inner_);
    Diff d = Compare(mirror_, now);
    mirror_ = std::move(now);
    return d;
  }
  // The returned reference points into the tape vector and is good only until the next entry is
  // added, so a caller fills it at once.
  Entry& Requested(Request r) {
    Entry e;
    e.kind = Entry::Kind::Request;
    e.what = uint8_t(r);
    e.diff = Changes();
    rec_.tape.push_back(std::move(e));
    return rec_.tape.back();
  }
  // Callers must fill in the returned entry before they run the scene's handler: a handler may
  // make requests, and those grow the tape and can move its entries.
  Entry& Delivered(Event ev) {
    Entry e;
    e.kind = Entry::Kind::Event;
    e.what = uint8_t(ev);
    e.diff = Changes();
    rec_.tape.push_back(std::move(e));
    return rec_.tape.back();
  }

  // The inner session's events are written down, then passed to the scene's handlers.
  void Forward() {
    // Each lambda looks up the scene's handler when the event arrives, so handlers set or replaced
    // after construction are still found. An event without a handler is taped all the same.
    auto& in = inner_->events;
    in.onJoinedLobby = [this] {
      Delivered(Event::JoinedLobby);
      if (events.onJoinedLobby) events.onJoinedLobby();
    };
    in.onJoinRandomFailed = [this](const std::string& why) {
      Delivered(Event::JoinRandomFailed).text = why;
      if (events.onJoinRandomFailed) events.onJoinRandomFailed(why);
    };
    in.onCreateRoomFailed = [this](const std::string& why) {
      Delivered(Event::CreateRoomFailed).text = why;
      if (events.onCreateRoomFailed) events.onCreateRoomFailed(why);
    };
    in.onJoinedRoom = [this] {
      Delivered(Event::JoinedRoom);
      if (events.onJoinedRoom) events.onJoinedRoom();
    };
    in.onConnectFailed = [this](int cause, const std::string& why) {
      Entry& e = Delivered(Event::ConnectFailed);
      e.cause = cause;
      e.text = why;
      if (events.onConnectFailed) events.onConnectFailed(cause, why);
    };
    in.onDisconnected = [this](int cause, const std::string& why) {
      Entry& e = Delivered(Event::Disconnected);
      e.cause = cause;
      e.text = why;
      if (events.onDisconnected) events.onDisconnected(cause, why);
    };
    in.onPlayerEntered = [this](const rooms_api::Player& p) {
      Delivered(Event::PlayerEntered).player = p;
      if (events.onPlayerEntered) events.onPlayerEntered(p);
    };
    in.onPlayerLeft = [this](const rooms_api::Player& p) {
      Delivered(Event::PlayerLeft).player = p;
      if (events.onPlayerLeft) events.onPlayerLeft(p);
    };
    in.onMasterClientSwitched = [this](uint16_t actor) {
      Delivered(Event::MasterSwitched).from = actor;
      if (events.onMasterClientSwitched) events.onMasterClientSwitched(actor);
    };
    in.onInstantiated = [this](const rooms_api::Object& o, bool mine) {
      Entry& e = Delivered(Event::Instantiated);
      e.object = o;
      e.flag = mine;
      if (events.onInstantiated) events.onInstantiated(o, mine);
    };
    in.onDestroyed = [this](const rooms_api::Object& o) {
      Delivered(Event::Destroyed).object = o;
      if (events.onDestroyed) events.onDestroyed(o);
    };
    in.onCall = [this](uint16_t from, uint32_t id, const std::string& name, const std::vector<net::Value>& args) {
      Entry& e = Delivered(Event::Call);
      e.from = from;
      e.objectId = id;
      e.text = name;
      e.values = args;
      if (events.onCall) events.onCall(from, id, name, args);
    };
    in.onStream = [this](uint16_t from, uint32_t id, const std::vector<net::Value>& values) {
      Entry& e = Delivered(Event::Stream);
      e.from = from;
      e.objectId = id;
      e.values = values;
      if (events.onStream) events.onStream(from, id, values);
    };
    in.onStreamWrite = [this](uint32_t id, std::vector<net::Value>& out) {
      // Whether a record was written is known only after the handler has run, and the handler may
      // add entries of its own. The position is kept for that reason, since a reference could
      // dangle.
      const size_t at = rec_.tape.size();
      Delivered(Event::StreamWrite).objectId = id;
      const bool wrote = events.onStreamWrite && events.onStreamWrite(id, out);
      // Only the answer is taped, not the values: playback has its own runner write them again and
      // compares the answer.
      rec_.tape[at].flag = wrote;
      return wrote;
    };
    in.onRefused = [this](const std::string& what) {
      Delivered(Event::Refused).text = what;
      if (events.onRefused) events.onRefused(what);
    };
  }

  std::unique_ptr<rooms_api::Session> inner_;
  std::function<void(Recording&&)> sink_;
  // Mutable, like the clock fields, because the const ServerTime may have to add a Clock entry.
  mutable Recording rec_;
  Mirror mirror_;
  int32_t frame_ = 0, lastHashed_ = 0;
  mutable int64_t clockTicks_ = 0;
  mutable bool clockKnown_ = false;
  int hashHook_ = 0;
};

// --- playback ---

Report gReport;
// True from StartPlayback until the playback session is destroyed. While it is set, the saved
// hooks below hold the game's own values and must not be overwritten.
bool gPlaying = false;
std::function<std::unique_ptr<rooms_api::Session>()> gSessionBefore;
// Optional, so that an empty save store that was captured differs from none captured.
std::optional<std::vector<std::pair<std::string, std::string>>> gSaveBefore;
std::function<TeamBattleScene::Info()> gGameInfoBefore;
std::function<std::string(Game::Mode)> gModeClosedBefore;

void NoteDivergence(int32_t frame, const std::string& what) {
  // Keeps the first departure only, since later ones may be mere consequences of it.
  if (!gReport.divergence.empty()) return;
  gReport.divergence = what;
  gReport.divergenceFrame = frame;
  Log::Warning("replay: " + what);
}

class PlaybackSession : public rooms_api::Session {
 public:
  explicit PlaybackSession(std::shared_ptr<const Recording> rec) : rec_(std::move(rec)) {
    // The generators as they stood when the recorded session began.
    Rand::sThis.seed = rec_->header.randSeed;
    Items::engineRand.seed = rec_->header.engineRandSeed;
    // Indexed by frame so that a check can look up its own frame and pass over one for which
    // nothing was recorded.
    for (const auto& [f, h] : rec_->hashes) hashes_[f] = h;
    gReport = {};
    gReport.started = true;
    gReport.recordedFrames = rec_->frames;
    // Takes every change due up to the current frame and holds the last bits between changes. With
    // (10, 2) and (41, 6), frame 25 still reads right alone and frame 41 reads right and jump.
    // Nothing is held before the first pair.
    RunnerFrame::padDriver = [this](const Runner&) {
      while (pad_ < rec_->pads.size() && rec_->pads[pad_].first <= frame_) bits_ = rec_->pads[pad_++].second;
      RunnerFrame::PadsHeld h;
      h.left = bits_ & 1;
      h.right = bits_ & 2;
      h.jump = bits_ & 4;
      h.attack = bits_ & 8;
      return h;
    };
    hashHook_ = World::AddHook(engine::FramePhase::Render, [this] { CheckSecond(); });
  }

  ~PlaybackSession() override {
    World::RemoveHook(hashHook_);
    RunnerFrame::padDriver = nullptr;
    // Compares the last rendered frame of this play with the last one of the recording. A
    // recording without a final hash skips the check.
    if (rec_->finalHash) {
      gReport.finalChecked = true;
      gReport.finalEqual = lastHash_ && *lastHash_ == *rec_->finalHash;
      // An earlier mismatch keeps its place in the report, because the first bad frame tells more
      // than the last.
      if (!gReport.finalEqual && gReport.firstBadFrame < 0) {
        gReport.firstBadFrame = lastHashFrame_;
        gReport.expected = *rec_->finalHash;
        gReport.got = lastHash_.value_or(0);
        gReport.firstBadState = lastState_;
      }
    }
    gReport.frames = frame_;
    gReport.ended = true;
    // A match watched again is booked nowhere: the result screen treats it as a practice.
    Game::oneGameKey = 0;
    // Comes last because it logs the summary and hands out the report, which must be complete by
    // then.
    Finished();
  }

  bool ConnectToRegion(int, const std::string&, const std::string&) override {
    const Entry* e = Take(Request::Connect);
    // When the tape has no connect request at this point, the departure is noted and the play goes
    // on as if connected.
    return e ? e->flag : true;
  }
  void Disconnect() override { Take(Request::Disconnect); }
  void Service() override {
    // Whatever the last frame left unasked is applied, so the reported state stays the recorded one.
    while (pos_ < tape().size() && tape()[pos_].kind != Entry::Kind::Frame) Skip(tape()[pos_++]);
    if (pos_ >= tape().size()) {
      // A recording cut short (the game ended in the middle of the match): the scene is told the connection
      // ended there, and shows its error panel.
      if (!tapeEnded_) {
        // Set so that the scene is told once. The mirror is cleared before the handler runs, so
        // the handler already reads a closed connection. Later calls return without moving the
        // frame, and no more hashes are taken.
        tapeEnded_ = true;
        Log::Write("replay: the recording ends at frame " + std::to_string(frame_));
        mirror_ = {};
        if (events.onDisconnected) events.onDisconnected(0, "the recording ends here");
      }
      return;
    }
    clockTicks_ = tape()[pos_++].clockTicks;
    // From here on the clock comes from Frame entries, and ServerTime no longer looks for a Clock
    // entry.
    clockTaken_ = true;
    ++frame_;
    while (pos_ < tape().size()) {
      const Entry& e = tape()[pos_];
      // The next Frame is left in place for the next call. This ends the loop when the recording
      // has no ServiceEnd for this frame.
      if (e.kind == Entry::Kind::Frame) break;
      // Moves on before the dispatch, because a handler's requests go through Take, which expects
      // the tape to stand just after the event.
      ++pos_;
      if (e.kind == Entry::Kind::ServiceEnd) {
        Apply(mirror_, e.diff);
        break;
      }
      if (e.kind == Entry::Kind::Event) {
        // State first, then the handler, as in the recording: a handler for a joined room must
        // already read inRoom as true.
        Apply(mirror_, e.diff);
        Dispatch(e);
      } else {
        // A request met here is one that the recorded handlers made and the replayed ones did not.
        Skip(e);
      }
    }
  }

  bool connected() const override { return mirror_.connected; }
  bool inRoom() const override { return mirror_.inRoom; }
  bool inLobby() const override { return mirror_.inLobby; }
  void JoinLobby() override { Take(Request::JoinLobby); }
  void JoinRandomRoom(const net::Properties&) override { Take(Request::JoinRandom); }
  void CreateRoom(const rooms_api::RoomSpec&) override { Take(Request::CreateRoom); }
  void LeaveRoom() override { Take(Request::LeaveRoom); }
  const net::Properties& roomProperties() const override { return mirror_.room; }
  void SetRoomProperties(const net::Properties&) override { Take(Request::SetRoomProps); }
  bool roomOpen() const override { return mirror_.open; }
  void SetRoomOpen(bool) override { Take(Request::SetRoomOpen); }
  uint16_t localActor() const override { return mirror_.actor; }
  bool isMasterClient() const override { return mirror_.master; }
  std::vector<rooms_api::Player> players() const override { return mirror_.players; }
  void SetLocalPlayerProperties(const net::Properties&) override { Take(Request::SetPlayerProps); }
  void SetPlayerName(const std::string&) override { Take(Request::SetName); }
  void Instantiate(const std::string&, std::array<float, 3>, std::vector<net::Value>) override {
    Take(Request::Instantiate);
  }
  bool roomObjectsAllowed() const override { return mirror_.roomObjects; }
  void InstantiateRoomObject(const std::string&, std::array<float, 3>, std::vector<net::Value>) override {
    Take(Request::InstantiateRoomObject);
  }
  void DestroyObject(uint32_t) override { Take(Request::DestroyObject); }
  void Call(uint32_t, const std::string&, const std::vector<net::Value>&) override { Take(Request::Call); }
  void SetStreamRate(double) override { Take(Request::SetStreamRate); }
  double ServerTime() const override {
    // Only the first read before any Service call may use up a Clock entry. If the tape has none
    // here, the clock stays at its present value, which is zero at the start.
    if (!clockTaken_) {
      clockTaken_ = true;
      if (pos_ < tape().size() && tape()[pos_].kind == Entry::Kind::Clock) clockTicks_ = tape()[pos_++].clockTicks;
    }
    return FromTicks(clockTicks_);
  }
  bool clockSynced() const override { return mirror_.synced; }
  rooms_api::Traffic traffic() const override { return {}; }

 private:
  const std::vector<Entry>& tape() const { return rec_->tape; }

  const Entry* Take(Request r) {
    // Matches the kind of request only, so a call with other arguments still passes here and shows
    // up, if it matters, in the hashes. The recorded diff then stands in for what the service did.
    if (pos_ < tape().size() && tape()[pos_].kind == Entry::Kind::Request && tape()[pos_].what == uint8_t(r)) {
      const Entry& e = tape()[pos_++];
      Apply(mirror_, e.diff);
      return &e;
    }
    std::string there = pos_ >= tape().size() ? "its end"
                        : tape()[pos_].kind == Entry::Kind::Request
                            ? std::string("the request ") + NameOf(Request(tape()[pos_].what))
                            : "no request";
    // The tape position does not move on a mismatch. If the recording next has LeaveRoom and the
    // play sets its name, the departure is noted and LeaveRoom can still be matched by a later
    // call.
    NoteDivergence(frame_, "frame " + std::to_string(frame_) + ": the play made the request " + NameOf(r) +
                               " where the recording has " + there);
    return nullptr;
  }

  void Skip(const Entry& e) {
    // The change is applied even though the play did not ask for it, so the mirrored state stays
    // that of the recording.
    Apply(mirror_, e.diff);
    if (e.kind == Entry::Kind::Request)
      NoteDivergence(frame_, "frame " + std::to_string(frame_) + ": the recording has the request " +
                                 NameOf(Request(e.what)) + ", which the play did not make");
    if (e.kind == Entry::Kind::Clock) clockTicks_ = e.clockTicks;
  }

  void Dispatch(const Entry& e) {
    auto& ev = events;
    // Passes the taped arguments on unchanged. A handler that is not set is passed over, as it was
    // while recording.
    switch (Event(e.what)) {
      case Event::JoinedLobby:
        if (ev.onJoinedLobby) ev.onJoinedLobby();
        break;
      case Event::JoinRandomFailed:
        if (ev.onJoinRandomFailed) ev.onJoinRandomFailed(e.text);
        break;
      case Event::CreateRoomFailed:
        if (ev.onCreateRoomFailed) ev.onCreateRoomFailed(e.text);
        break;
      case Event::JoinedRoom:
        if (ev.onJoinedRoom) ev.onJoinedRoom();
        break;
      case Event::ConnectFailed:
        if (ev.onConnectFailed) ev.onConnectFailed(e.cause, e.text);
        break;
      case Event::Disconnected:
        if (ev.onDisconnected) ev.onDisconnected(e.cause, e.text);
        break;
      case Event::PlayerEntered:
        if (ev.onPlayerEntered) ev.onPlayerEntered(e.player);
        break;
      case Event::PlayerLeft:
        if (ev.onPlayerLeft) ev.onPlayerLeft(e.player);
        break;
      case Event::MasterSwitched:
        if (ev.onMasterClientSwitched) ev.onMasterClientSwitched(e.from);
        break;
      case Event::Instantiated:
        if (ev.onInstantiated) ev.onInstantiated(e.object, e.flag);
        break;
      case Event::Destroyed:
        if (ev.onDestroyed) ev.onDestroyed(e.object);
        break;
      case Event::Call:
        if (ev.onCall) ev.onCall(e.from, e.objectId, e.text, e.values);
        break;
      case Event::Stream:
        if (ev.onStream) ev.onStream(e.from, e.objectId, e.values);
        break;
      case Event::StreamWrite: {
        // The owner's record is made again (making it has effects: a due jump sound is taken) and dropped.
        std::vector<net::Value> out;
        const bool wrote = ev.onStreamWrite && ev.onStreamWrite(e.objectId, out);
        // Only whether a record was written is compared here. A difference in its values would
        // have to show in the state hashes.
        if (wrote != e.flag)
          NoteDivergence(frame_, "frame " + std::to_string(frame_) + ": the own runner's stream " +
                                     (wrote ? "wrote" : "did not write") + " a record, unlike the recording");
        break;
      }
      case Event::Refused:
        if (ev.onRefused) ev.onRefused(e.text);
        break;
      case Event::Count: break;
    }
  }

  void CheckSecond() {
    // The same guards as the recorder's hook, so both sides hash a frame once and at the same
    // phase.
    if (frame_ <= 0 || frame_ == lastChecked_) return;
    lastChecked_ = frame_;
    const uint64_t now = HashNow();
    lastState_ = state_hash::DescribeSimulation();  // in words, for the final check
    // Kept for every frame, because the session cannot know which one will be its last.
    lastHash_ = now;
    lastHashFrame_ = frame_;
    if (frame_ % kHashEveryFrames != 0) return;
    auto it = hashes_.find(frame_);
    if (it == hashes_.end()) return;
    // Counts every comparison made, equal or not.
    ++gReport.hashesChecked;
    gReport.frames = frame_;
    // The first mismatch alone is described; once the state has drifted, later hashes are likely
    // to differ too.
    if (now == it->second || gReport.firstBadFrame >= 0) return;
    gReport.firstBadFrame = frame_;
    gReport.expected = it->second;
    gReport.got = now;
    gReport.firstBadState = state_hash::DescribeSimulation();
  }

  void Finished();

  std::shared_ptr<const Recording> rec_;
  std::map<int32_t, uint64_t> hashes_;
  Mirror mirror_;
  mutable size_t pos_ = 0;
  size_t pad_ = 0;
  uint8_t bits_ = 0;
  int32_t frame_ = 0, lastChecked_ = 0;
  mutable int64_t clockTicks_ = 0;
  mutable bool clockTaken_ = false;
  bool tapeEnded_ = false;
  int hashHook_ = 0;
  std::optional<uint64_t> lastHash_;
  int32_t lastHashFrame_ = -1;
  std::string lastState_;
};

void PlaybackSession::Finished() {
  gPlaying = false;
  resultWatched = true;
  // A moved-from function has an unspecified value, so it is set to null afterwards. The two hooks
  // below are handled the same way.
  rooms_api::makeSession = std::move(gSessionBefore);
  gSessionBefore = nullptr;
  // Whatever the watched match changed in the save store in memory is put back.
  if (gSaveBefore) {
    // The store is cleared first so that keys the watched match added disappear, and not only the
    // changed ones revert.
    EJSaveData::Clear();
    for (const auto& [k, v] : *gSaveBefore) EJSaveData::SetString(k, v);
    gSaveBefore.reset();
  }
  TeamBattleScene::gameInfo = std::move(gGameInfoBefore);
  gGameInfoBefore = nullptr;
  NetworkManager::modeClosed = std::move(gModeClosedBefore);
  gModeClosedBefore = nullptr;
  Log::Write(gReport.Summary());
  // Called after everything is restored, so the callback sees the game's own hooks and save data.
  if (onPlaybackEnded) onPlaybackEnded(gReport);
}

}  // namespace

std::unique_ptr<rooms_api::Session> Record(std::unique_ptr<rooms_api::Session> inner,
                                           std::function<void(Recording&&)> sink) {
  // A null session is passed back unwrapped, since the recorder reads its state at once. The
  // header is captured during this call, so it belongs before the match starts drawing random
  // numbers.
  if (!inner) return inner;
  return std::make_unique<RecordingSession>(std::move(inner), std::move(sink));
}

std::string Report::Summary() const {
  char buf[512];
  if (!started) return "replay: nothing played";
  // The cases go from the strongest finding to the weakest: a differing state, then a request out
  // of step, then a playback still running, then a finished one.
  if (firstBadFrame >= 0) {
    std::snprintf(buf, sizeof buf,
                  "replay: differs at second %d (frame %d): hash %016" PRIx64 ", recorded %016" PRIx64
                  "; %d earlier seconds equal; state there: %s",
                  firstBadFrame / kHashEveryFrames, firstBadFrame, got, expected,
                  std::max(0, hashesChecked - 1), firstBadState.c_str());
    // The buffer cuts a long state description at its end. The departure is added to the string
    // afterwards, so it is kept whole.
    std::string s = buf;
    if (!divergence.empty()) s += "; first departure: " + divergence;
    return s;
  }
  if (!divergence.empty()) return "replay: departs from the recording: " + divergence;
  if (!ended) {
    std::snprintf(buf, sizeof buf, "replay: %d hashes equal so far, frame %d of %d", hashesChecked, frames,
                  recordedFrames);
    return buf;
  }
  // The same count stands on both sides of "of" because a differing interval hash has already
  // returned above.
  std::snprintf(buf, sizeof buf, "replay: %d of %d hashes equal%s over %d of %d frames", hashesChecked,
                hashesChecked, finalChecked ? " and the final state" : "", frames, recordedFrames);
  return buf;
}

Limits LimitsFromSettings() {
  Limits l;
  // Clamped while still signed: a setting of -1 becomes 1024, whereas converting it first would
  // give a huge limit. The ceilings are 1 GiB for the file and 2 GiB for the unpacked body.
  l.maxFileBytes = size_t(std::clamp<int64_t>(Settings::GetInt("replay.max_file_bytes", int64_t(l.maxFileBytes)),
                                              1024, int64_t(1) << 30));
  l.maxBodyBytes = size_t(std::clamp<int64_t>(Settings::GetInt("replay.max_body_bytes", int64_t(l.maxBodyBytes)),
                                              1024, int64_t(1) << 31));
  return l;
}

Loaded LoadFile(const std::filesystem::path& path) {
  std::error_code ec;
  const Limits limits = LimitsFromSettings();
  const auto size = std::filesystem::file_size(path, ec);
  if (ec) return {nullptr, "cannot read " + path.string() + ": " + ec.message()};
  // Checked before the file is read, so an oversized one is never loaded into memory.
  if (size > limits.maxFileBytes)
    return {nullptr, path.string() + ": too large: " + std::to_string(size) + " bytes"};
  std::optional<std::string> bytes = Files::ReadAll(path);
  if (!bytes) return {nullptr, "cannot read " + path.string()};
  Decoded d = Decode(reinterpret_cast<const uint8_t*>(bytes->data()), bytes->size(), limits);
  if (!d.recording) return {nullptr, path.string() + ": " + d.error};
  const Header& h = d.recording->header;
  if (h.scene != "PlayScene" && h.scene != "BattleScene" && h.scene != "TeamBattleScene")
    return {nullptr, path.string() + ": damaged: no match scene \"" + h.scene + "\""};
  // StartPlayback casts this byte to the enum unchecked, so the range has to be tested here.
  if (h.runnerType >= kRunnerTypeCount) return {nullptr, path.string() + ": damaged: runner type"};
  // One refused setting rejects the whole file, and the message names it.
  for (const auto& [k, v] : h.settings)
    if (std::string why = RefusedSetting(k, v); !why.empty()) return {nullptr, path.string() + ": damaged: " + why};
  // The version must be equal, not just close. It is tested last, so a damaged file is reported as
  // damaged even if it also comes from another version.
  if (h.gameVersion != NetworkManager::kAppVersion)
    return {nullptr, path.string() + ": recorded by game version " + h.gameVersion + ", this is " +
                         NetworkManager::kAppVersion};
  return {std::make_shared<const Recording>(std::move(*d.recording)), {}};
}

bool SaveFile(const std::filesystem::path& path, const Recording& r, std::string* error) {
  const std::vector<uint8_t> bytes = Encode(r);
  // An empty result is how Encode reports failure; nothing is written then, and an existing file
  // stays as it was.
  if (bytes.empty()) {
    if (error) *error = "the recording could not be packed";
    return false;
  }
  std::error_code ec;
  // A bare file name has an empty parent, and the error code overload keeps that from throwing.
  // The code is ignored, and the caller gets the result of the write.
  std::filesystem::create_directories(path.parent_path(), ec);
  return Files::WriteAtomic(path, std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), error);
}

std::string StartPlayback(std::shared_ptr<const Recording> recording) {
  // The recording must not be null. The call has to come before the scene makes its session,
  // because only the factory set below leads to the playback; the returned name is the scene to
  // open.
  const Header& h = recording->header;
  // Checked again because a recording need not have come through LoadFile. Here a refused setting
  // is skipped silently.
  for (const auto& [k, v] : h.settings)
    if (RefusedSetting(k, v).empty()) Settings::Override(k, v);
  Game::runnerType = RunnerType(h.runnerType);
  PlayScene::practiceWorld = h.practiceWorld;
  TeamBattleScene::Info info;
  info.teamBattleSec = h.teamBattleSec;
  info.evaluateBP = h.evaluateBP;
  info.hpCo = h.hpCo;
  info.dropCo = h.dropCo;
  // Starting again while a playback is active must not save the hooks a second time: they are the
  // playback's own by now, and the game's would be lost.
  if (!gPlaying) {
    gSessionBefore = rooms_api::makeSession;
    gGameInfoBefore = TeamBattleScene::gameInfo;
    // A match watched was played when its mode was open, whatever the minute now.
    gModeClosedBefore = NetworkManager::modeClosed;
    // Every key is copied as a string, and Finished writes them back the same way.
    gSaveBefore.emplace();
    for (const std::string& k : EJSaveData::Keys()) gSaveBefore->emplace_back(k, EJSaveData::GetString(k, ""));
  }
  TeamBattleScene::gameInfo = [info] { return info; };
  NetworkManager::modeClosed = nullptr;
  gPlaying = true;
  gReport = {};
  // The lambda shares ownership of the recording, so the caller may let go of it. Each session
  // made through it begins at the start of the tape.
  rooms_api::makeSession = [recording] { return std::make_unique<PlaybackSession>(recording); };
  return h.scene;
}

// Already true between StartPlayback and the making of the session, not only while frames are
// running.
bool playing() { return gPlaying; }
// Refers to the one shared report, which the next playback resets; copy it to keep it.
const Report& report() { return gReport; }

}  // namespace replay
