// The practice race: the race scene played alone in a room of one kept in this process, on the same scene,
// network manager and rules as an online race.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "frame/Game.h"
#include "match/BattleScene.h"
#include "match/BotFill.h"
#include "match/MatchAutoplay.h"
#include "match/NetworkManager.h"
#include "match/PlaySceneUI.h"
#include "match/PlayScene.h"
#include "match/PracticeSession.h"
#include "persistence/EJSaveData.h"
#include "platform/Settings.h"
#include "progression/SaveData.h"
#include "runner/Runner.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "stage/Map.h"
#include "support/PlayReset.h"

namespace {

namespace World = engine::World;

TEST(PracticeSessionTest, ARoomOfOneIsJoinedTheWayAServersRoomIs) {
  ResetPlay();
  PracticeSession s;
  std::vector<std::string> seen;
  s.events.onJoinedLobby = [&] {
    seen.push_back("lobby");
    s.JoinRandomRoom({{"Mode", int16_t(1)}});
  };
  s.events.onJoinRandomFailed = [&](const std::string&) {
    seen.push_back("no room");
    rooms_api::RoomSpec room;
    room.maxPlayers = 4;
    room.props = {{"Map", int32_t(0)}};
    s.CreateRoom(room);
  };
  s.events.onJoinedRoom = [&] { seen.push_back("joined"); };
  bool mine = false;
  s.events.onInstantiated = [&](const rooms_api::Object& o, bool m) {
    seen.push_back("object " + o.templateName);
    mine = m && o.owner == 1;
  };
  EXPECT_EQ(s.ServerTime(), 0.0);  // no clock before the connection
  ASSERT_TRUE(s.ConnectToRegion(4, "122", "ME"));
  EXPECT_TRUE(seen.empty());  // answers come with the service call, never inside the request
  for (int i = 0; i < 4; ++i) s.Service();
  EXPECT_EQ(seen, (std::vector<std::string>{"lobby", "no room", "joined"}));
  EXPECT_TRUE(s.inRoom());
  EXPECT_TRUE(s.isMasterClient());
  EXPECT_EQ(s.localActor(), 1);
  ASSERT_EQ(s.players().size(), 1u);
  EXPECT_EQ(s.players()[0].name, "ME");

  s.SetRoomProperties({{"Map", int32_t(3)}, {"Sec", int32_t(1010)}});
  EXPECT_EQ(*net::Get<int32_t>(s.roomProperties(), "Map"), 3);
  s.SetLocalPlayerProperties({{"GoalMS", int32_t(61000)}});
  EXPECT_EQ(*net::Get<int32_t>(s.players()[0].props, "GoalMS"), 61000);
  s.Instantiate("Prefab/Runner/Runner", {88, 48, 0}, {int32_t(0), int32_t(1)});
  s.Service();
  EXPECT_EQ(seen.back(), "object Prefab/Runner/Runner");
  EXPECT_TRUE(mine);

  // The clock is the frame clock.
  const double t0 = s.ServerTime();
  headless::Attach();
  headless::RunFrames(60);
  EXPECT_NEAR(s.ServerTime() - t0, 1.0, 1e-6);

  s.Disconnect();
  EXPECT_FALSE(s.inRoom());
  EXPECT_TRUE(s.players().empty());
  World::Reset();
}

class PracticeRace : public testing::Test {
 protected:
  void SetUp() override {
    ResetPlay();
    headless::Attach();
    RegisterMatchScenes();
    rooms_api::makeSession = [] { return std::make_unique<PracticeSession>(); };
    Settings::Override("match.matching_sec", "1");
    // The practice alone; the bots that fill it by default have their own tests below.
    Settings::Override("match.bot_fill", "0");
  }
  void TearDown() override {
    PlayScene::practiceWorld = 0;
    rooms_api::makeSession = nullptr;
    Settings::Override("match.matching_sec", "");
    Settings::Override("match.bot_fill", "");
    World::Reset();
  }
};

// The race through every shipped map is in tests/maps; here, what the practice leaves behind.
TEST_F(PracticeRace, TheResultIsShownButNothingIsBooked) {
  SaveData::Init();
  const int32_t coins = SaveData::GetCoin();
  const int finished = EJSaveData::GetInt(SaveKey::finish, 0);
  PlayScene::practiceWorld = 1;
  World::LoadSceneNow("PlayScene");
  MatchAutoplay bot([](const std::string&) {}, [] { return 0.0; });
  for (int f = 0; f < 60 * 200 && !bot.reachedResult(); ++f) headless::RunFrames(1);
  ASSERT_TRUE(bot.reachedResult()) << bot.Report();
  EXPECT_EQ(bot.place(), 1);
  EXPECT_EQ(SaveData::GetCoin(), coins);
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::finish, 0), finished);
}

TEST_F(PracticeRace, APracticeBattlePlaysTheChosenBattleMapAloneAndBooksNothing) {
  Settings::Override("match.battle_sec", "10");
  SaveData::Init();
  const int32_t coins = SaveData::GetCoin();
  const int finished = EJSaveData::GetInt(SaveKey::finish, 0);
  PlayScene::practiceWorld = 3;
  World::LoadSceneNow("BattleScene");
  MatchAutoplay bot([](const std::string&) {}, [] { return 0.0; });
  for (int f = 0; f < 60 * 60 && !bot.reachedResult(); ++f) headless::RunFrames(1);
  Settings::Override("match.battle_sec", "");
  ASSERT_TRUE(bot.reachedResult()) << bot.Report();
  EXPECT_EQ(Game::world, 3);
  EXPECT_EQ(bot.place(), 1);
  EXPECT_EQ(SaveData::GetCoin(), coins);
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::finish, 0), finished);
}

// With bot fill on (the practice's default), the empty seats race too: three bots owned by the room, each with
// its mark, all placed by their goals after the player's, and still nothing booked.
TEST_F(PracticeRace, BotsFillTheEmptySeatsTakeTheirPlacesAndBookNothing) {
  Settings::Override("match.bot_fill", "");
  SaveData::Init();
  const int32_t coins = SaveData::GetCoin();
  const int finished = EJSaveData::GetInt(SaveKey::finish, 0);
  PlayScene::practiceWorld = 1;
  World::LoadSceneNow("PlayScene");
  MatchAutoplay bot([](const std::string&) {}, [] { return 0.0; });
  std::vector<Runner*> bots;
  std::vector<int16_t> result;
  int marks = 0;
  for (int f = 0; f < 60 * 200 && !bot.reachedResult(); ++f) {
    headless::RunFrames(1);
    if (PlayScene::I && Game::playSec() > 1 && bots.empty()) {
      bots = PlayScene::I->networkManager->bots();
      for (engine::Object* o : World::Objects()) marks += o->name == "BotMark";
    }
    if (PlayScene::I) result = PlayScene::I->networkManager->RoomInt16Array("Result");
  }
  ASSERT_TRUE(bot.reachedResult()) << bot.Report();
  ASSERT_EQ(bots.size(), 3u);
  EXPECT_EQ(marks, 3);
  std::vector<int16_t> sorted = result;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int16_t>{1, 102, 103, 104})) << "every bot finished, on the seats the player left";
  const int slot = int(std::find(result.begin(), result.end(), int16_t(1)) - result.begin());
  EXPECT_EQ(bot.place(), slot + 1);
  EXPECT_EQ(SaveData::GetCoin(), coins);
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::finish, 0), finished);
}

// A practice battle with its bots: four of them, each counting the coins it picks up and losing some when it
// is hurt, all ranked with the player by the room's coin copies.
TEST_F(PracticeRace, BotsFightAPracticeBattleForCoinsAndAreRankedByThem) {
  Settings::Override("match.bot_fill", "");
  Settings::Override("match.battle_sec", "20");
  SaveData::Init();
  const int32_t coins = SaveData::GetCoin();
  PlayScene::practiceWorld = 3;
  World::LoadSceneNow("BattleScene");
  MatchAutoplay bot([](const std::string&) {}, [] { return 0.0; });
  std::vector<int16_t> result;
  std::map<int, int16_t> copies;
  size_t bots = 0;
  for (int f = 0; f < 60 * 80 && !bot.reachedResult(); ++f) {
    headless::RunFrames(1);
    if (!BattleScene::I) continue;
    NetworkManager& nm = *BattleScene::I->networkManager;
    bots = std::max(bots, nm.bots().size());
    result = nm.RoomInt16Array("Result");
    for (int id : {1, 102, 103, 104, 105}) copies[id] = nm.RoomInt16(BattleScene::CoinKey(id), -1);
  }
  Settings::Override("match.battle_sec", "");
  ASSERT_TRUE(bot.reachedResult()) << bot.Report();
  EXPECT_EQ(bots, 4u);
  std::vector<int16_t> sorted = result;
  std::sort(sorted.begin(), sorted.end());
  ASSERT_EQ(sorted, (std::vector<int16_t>{1, 102, 103, 104, 105}));
  int botCoins = 0;
  for (int id : {102, 103, 104, 105}) {
    EXPECT_GE(copies[id], 0) << "bot " << id << " has no coin copy";
    botCoins += copies[id];
  }
  EXPECT_GT(botCoins, 0) << "the bots picked up no coins";
  for (size_t i = 1; i < result.size(); ++i) EXPECT_GE(copies[result[i - 1]], copies[result[i]]) << i;
  const int slot = int(std::find(result.begin(), result.end(), int16_t(1)) - result.begin());
  EXPECT_EQ(bot.place(), slot + 1);
  EXPECT_EQ(SaveData::GetCoin(), coins);
}

TEST(BotFillDraw, TheKeyChoosesTheRivalsAndTheyFitTheRoom) {
  const float guyle = Runner::context()[size_t(RunnerType::Guyle)].speed;
  const auto bots = BotFill::Draw(123456, {0, 2}, 4, guyle, 3);
  ASSERT_EQ(bots.size(), 2u);
  EXPECT_EQ(bots[0].seat, 1);
  EXPECT_EQ(bots[1].seat, 3);
  EXPECT_EQ(bots[0].id, Runner::kBotIdBase + 2);
  EXPECT_NE(bots[0].name, bots[1].name);
  for (const auto& b : bots) {
    EXPECT_LE(Runner::context()[size_t(b.type)].speed, guyle) << b.name;
    EXPECT_GE(Runner::context()[size_t(b.type)].speed, guyle - 0.15f) << b.name;
    EXPECT_GE(b.level, 1);
    EXPECT_LE(b.level, 3);
    // What travels in the object's data comes back the same on every device.
    auto back = BotFill::FromData(BotFill::Data(b), 123456);
    ASSERT_TRUE(back);
    EXPECT_EQ(back->name, b.name);
    EXPECT_EQ(back->type, b.type);
    EXPECT_EQ(back->level, b.level);
    EXPECT_EQ(back->seat, b.seat);
    EXPECT_EQ(back->skill.reactionFrames, b.skill.reactionFrames);
  }
  // The same key, the same rivals; another key draws again.
  const auto again = BotFill::Draw(123456, {0, 2}, 4, guyle, 3);
  EXPECT_EQ(again[0].name, bots[0].name);
  EXPECT_EQ(again[1].type, bots[1].type);
  bool differs = false;
  for (int32_t key = 1; key < 20 && !differs; ++key) differs = BotFill::Draw(key, {0, 2}, 4, guyle, 3)[0].name != bots[0].name;
  EXPECT_TRUE(differs);
  // A player's object data, or a hostile one, is no bot.
  EXPECT_FALSE(BotFill::FromData({int32_t(0), int32_t(1)}, 1));
  EXPECT_FALSE(BotFill::FromData({int32_t(0), int32_t(1), int32_t(3), std::string("X")}, 1));
  EXPECT_FALSE(BotFill::FromData({int32_t(99), int32_t(1), int32_t(102), std::string("X")}, 1));
}

TEST_F(PracticeRace, AMapOutsideTheListIsAnErrorNotAStart) {
  PlayScene::practiceWorld = 9;
  World::LoadSceneNow("PlayScene");
  MatchAutoplay bot([](const std::string&) {}, [] { return 0.0; });
  headless::RunFrames(60 * 20);
  EXPECT_FALSE(bot.reachedResult());
  EXPECT_NE(bot.Report().find("no world 9"), std::string::npos) << bot.Report();
}

}  // namespace

// --- the master's places and the finish window, in a room with stand-ins for the other players ---

namespace {

// The room of one, with more players in it whose goal times the test sets (as their devices would).
class CrowdedRoom : public PracticeSession {
 public:
  static inline std::map<uint16_t, int32_t> others;  // actor -> "GoalMS"
  std::vector<rooms_api::Player> players() const override {
    std::vector<rooms_api::Player> list = PracticeSession::players();
    if (list.empty()) return list;
    for (auto [actor, goal] : others) list.push_back({actor, "P" + std::to_string(actor), {{"GoalMS", goal}}});
    return list;
  }
};

class MasterPlaces : public PracticeRace {
 protected:
  PlayScene* Enter() {
    rooms_api::makeSession = [] { return std::make_unique<CrowdedRoom>(); };
    CrowdedRoom::others = {{2, 0}, {3, 0}, {4, 0}, {5, 0}};
    World::LoadSceneNow("PlayScene");
    headless::RunFrames(10);
    PlayScene* s = PlayScene::I;
    EXPECT_TRUE(s && s->networkManager->isMaster());
    return s;
  }
  std::vector<int16_t> Result() const { return PlayScene::I->networkManager->RoomInt16Array("Result"); }
};

TEST_F(MasterPlaces, GoalsSeenInOneFrameGoByTheListAndTheFirstSlotSetsTheFirstTime) {
  PlayScene* s = Enter();
  ASSERT_TRUE(s);
  // Actor 3 reached the goal earlier, but both goals arrive in the same frame: the list order wins.
  CrowdedRoom::others[2] = 95000;
  CrowdedRoom::others[3] = 90000;
  s->UpdateResultPlaceOnMaster();
  EXPECT_EQ(Result(), (std::vector<int16_t>{2, 3, 0, 0}));
  EXPECT_EQ(s->networkManager->RoomInt32("1stMS"), 95000);
  s->UpdateResultPlaceOnMaster();  // nothing new: nothing changes
  EXPECT_EQ(Result(), (std::vector<int16_t>{2, 3, 0, 0}));
  // Three more goals for two free slots: the last one seen gets none.
  CrowdedRoom::others[4] = 99000;
  CrowdedRoom::others[5] = 99500;
  s->networkManager->SetLocalPlayerProperties({{"GoalMS", int32_t(98000)}});
  s->UpdateResultPlaceOnMaster();
  EXPECT_EQ(Result(), (std::vector<int16_t>{2, 3, 1, 4}));
  EXPECT_EQ(s->networkManager->RoomInt32("1stMS"), 95000);
}

TEST_F(MasterPlaces, TheRaceEndsThirtySecondsAfterTheFirstGoalWithTheLastTenCounted) {
  PlayScene* s = Enter();
  ASSERT_TRUE(s);
  s->networkManager->SetRoomProperties({{"1stMS", int32_t(95000)}});
  struct Case {
    float playSec;
    std::string shown;  // the centre label, "" when the countdown is not shown yet
  };
  for (const Case& c : {Case{110, ""}, Case{115.5f, "10"}, Case{124.8f, "1"}}) {
    s->playSceneUI->ViewText("");
    Game::SetPlaySec(c.playSec);
    s->ViewFinishCountDown(false);
    EXPECT_NEAR(Game::limitSec, 125 - c.playSec, 1e-3) << c.playSec;
    EXPECT_EQ(s->playSceneUI->readyText(), c.shown) << c.playSec;
  }
  Game::SetPlaySec(125.01f);
  s->ViewFinishCountDown(false);
  EXPECT_LT(Game::limitSec, 0);
}

}  // namespace
