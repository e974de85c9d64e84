/*
 * Runs a race as a chain of member-function states, one call per frame, with SetState zeroing the
 * step counter at each change. The devices agree through room properties: the master writes them
 * and every device, the master included, reads them back, so a nonzero "Map" starts the race and a
 * nonzero "1stMS" starts the closing countdown. Runners report their finishes through hooks
 * installed in Awake; local players publish a goal time, bot goals are kept in a list, and the
 * master turns both into places. The end of the file registers builders that put templates and a
 * camera in place before the scene component.
 */
#include "match/PlayScene.h"

#include <algorithm>
#include <sstream>

#include "frame/FrameTemplates.h"
#include "frame/Game.h"
#include "frame/GameBehaviour.h"
#include "frame/Rand.h"
#include "frame/SceneComponents.h"
#include "frame/SoundManager.h"
#include "frame/UITouch.h"
#include "match/BattleScene.h"
#include "match/BotFill.h"
#include "match/GoalScene.h"
#include "match/TeamBattleScene.h"
#include "match/NetSync.h"
#include "match/NetworkManager.h"
#include "match/PlaySceneUI.h"
#include "persistence/EJSaveData.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"
#include "progression/SaveData.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "stage/Map.h"
#include "stage/MapEnv.h"
#include "stage/StageTemplates.h"
#include "chips/ChipObjects.h"
#include "effects/Effects.h"

namespace World = engine::World;

namespace {

// Never past the slot count, never below one second.
int ClampedSetting(const char* key, int fallback, int min, int max) {
  // The clamp works in 64 bits before the narrowing to int, so a huge setting ends at max instead
  // of wrapping: with 1 to 60, a value of 10000000000 gives 60.
  return int(std::clamp<int64_t>(Settings::GetInt(key, fallback), min, max));
}

std::vector<int16_t> ResultOf(const NetworkManager& nm) {
  std::vector<int16_t> r = nm.RoomInt16Array("Result");
  // A missing or short array is padded with 0, which marks a free place, so callers can count on
  // exactly resultSlots entries.
  r.resize(PlayScene::resultSlots, 0);
  return r;
}

}  // namespace

int PlayScene::MatchingLimit() { return ClampedSetting("match.matching_sec", matchingLimitSec, 1, matchingLimitSec); }

void PlayScene::ApplyRaceMapSetting() { ApplyMapSetting("match.race_maps", Map::raceMaps); }

void PlayScene::ApplyMapSetting(const char* key, std::vector<std::string>& maps) {
  // An unset or empty list, or one of commas alone, leaves the maps as they were. Empty entries
  // are dropped, so "a,,b" gives two names, but spaces are kept as part of a name.
  const std::string list = Settings::GetString(key, "");
  if (list.empty()) return;
  std::vector<std::string> names;
  std::stringstream in(list);
  for (std::string name; std::getline(in, name, ',');)
    if (!name.empty()) names.push_back(name);
  if (!names.empty()) maps = names;
}

rooms_api::RoomSpec PlayScene::CreateRoom() {
  rooms_api::RoomSpec room;
  room.maxPlayers = requirePlayers;
  room.visible = room.open = true;
  // The match's shared state is the master's to write: a modified client cannot place itself first.
  room.masterOnlyWrites = true;
  // "Map" must start at 0, because StateWait takes any other value as the sign that the match is
  // fixed. In "Result" and "1stMS", 0 likewise means that nobody has been placed yet.
  room.props = {{"Mode", int16_t(Game::mode)},
                {"Match", int32_t(MatchingLimit())},
                {"Key", int32_t(0)},
                {"Map", int32_t(0)},
                {"Sec", int32_t(0)},
                {"Result", std::vector<int16_t>(resultSlots, 0)},
                {"1stMS", int32_t(0)}};
  room.lobbyKeys = {"Mode"};
  return room;
}

// The sum wraps in unsigned arithmetic, and the shift leaves 24 bits, so the key is never negative
// and key % maps is a valid index. With r = 1000 and m = 2000 the sum is 2792893 and the key
// 10909.
int32_t PlayScene::NewMatchKey() {
  const uint32_t r = uint32_t(Rand::I());
  const uint32_t m = uint32_t(int64_t(engine::Time::realtimeSinceStartup() * 1000));
  const int32_t key = int32_t((r + m * 1395u + 1893u) >> 8);
  Game::oneGameKey = key;
  Log::Write("One Game Key =" + std::to_string(key));
  return key;
}

NetworkManager* PlayScene::CreateSession(Game::Mode mode, rooms_api::RoomSpec (*creator)(), PlaySceneUI*& ui) {
  ui = World::Create("PlaySceneUI")->AddComponent<PlaySceneUI>();
  // The creator is registered before the NetworkManager component exists, so it is in place
  // whatever the component does on being added.
  NetworkManager::SetRoomCreator(mode, creator);
  engine::Object* net = World::Create("NetworkManager");
  net->AddComponent<LocalizationLanguage>();
  NetworkManager* nm = net->AddComponent<NetworkManager>();
  nm->playSceneUI = ui;
  // An error raised while the component was being added came before playSceneUI was set on it, so
  // it is brought to the screen here.
  if (!nm->error().empty()) ui->ViewError();
  return nm;
}

// --- life ---

void PlayScene::Awake() {
  I = this;
  Game::PlayStartInit(Game::Mode::Race, Game::runnerType);
  ApplyRaceMapSetting();
  GameBehaviour::SetPause(false);
  SoundManager::Create();
  UITouch::Create();
  AttackManager::Create();
  matchingSec = float(MatchingLimit());

  // Fills playSceneUI through its reference parameter as well; the states use both pointers
  // without a null check.
  networkManager = CreateSession(Game::Mode::Race, &PlayScene::CreateRoom, playSceneUI);

  // The race's place and finish rules, on every runner of the match.
  Runner::hooks.updatePlace = [this](Runner& r) { r.UpdatePlaceRace(ResultOf(*networkManager)); };
  // Past the goal line, the local player publishes its time in milliseconds (42.5 s becomes 42500)
  // and a bot's first crossing is stored. Another player's runner is only marked as finished,
  // since its own device publishes the time. Without a map, or short of the line, only a negative
  // limitSec ends the run.
  Runner::hooks.checkFinish = [this](Runner& r) {
    Map* map = Map::I();
    if (map && r.transP.x >= map->totalX() - Runner::goalLineFromEnd) {
      r.SetFinishRaceInGoal();
      const int32_t goal = int32_t(Game::playSec() * 1000);
      if (r.IsLocalPlayer()) {
        networkManager->SetLocalPlayerProperties({{"GoalMS", goal}});
      } else if (r.IsBot()) {
        // Every device notes it, so a master that takes over later still has it.
        const int id = r.PID();
        if (std::none_of(botGoals_.begin(), botGoals_.end(), [id](const BotGoal& g) { return g.id == id; }))
          botGoals_.push_back({id, goal});
      }
    } else if (Game::limitSec < 0) {
      r.SetFinishRaceByTimeOut();
    }
  };
  SetState(&PlayScene::StateWait);
  // StateWait compares against this reading and does nothing until the server clock has moved on
  // from it.
  networkTimeMemo = networkManager->ServerTime();
}

void PlayScene::OnDestroy() {
  // The check keeps a newer scene's pointer intact if that scene has already set I. The hooks from
  // Awake capture this, so they must not be called once the scene is gone.
  if (I == this) I = nullptr;
  Runner::WireOfflineRace();
}

// The scene controller runs while the game is paused: it is not a game object.
void PlayScene::Update() {
  if (stateMethod) (this->*stateMethod)();
}

// --- matching ---

void PlayScene::StateWait() {
  // Every device passes here each frame. The master may fix the match, then all of them look at
  // "Map", and the first nonzero value moves the device on to building the map.
  NetworkManager& nm = *networkManager;
  if (!nm.inRoom() || nm.ServerTime() == networkTimeMemo) return;
  if (RunMatching(nm, *playSceneUI, matchingSec, requirePlayers)) SetStartRoomPropertiesOnMaster();

  Game::world = nm.RoomInt32("Map");
  if (Game::world != 0) {
    // The state changes before the map is built, so a failed build leaves the scene in StateReady,
    // where error_ holds it and the race never begins.
    SetState(&PlayScene::StateReady);
    Map* map = Map::Create(Game::world);
    if (!map) {
      error_ = "the race map could not be built: " + Map::LastError();
      nm.Fail(error_);
      return;
    }
    // The flag's position uses the same expression as the finish test in Awake; change both
    // together or runners finish away from the flag.
    GoalFlag::Create(*map, map->totalX() - Runner::goalLineFromEnd);  // where the race ends
    Game::oneGameKey = nm.RoomInt32("Key");
    // Seeding from the shared key gives every device the same starting point for its random draws.
    Rand::sThis.seed = Game::oneGameKey;
    Log::Write("oneGameKey =" + std::to_string(Game::oneGameKey));
    if (SoundManager* s = SoundManager::I) s->MusicPlay(SoundManager::Music::Start, false, 0.7f);
    playSceneUI->ViewReady("READY?");
    EJSaveData::AddInt(1, SaveKey::play);
  }
  SetPlayerWaitingPosition();
}

bool PlayScene::RunMatching(NetworkManager& nm, PlaySceneUI& ui, float& matchingSec, int startPlayers) {
  bool start = false;
  if (nm.isMaster()) {
    // Counts 1/60 s per call, so it relies on 60 updates a second. The property is written only
    // when the whole second changes, about once a second: 59.98 publishes 59, and 59.97 writes
    // nothing more. The -1 default makes a missing property count as changed.
    matchingSec = std::max(matchingSec - 1.0f / 60.0f, 0.0f);
    if (int(matchingSec) != nm.RoomInt32("Match", -1)) nm.SetRoomProperties({{"Match", int32_t(matchingSec)}});
    start = nm.playerCount() >= startPlayers || matchingSec == 0;
  } else {
    // Copying the value lets a device that becomes master later carry on from the published second
    // instead of from its own full limit.
    matchingSec = float(nm.RoomInt32("Match", int32_t(matchingSec)));
  }
  const int shown = nm.RoomInt32("Match", int32_t(matchingSec));
  // A lone player may leave after ten seconds of matching.
  ui.ViewMatching(shown, nm.playerCount() == 1 && matchingSec <= float(matchingLimitSec - 10));
  return start;
}

void PlayScene::SetStartRoomPropertiesOnMaster() {
  NetworkManager& nm = *networkManager;
  const int32_t key = NewMatchKey();
  // At least 1, so that the modulo below never divides by zero when the map list is empty.
  const int maps = std::max<int>(1, int(Map::raceMaps.size()));
  // The map number is 1-based, since 0 means not started: key 10909 with 5 maps gives 10909 % 5 +
  // 1 = 5. The server time is cut to whole seconds before the delay is added, so at 1000.7 "Sec"
  // becomes 1008, which is 7.3 s away.
  nm.SetRoomProperties({{"Mode", int16_t(Game::mode)},
                        {"Match", int32_t(0)},
                        {"Key", key},
                        {"Map", int32_t(practiceWorld > 0 ? practiceWorld : key % maps + 1)},
                        {"Sec", int32_t(nm.ServerTime()) + startDelaySec}});
  if (nm.session()) nm.session()->SetRoomOpen(false);
  // Seats nobody took go to the room's bots (where the setting and the server allow them).
  nm.FillWithBots(key, requirePlayers);
}

void PlayScene::SetPlayerWaitingPosition() {
  for (auto& [id, r] : Runner::dict) {
    if (!r) continue;
    const int a = BotFill::GridSlot(r->PID());
    // Four to a row, each 24 further back and 4 higher than the last: slot 0 stands at (88, 48),
    // slot 3 at (16, 60), and slot 4 opens the next row at (88, 72).
    r->SetTransP(88.0f - float(a % 4) * 24, float(a / 4) * 24 + float(a % 4) * 4 + 48);
  }
}

void PlayScene::StateReady() {
  if (!error_.empty()) return;
  // SetState left step at 0, so this block runs on the first frame only.
  if (step++ == 0) {
    if (Runner::hooks.screenCapture) Runner::hooks.screenCapture();
    playSceneUI->ViewMatching(0, false);
    playSceneUI->ShowCoinCounter(true);
  }
  // Runners are put back on the grid every frame until playSec, negative during the countdown,
  // reaches 0.
  SetPlayerWaitingPosition();
  if (Game::playSec() >= 0) {
    GameBehaviour::SetPause(false);
    SetState(&PlayScene::StateRace);
  }
}

// --- the race ---

void PlayScene::ViewFinishCountDown(bool finished) {
  if (finished) playSceneUI->ViewFinish();
  const int32_t first = networkManager->RoomInt32("1stMS");
  if (first > 0) {
    // With a first goal at 42500 ms and playSec at 70, 42.5 + 30 - 70 leaves 2.5 s. Before the
    // first goal limitSec is not touched here. In the last ten seconds the countdown is set after
    // "FINISH!" and so replaces it.
    Game::limitSec = float(first) / 1000.0f + goalWaitSec - Game::playSec();
    if (Game::limitSec <= countDownSec) playSceneUI->ViewLimitCountDown(Game::limitSec);
  }
}

void PlayScene::UpdateResultPlaceOnMaster() {
  NetworkManager& nm = *networkManager;
  if (!nm.isMaster()) return;
  // Starts from the published places, so a new master continues the list. With {3, 0, 0, 0} and
  // goals from actors 3 and 1, actor 3 is skipped as already placed and the result is {3, 1, 0,
  // 0}. Only filling the first slot sets 1stMS, so the closing countdown does not restart with
  // later finishers.
  std::vector<int16_t> result = ResultOf(nm);
  int32_t first = nm.RoomInt32("1stMS");
  bool changed = false;
  for (const auto& p : nm.players()) {
    const int32_t goal = NetworkManager::PlayerInt32(p, "GoalMS");
    if (p.actor < 1 || goal == 0) continue;
    if (std::find(result.begin(), result.end(), int16_t(p.actor)) != result.end()) continue;
    auto slot = std::find(result.begin(), result.end(), int16_t(0));
    if (slot == result.end()) continue;  // every slot is taken
    *slot = int16_t(p.actor);
    if (slot == result.begin()) first = goal;
    changed = true;
  }
  // The bots after the players seen in the same frame, in the order they crossed the line.
  for (const BotGoal& g : botGoals_) {
    if (std::find(result.begin(), result.end(), int16_t(g.id)) != result.end()) continue;
    auto slot = std::find(result.begin(), result.end(), int16_t(0));
    if (slot == result.end()) break;
    *slot = int16_t(g.id);
    if (slot == result.begin()) first = g.goalMS;
    changed = true;
  }
  // This runs every frame, so without the early return the room would be written every frame too.
  if (!changed) return;
  nm.SetRoomProperties({{"Result", result}, {"1stMS", first}});
  std::string line = "result[]= ";
  for (int16_t a : result) line += std::to_string(a) + " ";
  Log::Write(line);
}

void PlayScene::StateRace() {
  playSceneUI->ViewCoin();
  ViewFinishCountDown(false);
  UpdateResultPlaceOnMaster();
  if (Game::resultRank != 0) SetState(&PlayScene::StateFinish);
  // Tested last so that a timeout wins: if both conditions hold in one frame, this SetState
  // replaces StateFinish.
  if (Game::limitSec < 0) SetState(&PlayScene::StateEnd);
}

void PlayScene::StateFinish() {
  NetworkManager& nm = *networkManager;
  playSceneUI->ViewCoin();
  ViewFinishCountDown(true);
  UpdateResultPlaceOnMaster();
  bool everyone = true;
  // A GoalMS of 0 means still running. Bots have no such property and are asked through their
  // runner instead.
  for (const auto& p : nm.players()) everyone = everyone && NetworkManager::PlayerInt32(p, "GoalMS") != 0;
  for (Runner* b : nm.bots()) everyone = everyone && b->Finished();
  if (everyone || Game::limitSec < 0) SetState(&PlayScene::StateEnd);
}

void PlayScene::StateEnd() {
  if (step == 0) {
    playSceneUI->ViewFinish();
    NetSync::SetActiveAll(false);
  }
  // step counts frames here: at 60 a second, the winner's capture comes after 2 s and the result
  // scene after 4 s. The equality tests make each happen once.
  ++step;
  if (step == 120 && Game::resultRank == 1 && Runner::hooks.screenCapture) Runner::hooks.screenCapture();
  if (step == 240) {
    // A practice is no match: the result screen shows it but books nothing (no coins, places or wins), or a
    // race alone would be a first place and its bonus every time.
    if (practiceWorld > 0) Game::oneGameKey = 0;
    World::LoadScene(GoalScene::kSceneName);
  }
}

// --- the scene table ---

namespace {

// Templates the scenes build from; the ones already registered stay.
void RegisterMissingTemplates() {
  if (!World::HasTemplate("Prefab/UI/UITouch") || !World::HasTemplate("Prefab/System/SoundManager"))
    RegisterFrameTemplates();
  // Race map 1 stands for the whole set: if its template is there, the stage templates count as
  // registered.
  if (!World::HasTemplate(Map::TemplatePath(int(Game::Mode::Race), 1))) RegisterStageTemplates();
  Runner::RegisterTemplates();
  Effects::RegisterTemplates();
  StageDevices::Install();
}

}  // namespace

void RegisterMatchScenes() {
  struct Entry {
    const char* name;
    void (*build)();
  };
  static constexpr Entry kScenes[] = {
      {"PlayScene",
       [] {
         RegisterMissingTemplates();
         // The camera rig comes before the scene component because the overlay attaches its
         // objects to the main camera when it is built.
         CreateCameraRig();
         World::Create("PlayScene")->AddComponent<PlayScene>();
       }},
      {"BattleScene",
       [] {
         RegisterMissingTemplates();
         CreateCameraRig();
         World::Create("BattleScene")->AddComponent<BattleScene>();
       }},
      {"TeamBattleScene",
       [] {
         RegisterMissingTemplates();
         CreateCameraRig();
         World::Create("TeamBattleScene")->AddComponent<TeamBattleScene>();
       }},
      {"GoalScene",
       [] {
         RegisterMissingTemplates();
         CreateCameraRig();
         engine::Object* root = World::Create("GoalScene");
         root->AddComponent<LocalizationLanguage>();
         root->AddComponent<GoalScene>();
       }},
  };
  // Only the builders are stored here; templates and objects are made when a builder runs.
  for (const Entry& e : kScenes) World::RegisterScene(e.name, e.build);
}
