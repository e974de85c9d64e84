/*
 * Runs one team match as a chain of state methods: waiting, ready, battle, end. Update calls the
 * current one each frame, and SetState sets step back to 0, so step counts from the start of the
 * current state. The clients agree through room properties: a nonzero "Map" starts the match,
 * "Team" gives the sides and a nonzero "Result" ends the battle. Master duties are tested again
 * each frame instead of being tied to one client, so whoever is master at that moment does them.
 * Each client then moves the runners and the camera on its own screen from those shared values.
 */
#include "match/TeamBattleScene.h"

#include <algorithm>

#include "frame/CameraUtil.h"
#include "frame/Game.h"
#include "frame/GameBehaviour.h"
#include "frame/Rand.h"
#include "frame/SoundManager.h"
#include "frame/UITouch.h"
#include "match/BattleScene.h"
#include "match/GoalScene.h"
#include "match/NetSync.h"
#include "match/NetworkManager.h"
#include "match/PlayScene.h"
#include "match/PlaySceneUI.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "runner/RunnerOverlays.h"
#include "stage/Map.h"

namespace World = engine::World;

namespace {

constexpr engine::Color kRed{1, 0, 0, 1}, kBlue{0, 0.4f, 1, 1}, kGrey{0.5f, 0.5f, 0.5f, 1};

// Returns a copy, so a caller can edit the map freely and nothing is shared until it is written
// back. Without a session or the property the map is empty, which callers read as nobody having a
// team.
net::ByteMap TeamOf(const NetworkManager& nm) {
  if (!nm.session()) return {};
  const net::ByteMap* t = net::Get<net::ByteMap>(nm.session()->roomProperties(), "Team");
  return t ? *t : net::ByteMap{};
}

}  // namespace

rooms_api::RoomSpec TeamBattleScene::CreateRoom() {
  rooms_api::RoomSpec room;
  room.maxPlayers = limitPlayers;
  room.visible = room.open = true;
  // Teams, totals and the result are the master's to write.
  room.masterOnlyWrites = true;
  // Zero stands for "not yet" here: StateWait holds the match while "Map" is 0, and the battle
  // goes on while "Result" is 0. Neither may start with another value.
  room.props = {{"Mode", int16_t(Game::mode)},
                {"Match", int32_t(60)},
                {"Key", int32_t(0)},
                {"Map", int32_t(0)},
                {"Sec", int32_t(0)},
                {"Result", int16_t(0)},
                {"TeamCoin", std::vector<int16_t>{0, 0}},
                {"Team", net::ByteMap{}}};
  room.lobbyKeys = {"Mode"};
  return room;
}

// Actors are placed one after another in map order, each seeing the counts and sums left by those
// before. With equal counts the draw matters only when the sums are equal too: at 7 against 5 red
// is refused whether 0 or 1 is drawn, while at 5 against 5 a 1 gives red and a 0 gives blue.
bool TeamBattleScene::AssignTeams(net::ByteMap& team, const std::function<int(int actor)>& strength,
                                  const std::function<int()>& draw01) {
  int nRed = 0, nBlue = 0, sRed = 0, sBlue = 0;
  // Actors who already have a side are counted first and never moved; only entries still at 0 are
  // filled in below.
  for (auto [actor, t] : team) {
    if (t == 1) ++nRed, sRed += strength(actor);
    if (t == 2) ++nBlue, sBlue += strength(actor);
  }
  bool changed = false;
  for (auto& [actor, t] : team) {
    if (t != 0) continue;
    bool red;
    if (nRed != nBlue)
      red = nRed < nBlue;
    else
      red = sRed < sBlue + draw01();
    t = red ? 1 : 2;
    (red ? nRed : nBlue) += 1;
    (red ? sRed : sBlue) += strength(actor);
    changed = true;
  }
  return changed;
}

// --- life ---

void TeamBattleScene::Awake() {
  I = this;
  const Info info = gameInfo ? gameInfo() : Info{};
  // A length below ten seconds from the record, zero included, becomes ten, so the fractions of
  // gamePlaySec used in StateBattle stay above zero.
  gamePlaySec = float(std::max(info.teamBattleSec, 10));
  // Tests shorten the match; the backend's length holds otherwise.
  if (const int64_t s = Settings::GetInt("match.team_battle_sec", 0); s > 0) gamePlaySec = float(std::clamp<int64_t>(s, 10, 600));
  evaluateBP = info.evaluateBP;
  Runner::teamBattleHpCo = info.hpCo;
  Runner::teamBattleDropCo = info.dropCo;
  Game::PlayStartInit(Game::Mode::TeamBattle, Game::runnerType);
  PlayScene::ApplyMapSetting("match.battle_maps", Map::battleMaps);
  GameBehaviour::SetPause(false);
  SoundManager::Create();
  UITouch::Create();
  AttackManager::Create();
  Game::limitSec = gamePlaySec;
  networkManager = PlayScene::CreateSession(Game::Mode::TeamBattle, &TeamBattleScene::CreateRoom, playSceneUI);
  BattleScene::ShowRoomCoins(networkManager);
  playSceneUI->ViewTime(gamePlaySec, 0, int(gamePlaySec));
  // The totals sit either side of the top centre, each in its team's colour; the log line under the centre.
  labelRedCoin = playSceneUI->AddGameLabel("LabelRedCoin", -36, 66, kCoinLabelSize);
  labelBlueCoin = playSceneUI->AddGameLabel("LabelBlueCoin", 36, 66, kCoinLabelSize);
  labelLog = playSceneUI->AddGameLabel("LabelLog", 0, -6, 9);
  if (labelRedCoin) labelRedCoin->outlineColor = kRed;
  if (labelBlueCoin) labelBlueCoin->outlineColor = kBlue;

  // Places: 1 for the winning side, 2 for the other, 3 for all on a draw; live by each player's coins.
  Runner::hooks.updatePlace = [this](Runner& r) {
    const int16_t result = networkManager->RoomInt16("Result");
    // Once "Result" is set, coins no longer matter: with result 2 a blue runner gets place 1 and a
    // red one place 2. This hook captures the scene, so it must not be called after the scene is
    // gone.
    if (result != 0) {
      r.place = result == 3 ? 3 : (result == r.team0AB ? 1 : 2);
      if (r.IsLocalPlayer()) Game::resultRank = r.place;
      return;
    }
    r.UpdatePlaceBattle({}, [this](const Runner& o) {
      return int(networkManager->RoomInt16(BattleScene::CoinKey(o.PID())));
    });
  };
  // The flow ends the play, not the runners.
  Runner::hooks.checkFinish = [](Runner&) {};
  SetState(&TeamBattleScene::StateWait);
  // StateWait does nothing until the server time differs from this value.
  networkTimeMemo = networkManager->ServerTime();
}

void TeamBattleScene::OnDestroy() {
  // Cleared only if it still points here, so a newer scene that has already registered itself in
  // Awake is not wiped.
  if (I == this) I = nullptr;
  BattleScene::ShowRoomCoins(nullptr);
  Runner::WireOfflineRace();
}

void TeamBattleScene::Update() {
  if (stateMethod) (this->*stateMethod)();
  // A negative logClearAt_ means no message is waiting to be cleared. The unscaled clock is used,
  // so the message runs out even when game time is slowed or stopped.
  if (logClearAt_ >= 0 && engine::Time::unscaledTime() >= logClearAt_) {
    logClearAt_ = -1;
    if (labelLog) labelLog->text.clear();
  }
}

void TeamBattleScene::ViewLog(const std::string& text, float sec, engine::Color c) {
  Log::Write(text);
  if (!labelLog) return;
  labelLog->text = text;
  labelLog->outlineColor = c;
  // A new message replaces the old one together with its deadline, so an earlier, shorter time
  // cannot cut it off.
  logClearAt_ = engine::Time::unscaledTime() + sec;
}

// The result is 0 in three cases: no session, no entry for this actor, or an entry the master has
// not given a side yet.
int TeamBattleScene::LocalTeam() const {
  if (!networkManager->session()) return 0;
  const net::ByteMap t = TeamOf(*networkManager);
  auto it = t.find(uint8_t(networkManager->session()->localActor()));
  return it == t.end() ? 0 : it->second;
}

// --- matching ---

void TeamBattleScene::StateWait() {
  NetworkManager& nm = *networkManager;
  // Leaving here before step is raised keeps the lone player's ten seconds from counting outside a
  // room or while the server clock stands still.
  if (!nm.inRoom() || nm.ServerTime() == networkTimeMemo) return;
  ++step;
  // No matching countdown: a lone player waits for a second one, or leaves after ten seconds.
  playSceneUI->ViewMatching(0, nm.playerCount() == 1 && step >= 600);
  SetPlayerWaitingPosition();
  // The "Map" test keeps the start from being written again on later frames. The master then moves
  // on as the others do, by reading "Map" back.
  if (nm.isMaster() && nm.playerCount() >= leastPlayers && nm.RoomInt32("Map") == 0) SetStartRoomPropertiesOnMaster();
  Game::world = nm.RoomInt32("Map");
  if (Game::world != 0) {
    // The state is set first, which puts step at 0 for StateReady's one-time block. A text left in
    // error_ by the next call would hold the match in StateReady.
    SetState(&TeamBattleScene::StateReady);
    // The ready text waits for the team.
    BattleScene::EnterMatchMap(nm, *playSceneUI, "", error_);
  }
}

void TeamBattleScene::SetPlayerWaitingPosition() {
  for (auto& [id, r] : Runner::dict) {
    if (!r) continue;
    // Rows of four fill leftwards, 24 apart, with every second runner 8 higher. For PID 6, a is 5,
    // so x is 164 - 24 = 140 and y is 8 + 24 + 36 = 68.
    const int a = r->PID() - 1;
    r->SetTransP(164.0f - float(a % 4) * 24, float(a & 1) * 8 + float(a / 4) * 24 + 36);
  }
}

void TeamBattleScene::SetStartRoomPropertiesOnMaster() {
  NetworkManager& nm = *networkManager;
  const int32_t key = PlayScene::NewMatchKey();
  // At least 1, as an empty map list would otherwise make the remainder below divide by zero.
  const int maps = std::max<int>(1, int(Map::battleMaps.size()));
  // The map number counts from 1 because 0 means not started: key 7 with 3 maps gives 7 % 3 + 1 =
  // 2. This needs a key that is not negative. "Sec" lies startDelaySec ahead on the server clock,
  // and it goes out together with "Map", whose change makes clients leave the waiting state.
  nm.SetRoomProperties({{"Mode", int16_t(Game::mode)},
                        {"Match", int32_t(0)},
                        {"Key", key},
                        {"Map", int32_t(key % maps + 1)},
                        {"Sec", int32_t(nm.ServerTime()) + startDelaySec}});
  // The teams are a separate write after the start, so a client may see the map before its side;
  // StateReady waits for that.
  GroupingTeamOnMaster();
}

// Brings "Team" in line with the runners present: newcomers enter as 0, those gone are dropped,
// and AssignTeams fills the zeros. It runs every frame through UpdateTeamPlayer, so it writes only
// when something changed.
void TeamBattleScene::GroupingTeamOnMaster() {
  NetworkManager& nm = *networkManager;
  if (!nm.isMaster()) return;
  net::ByteMap team = TeamOf(nm);
  bool changed = false;
  // emplace leaves an existing entry alone, so a side once given is kept. Ids must fit the map's
  // byte keys, hence the limit of 255.
  for (const auto& [id, r] : Runner::dict)
    if (r && id > 0 && id <= 255 && team.emplace(uint8_t(id), uint8_t(0)).second) changed = true;
  int removed = 0;
  // An actor without a live runner is dropped before the sides are chosen, so it does not count
  // towards a team's size. Erasing already yields the next entry, so only the other branch
  // advances.
  for (auto it = team.begin(); it != team.end() && removed < limitPlayers;) {
    if (Runner::dict.count(it->first) && Runner::dict.at(it->first)) {
      ++it;
    } else {
      it = team.erase(it);
      ++removed;
      changed = true;
    }
  }
  // evaluateBP is the same for each actor, so with equal counts it cancels out and the runner type
  // numbers decide.
  const auto strength = [this](int actor) {
    auto it = Runner::dict.find(actor);
    return evaluateBP + (it != Runner::dict.end() && it->second ? int(it->second->type) : 0);
  };
  if (AssignTeams(team, strength, [] { return Rand::I(0, 1); })) changed = true;
  if (changed) nm.SetRoomProperties({{"Team", team}});
}

bool TeamBattleScene::UpdateTeamPlayer() {
  GroupingTeamOnMaster();
  const net::ByteMap team = TeamOf(*networkManager);
  const int local = LocalTeam();
  // SetTeam needs the local side as well, so no runner is set up until that is known.
  if (local == 0) return false;
  for (auto& [id, r] : Runner::dict) {
    // Each runner gets its side once; later frames pick up only those still at 0, such as late
    // joiners.
    if (!r || r->team0AB != 0) continue;
    auto it = team.find(uint8_t(id));
    if (it != team.end() && it->second != 0) r->SetTeam(it->second, local);
  }
  return true;
}

void TeamBattleScene::StateReady() {
  if (!error_.empty()) return;
  if (!UpdateTeamPlayer()) return;
  // The early returns above leave step alone, so this block runs on the first frame on which the
  // local team is known.
  if (step++ == 0) {
    const bool red = LocalTeam() == 1;
    playSceneUI->ViewMatching(0, false);
    playSceneUI->ShowCoinCounter(true);
    playSceneUI->ViewReady(red ? "RED TEAM" : "BLUE TEAM");
    if (playSceneUI->labelReady) playSceneUI->labelReady->outlineColor = red ? kRed : kBlue;
    // The play time is below 0 until the start, so a positive value here means the player joined a
    // running match.
    if (Game::playSec() > 0) ViewLog(red ? "JOIN RED TEAM" : "JOIN BLUE TEAM", 6, red ? kRed : kBlue);
  }
  // The flag allows one capture, from four seconds before the start, or at once for a late joiner.
  if (!captured_ && Game::playSec() >= -4) {
    captured_ = true;
    if (Runner::hooks.screenCapture) Runner::hooks.screenCapture();
  }
  SetPlayerStartPositionByTeam();
  if (Game::playSec() >= 0) {
    GameBehaviour::SetPause(false);
    SetState(&TeamBattleScene::StateBattle);
  }
}

void TeamBattleScene::SetPlayerStartPositionByTeam() {
  int n[3] = {0, 0, 0};
  for (auto& [id, r] : Runner::dict) {
    if (!r || r->team0AB < 1 || r->team0AB > 2) continue;
    // Slots are handed out per team in dict order; index 0 of n stays unused so that the team
    // number can index it directly.
    const int k = n[r->team0AB]++;
    const bool red = r->team0AB == 1;
    r->scaleLR = red ? 1 : -1;
    // The teams fan outwards from each other: the second red stands at (56, 60), the second blue
    // at (200, 60).
    const engine::Vector2 slot = red ? engine::Vector2{64.0f - 8 * float(k), 36.0f + 24 * float(k)}
                                     : engine::Vector2{192.0f + 8 * float(k), 36.0f + 24 * float(k)};
    // Each frame covers a sixteenth of the distance left, so runners glide in: from x 164 towards
    // 64 the first step is 6.25, to 157.75.
    r->SetTransP(r->transP.x + (slot.x - r->transP.x) / 16, r->transP.y + (slot.y - r->transP.y) / 16);
    // A negative x scale mirrors the picture, which turns blue to face red.
    r->transform()->SetLocalScale({r->scale * r->scaleLR, r->scale, 1});
  }
  // The last three seconds before the start the camera moves in on the own runner.
  if (Runner::This && Game::playSec() >= -3)
    RunnerFrame::FollowCamera(*Runner::This, std::clamp((Game::playSec() + 3) / 3, 0.0f, 1.0f));
}

// --- the battle ---

void TeamBattleScene::ViewTimeUpCountDown() { BattleScene::ViewTimeUp(*playSceneUI, gamePlaySec); }

void TeamBattleScene::UpdateCoinsOfEachRunners() {
  NetworkManager& nm = *networkManager;
  // After the decision the totals must stay as they were when the winner was chosen.
  if (nm.RoomInt16("Result") != 0) return;
  BattleScene::PublishOwnCoin(nm);
  const auto present = [](const rooms_api::Player& p) {
    return Runner::dict.count(p.actor) && Runner::dict.at(p.actor) && net::Get<int16_t>(p.props, "Coin");
  };
  net::Properties changes = BattleScene::CoinCopyChanges(nm, present);
  if (changes.empty()) return;
  // The totals from the copies (as they are about to be) of the players present in a team, written with
  // them in one message.
  const net::ByteMap team = TeamOf(nm);
  int total[2] = {0, 0};
  for (const auto& p : nm.players()) {
    auto it = team.find(uint8_t(p.actor));
    if (!present(p) || it == team.end() || it->second < 1 || it->second > 2) continue;
    const std::string key = BattleScene::CoinKey(p.actor);
    const int16_t* changed = net::Get<int16_t>(changes, key);
    // A copy about to change counts with its new value, the others with the room's: red copies of
    // 12 and 5, the second changing to 8, give 20.
    total[it->second - 1] += changed ? *changed : nm.RoomInt16(key);
  }
  changes["TeamCoin"] = std::vector<int16_t>{int16_t(total[0]), int16_t(total[1])};
  nm.SetRoomProperties(changes);
}

void TeamBattleScene::UpdateTeamCoinCounter() {
  std::vector<int16_t> tc = networkManager->RoomInt16Array("TeamCoin");
  // Makes both indexes valid; a missing property reads as 0 to 0. redCoins and blueCoins start at
  // -1, so even that first score is drawn.
  tc.resize(2, 0);
  if (tc[0] == redCoins && tc[1] == blueCoins) return;
  redCoins = tc[0];
  blueCoins = tc[1];
  Log::Write("TeamCoin red " + std::to_string(redCoins) + " blue " + std::to_string(blueCoins));
  // The leading side's total is drawn larger; both alike when equal.
  if (labelRedCoin) {
    labelRedCoin->text = "RED " + std::to_string(redCoins);
    labelRedCoin->fontSize = redCoins > blueCoins ? kLeadingCoinLabelSize : kCoinLabelSize;
  }
  if (labelBlueCoin) {
    labelBlueCoin->text = std::to_string(blueCoins) + " BLUE";
    labelBlueCoin->fontSize = blueCoins > redCoins ? kLeadingCoinLabelSize : kCoinLabelSize;
  }
}

void TeamBattleScene::DesideResultTeamOnMaster() {
  NetworkManager& nm = *networkManager;
  if (!nm.isMaster()) return;
  if (nm.RoomInt16("Result") != 0) Log::Error("Result already desided.");
  std::vector<int16_t> tc = nm.RoomInt16Array("TeamCoin");
  tc.resize(2, 0);
  // 20 against 15 gives 1, 15 against 20 gives 2, and equal totals, 0 to 0 included, give 3.
  const int16_t result = tc[0] > tc[1] ? 1 : (tc[1] > tc[0] ? 2 : 3);
  nm.SetRoomProperties({{"Result", result}});
  Log::Write("team result " + std::to_string(result));
}

void TeamBattleScene::StateBattle() {
  NetworkManager& nm = *networkManager;
  playSceneUI->ViewCoin();
  ViewTimeUpCountDown();
  // Teams come before coins, because the totals count only players who have a side, and the labels
  // come last to show the newest totals. The return value is not needed here: the call is for late
  // joiners and leavers.
  UpdateTeamPlayer();
  UpdateCoinsOfEachRunners();
  UpdateTeamCoinCounter();
  // Closing time is 45 seconds before the end, or half the match if that is less: 45 left of 180
  // seconds, 30 left of 60.
  if (nm.isMaster() && Game::limitSec <= std::min(45.0f, gamePlaySec / 2) && nm.session()->roomOpen())
    nm.session()->SetRoomOpen(false);
  // The same pattern with a third: 30 seconds left of 180, 20 left of 60. The pointer keeps it to
  // one arrow.
  if (Game::limitSec <= std::min(30.0f, gamePlaySec / 3) && !arrowGold) arrowGold = ArrowGold::Create();
  if (Game::limitSec < 0) {
    // Clients that are not master get nothing done by this call and stay in the battle until
    // "Result" arrives. If the master changes meanwhile, the new one decides, as the value is
    // still 0.
    if (nm.RoomInt16("Result") == 0) DesideResultTeamOnMaster();
    if (nm.RoomInt16("Result") != 0) SetState(&TeamBattleScene::StateEnd);
  }
}

void TeamBattleScene::DesideGameResultRank() {
  const int16_t result = networkManager->RoomInt16("Result");
  if (result == 0) Log::Error("Result still not desided yet.");
  // The side given to the own runner is preferred; the room's map serves only when there is no
  // local runner.
  const int local = Runner::This ? Runner::This->team0AB : LocalTeam();
  Game::resultRank = result == 3 ? 3 : (local == result ? 1 : 2);
  switch (result) {
    case 1: playSceneUI->ViewFinish("RED WIN!", kRed); break;
    case 2: playSceneUI->ViewFinish("BLUE WIN!", kBlue); break;
    case 3: playSceneUI->ViewFinish("DRAW", kGrey); break;
    default: Log::Write("Result = " + std::to_string(result));
  }
}

void TeamBattleScene::StateEnd() {
  // Runs once, before step is raised. The rank has to be set here because the capture below
  // depends on it.
  if (step == 0) {
    DesideGameResultRank();
    UpdateTeamCoinCounter();
    NetSync::SetActiveAll(false);
    for (auto& [id, r] : Runner::dict)
      if (r && !r->Finished()) r->SetFinishBattle();
    if (SoundManager* s = SoundManager::I) s->MusicPlay(SoundManager::Music::SingleBL1, false, 0.9f);
    if (arrowGold) World::Destroy(arrowGold->gameObject());
    arrowGold = nullptr;
    CreateTeamPodium();
  }
  ++step;
  FixedCoinsInResult();
  SetPlayerResultPositionByTeam(step);
  // Only the winning side captures, as a draw gives rank 3.
  if (step == 360 && Game::resultRank == 1 && Runner::hooks.screenCapture) Runner::hooks.screenCapture();
  if (step == endFrames) {
    GameBehaviour::SetPause(false);
    World::LoadScene(GoalScene::kSceneName);
  }
}

void TeamBattleScene::FixedCoinsInResult() { BattleScene::FixCoinsFromMaster(*networkManager); }

engine::Vector2 TeamBattleScene::PodiumSlot(int team, int i) {
  // Odd slots shift 40 towards the middle: red's first three stand at x 56, 88 and 40. Blue's are
  // the same mirrored about x 128, at 200, 168 and 216.
  const float zig = (i & 1) ? 40.0f : 0.0f;
  return team == 1 ? engine::Vector2{56 - 8.0f * float(i) + zig, 348 + 24.0f * float(i)}
                   : engine::Vector2{200 + 8.0f * float(i) - zig, 348 + 24.0f * float(i)};
}

void TeamBattleScene::CreateTeamPodium() {
  const int16_t result = networkManager->RoomInt16("Result");
  // Slots must be counted with the same order and filter as in SetPlayerResultPositionByTeam, or
  // the steps would not lie under their runners.
  int n[3] = {0, 0, 0};
  for (auto& [id, r] : Runner::dict)
    if (r && (r->team0AB == 1 || r->team0AB == 2)) {
      const int team = r->team0AB;
      const engine::Vector2 slot = PodiumSlot(team, n[team]++);
      // The step lies 8 below the slot, or 12 for winners, whose runners grow to 1.5 times the
      // size. On a draw result is 3, which matches no team.
      CreatePodiumStep(slot.x, slot.y - 8 * (result == team ? 1.5f : 1.0f), 1);
    }
}

void TeamBattleScene::SetPlayerResultPositionByTeam(int frame) {
  // k rises from 0 to 1 over 24 frames and scales each movement below, so nothing jumps at the
  // start; at frame 12 it is 0.5.
  const float k = std::clamp(float(frame) / 24, 0.0f, 1.0f);
  const engine::Vector3 cam = CameraUtil::mainP, goal{128, 400, -10};
  CameraUtil::SetMainP(cam + (goal - cam) * (k / 16));
  const int16_t result = networkManager->RoomInt16("Result");
  int n[3] = {0, 0, 0};
  for (auto& [id, r] : Runner::dict) {
    if (!r || r->team0AB < 1 || r->team0AB > 2) continue;
    const int i = n[r->team0AB]++;
    const bool red = r->team0AB == 1;
    const engine::Vector2 slot = PodiumSlot(r->team0AB, i);
    r->scaleLR = red ? 1 : -1;
    // At full k a runner covers 40% of the remaining way in x and half of it in y per frame: 100
    // away in x, it moves 40.
    const float x = r->transP.x + (slot.x - r->transP.x) * k * 0.4f;
    const float y = r->transP.y + (slot.y - r->transP.y) * k * 0.5f;
    r->transP.x = x;
    r->transP.y = y;
    const float grown = result == r->team0AB ? 1.5f : 1.0f;
    // From frame 24 on k is 1, so the size lands exactly on its target.
    r->scale += (grown - r->scale) * k;
    r->SetJumpPose(x, y);
    r->transform()->SetLocalScale({r->scale * r->scaleLR, r->scale, 1});
  }
}
