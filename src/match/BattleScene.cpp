#include "match/BattleScene.h"

#include <algorithm>

#include "frame/Game.h"
#include "frame/GameBehaviour.h"
#include "frame/Rand.h"
#include "frame/SceneComponents.h"
#include "frame/SoundManager.h"
#include "frame/UITouch.h"
#include "match/BotFill.h"
#include "match/GoalScene.h"
#include "match/NetSync.h"
#include "match/NetworkManager.h"
#include "match/PlayScene.h"
#include "match/PlaySceneUI.h"
#include "persistence/EJSaveData.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"
#include "progression/SaveData.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerOverlays.h"
#include "stage/Map.h"

namespace World = engine::World;

namespace {

constexpr size_t kResultSlots = BattleScene::requirePlayers;

// A short or empty array is filled up with zeros to five slots, so callers can read slot 0 without
// a size check. A 0 there means that no ranking has been published.
std::vector<int16_t> ResultOf(const NetworkManager& nm) {
  std::vector<int16_t> r = nm.RoomInt16Array("Result");
  r.resize(kResultSlots, 0);
  return r;
}

// A player who has not yet published "Coin" counts as having 0.
int16_t PlayerCoin(const rooms_api::Player& p) {
  const int16_t* c = net::Get<int16_t>(p.props, "Coin");
  return c ? *c : 0;
}

}  // namespace

// The upper bound is also the default, so the setting can only shorten the battle: 5 gives 10 s,
// 200 gives 90 s.
float BattleScene::GameSec() {
  return float(std::clamp<int64_t>(Settings::GetInt("match.battle_sec", int64_t(timeUpGameSec)), 10,
                                   int64_t(timeUpGameSec)));
}
// Both limits are seconds left, not seconds played. A 40 s battle closes its room at 20 s left and
// brings the arrow at about 13.3 s left.
float BattleScene::CloseRoomAt() { return std::min(closeRoomSec, GameSec() / 2); }
float BattleScene::LeaderAt() { return std::min(leaderSec, GameSec() / 3); }

std::string BattleScene::CoinKey(int actor) { return "Coin" + std::to_string(actor); }

void BattleScene::ShowRoomCoins(NetworkManager* nm) {
  if (!nm) {
    LabelRunnerCoin::roomCoin = nullptr;
    return;
  }
  LabelRunnerCoin::roomCoin = [nm](int actor) -> std::optional<int> {
    if (!nm->session()) return std::nullopt;
    const int16_t* c = net::Get<int16_t>(nm->session()->roomProperties(), CoinKey(actor));
    return c ? std::optional<int>(*c) : std::nullopt;
  };
}

rooms_api::RoomSpec BattleScene::CreateRoom() {
  rooms_api::RoomSpec room;
  room.maxPlayers = requirePlayers;
  room.visible = room.open = true;
  // Places and the coin copies are the master's to write: a modified client cannot rank itself first.
  room.masterOnlyWrites = true;
  // The zeros are signals: StateWait takes "Map" 0 as not started, and StateBattle takes a 0 in
  // the first "Result" slot as not ranked.
  room.props = {{"Mode", int16_t(Game::mode)},
                {"Match", int32_t(PlayScene::MatchingLimit())},
                {"Key", int32_t(0)},
                {"Map", int32_t(0)},
                {"Sec", int32_t(0)},
                {"Result", std::vector<int16_t>(kResultSlots, 0)}};
  room.lobbyKeys = {"Mode"};
  return room;
}

// Picks the largest remaining count once per place. Actors 1, 2 and 3 with 5, 9 and 9 coins give
// 2, 3, 1, 0, 0: the tie goes to actor 2, and unused slots stay 0. Players beyond the fifth place
// are left out.
std::vector<int16_t> BattleScene::RankByCoins(const std::vector<std::pair<int, int>>& actorCoins) {
  std::vector<int> c;
  // Negative counts are raised to 0 so that -1 is free to mark a player who already has a place.
  for (const auto& [actor, coins] : actorCoins) c.push_back(std::max(coins, 0));
  std::vector<int16_t> result(kResultSlots, 0);
  for (size_t place = 0; place < c.size() && place < result.size(); ++place) {
    int best = -1, at = -1;
    for (size_t j = 0; j < c.size(); ++j)
      if (c[j] > best) best = c[j], at = int(j);  // strictly larger: a tie stays with the earlier player
    if (at < 0) break;
    result[place] = int16_t(actorCoins[size_t(at)].first);
    c[size_t(at)] = -1;
  }
  return result;
}

// --- life ---

void BattleScene::Awake() {
  I = this;
  Game::PlayStartInit(Game::Mode::Battle, Game::runnerType);
  PlayScene::ApplyMapSetting("match.battle_maps", Map::battleMaps);
  GameBehaviour::SetPause(false);
  SoundManager::Create();
  UITouch::Create();
  AttackManager::Create();
  matchingSec = float(PlayScene::MatchingLimit());
  Game::limitSec = GameSec();

  networkManager = PlayScene::CreateSession(Game::Mode::Battle, &BattleScene::CreateRoom, playSceneUI);
  ShowRoomCoins(networkManager);
  playSceneUI->ViewTime(GameSec(), 0, int(GameSec()));

  // The battle's place and finish rules, on every runner of the match: places live from the master's coin
  // copies (what every device sees alike) until the master publishes them.
  Runner::hooks.updatePlace = [this](Runner& r) {
    r.UpdatePlaceBattle(ResultOf(*networkManager),
                        [this](const Runner& o) { return int(networkManager->RoomInt16(CoinKey(o.PID()))); });
  };
  Runner::hooks.checkFinish = [](Runner& r) {
    if (Game::limitSec < 0) r.SetFinishBattle();
  };
  SetState(&BattleScene::StateWait);
  networkTimeMemo = networkManager->ServerTime();
}

void BattleScene::OnDestroy() {
  if (I == this) I = nullptr;
  ShowRoomCoins(nullptr);
  Runner::WireOfflineRace();
}

void BattleScene::Update() {
  if (stateMethod) (this->*stateMethod)();
}

// --- matching ---

void BattleScene::StateWait() {
  NetworkManager& nm = *networkManager;
  if (!nm.inRoom() || nm.ServerTime() == networkTimeMemo) return;
  // The room stays open after the start: a late joiner finds "Map" set and skips the matching.
  if (nm.RoomInt32("Map") == 0 && PlayScene::RunMatching(nm, *playSceneUI, matchingSec, startPlayers))
    SetStartRoomPropertiesOnMaster();

  // The master also starts from the room's value, not from its own decision, so all devices follow
  // one published map number.
  Game::world = nm.RoomInt32("Map");
  if (Game::world != 0) {
    SetState(&BattleScene::StateReady);
    // The state has already changed when the map is built. If that fails, error_ is filled and
    // StateReady idles on it, so the build is not tried again every frame.
    if (!EnterMatchMap(nm, *playSceneUI, "READY?", error_)) return;
  }
  SetPlayerWaitingPosition();
}

bool BattleScene::EnterMatchMap(NetworkManager& nm, PlaySceneUI& ui, const std::string& readyText,
                                std::string& error) {
  if (!Map::Create(Game::world)) {
    error = "the battle map could not be built: " + Map::LastError();
    nm.Fail(error);
    return false;
  }
  Game::oneGameKey = nm.RoomInt32("Key");
  // Every device draws its own sequence: the key times the actor number moves each one elsewhere.
  const int actor = nm.session() ? nm.session()->localActor() : 1;
  // The sum is done unsigned because a large key times the actor number may wrap, which is
  // undefined for signed integers. Seed 10, key 1000 and actor 3 give 3010.
  Rand::sThis.seed = int32_t(uint32_t(Rand::sThis.seed) + uint32_t(Game::oneGameKey) * uint32_t(actor));
  Log::Write("oneGameKey =" + std::to_string(Game::oneGameKey));
  if (SoundManager* s = SoundManager::I) s->MusicPlay(SoundManager::Music::SingleBL0, false, 0.9f);
  if (!readyText.empty()) ui.ViewReady(readyText);
  EJSaveData::AddInt(1, SaveKey::play);
  return true;
}

void BattleScene::SetStartRoomPropertiesOnMaster() {
  NetworkManager& nm = *networkManager;
  const int32_t key = PlayScene::NewMatchKey();
  const int maps = std::max<int>(1, int(Map::battleMaps.size()));
  // The room stays open: late joiners come in during the first half.
  nm.SetRoomProperties({{"Mode", int16_t(Game::mode)},
                        {"Match", int32_t(0)},
                        {"Key", key},
                        {"Map", int32_t(PlayScene::practiceWorld > 0 ? PlayScene::practiceWorld : key % maps + 1)},
                        {"Sec", int32_t(nm.ServerTime()) + startDelaySec}});
  // Only a battle the matching time ran out on is short of players: its empty seats go to the room's bots,
  // who give them up to late joiners.
  if (matchingSec == 0) nm.FillWithBots(key, requirePlayers);
}

void BattleScene::YieldBotSeatsOnMaster() {
  NetworkManager& nm = *networkManager;
  if (!nm.isMaster()) return;
  std::vector<Runner*> bots = nm.bots();
  const int over = nm.playerCount() + int(bots.size()) - requirePlayers;
  if (over <= 0) return;
  // A bot on the seat a newcomer's actor number stands for goes first (it wears that player's colour), then
  // the last seats'; their coins leave with them.
  std::vector<int> slots;
  for (const auto& p : nm.players()) slots.push_back(BotFill::GridSlot(p.actor));
  auto taken = [&](const Runner* b) {
    return std::find(slots.begin(), slots.end(), BotFill::GridSlot(b->PID())) != slots.end();
  };
  std::sort(bots.begin(), bots.end(), [&](const Runner* a, const Runner* b) {
    return taken(a) != taken(b) ? taken(a) : a->PID() > b->PID();
  });
  for (int i = 0; i < over && i < int(bots.size()); ++i) nm.RemoveBot(*bots[size_t(i)]);
}

void BattleScene::SetPlayerWaitingPosition() {
  for (auto& [id, r] : Runner::dict) {
    if (!r) continue;
    const int a = BotFill::GridSlot(r->PID());
    r->SetTransP(88.0f - float(a % 4) * 24, float(a & 1) * 8 + float(a / 4) * 24 + 36);
  }
}

void BattleScene::StateReady() {
  if (!error_.empty()) return;
  if (step++ == 0) {
    if (Runner::hooks.screenCapture) Runner::hooks.screenCapture();
    playSceneUI->ViewMatching(0, false);
    playSceneUI->ShowCoinCounter(true);
  }
  // The room is open from the start: a player may come for a bot's seat even before "GO!".
  YieldBotSeatsOnMaster();
  // A late joiner arrives with the play clock already running and goes on at once.
  if (Game::playSec() >= 0) {
    GameBehaviour::SetPause(false);
    SetState(&BattleScene::StateBattle);
    return;
  }
  SetPlayerWaitingPosition();
}

// --- the battle ---

void BattleScene::ViewTimeUp(PlaySceneUI& ui, float length) {
  // Goes below zero after time-up, which is what StateBattle and the finish hook test for.
  Game::limitSec = length - Game::playSec();
  // The 0.99 makes a value cut to whole seconds round up: 4.2 s left becomes 5.19 and reads 5.
  ui.ViewTime(Game::limitSec + 0.99f, 0, int(length));
  if (Game::limitSec >= 0 && Game::limitSec < countDownSec) ui.ViewLimitCountDown(Game::limitSec);
}

void BattleScene::ViewTimeUpCountDown() { ViewTimeUp(*playSceneUI, GameSec()); }

void BattleScene::PublishOwnCoin(NetworkManager& nm) {
  if (!nm.session() || !Runner::This) return;
  const uint16_t me = nm.session()->localActor();
  // Written only when the count differs, so an unchanged count causes no property update although
  // this runs every frame.
  for (const auto& p : nm.players())
    if (p.actor == me && PlayerCoin(p) != int16_t(Game::coin))
      nm.SetLocalPlayerProperties({{"Coin", int16_t(Game::coin)}});
}

net::Properties BattleScene::CoinCopyChanges(NetworkManager& nm,
                                            const std::function<bool(const rooms_api::Player&)>& take) {
  net::Properties changes;
  if (!nm.isMaster()) return changes;
  for (const auto& p : nm.players()) {
    if (!take(p)) continue;
    const std::string key = CoinKey(p.actor);
    const int16_t* copy = net::Get<int16_t>(nm.session()->roomProperties(), key);
    if (!copy || *copy != PlayerCoin(p)) changes[key] = PlayerCoin(p);
  }
  return changes;
}

void BattleScene::UpdateCoinsOfEachRunners() {
  PublishOwnCoin(*networkManager);
  net::Properties changes = CoinCopyChanges(*networkManager, [](const rooms_api::Player&) { return true; });
  // The bots' coins are counted by the master that drives them; the room's copy is all the others see.
  if (networkManager->isMaster())
    for (Runner* b : networkManager->bots()) {
      const int16_t coins = int16_t(std::clamp(b->botCoins, 0, 32767));
      if (networkManager->RoomInt16(CoinKey(b->PID()), -1) != coins) changes[CoinKey(b->PID())] = coins;
    }
  if (!changes.empty()) networkManager->SetRoomProperties(changes);
}

void BattleScene::DesideResultPlaceOnMaster() {
  NetworkManager& nm = *networkManager;
  if (!nm.isMaster() || ResultOf(nm)[0] != 0) return;
  std::vector<std::pair<int, int>> coins;
  for (const auto& p : nm.players()) coins.emplace_back(p.actor, nm.RoomInt16(CoinKey(p.actor)));
  // The bots after the players: a tie goes to the player.
  for (const Runner* b : nm.bots()) coins.emplace_back(b->PID(), nm.RoomInt16(CoinKey(b->PID())));
  const std::vector<int16_t> result = RankByCoins(coins);
  nm.SetRoomProperties({{"Result", result}});
  std::string line = "result[]= ";
  for (int16_t a : result) line += std::to_string(a) + " ";
  Log::Write(line);
}

void BattleScene::StateBattle() {
  NetworkManager& nm = *networkManager;
  playSceneUI->ViewCoin();
  ViewTimeUpCountDown();
  UpdateCoinsOfEachRunners();
  if (nm.isMaster() && Game::limitSec <= CloseRoomAt() && nm.session() && nm.session()->roomOpen())
    nm.session()->SetRoomOpen(false);
  YieldBotSeatsOnMaster();
  if (Game::limitSec <= LeaderAt() && !arrowGold) arrowGold = ArrowGold::Create();
  if (Game::limitSec < 0) {
    DesideResultPlaceOnMaster();
    // Until some master's result arrives, the others wait here.
    if (ResultOf(nm)[0] != 0) SetState(&BattleScene::StateEnd);
  }
}

void BattleScene::FixedCoinsInResult() { FixCoinsFromMaster(*networkManager); }

// Without a copy the local count stands. StateEnd repeats this each frame, so a copy that arrives
// late is still taken: 12 coins here against a copy of 10 become 10.
void BattleScene::FixCoinsFromMaster(NetworkManager& nm) {
  if (!Runner::This || !nm.session()) return;
  const int16_t* copy = net::Get<int16_t>(nm.session()->roomProperties(), CoinKey(nm.session()->localActor()));
  if (!copy || int(*copy) == Game::coin) return;
  // The master's copy is final.
  Game::coin = *copy;
  nm.SetLocalPlayerProperties({{"Coin", int16_t(Game::coin)}});
}

void BattleScene::StateEnd() {
  if (step == 0) {
    playSceneUI->ViewFinish();
    if (SoundManager* s = SoundManager::I) s->MusicPlay(SoundManager::Music::SingleBL1, false, 0.9f);
    if (arrowGold) World::Destroy(arrowGold->gameObject());
    arrowGold = nullptr;
    NetSync::SetActiveAll(false);
    Runner::CreateBattlePodium(int(Runner::dict.size()));
  }
  FixedCoinsInResult();
  playSceneUI->ViewCoin();
  ++step;
  if (step == 360 && Game::resultRank == 1 && Runner::hooks.screenCapture) Runner::hooks.screenCapture();
  if (step == endFrames) {
    // A practice books nothing, as a practice race does: alone, every battle would be a win.
    if (PlayScene::practiceWorld > 0) Game::oneGameKey = 0;
    World::LoadScene(GoalScene::kSceneName);
  }
}
