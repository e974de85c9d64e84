// The practice race: the race scene played alone in a room of one kept in this process, on the same scene,
// network manager and rules as an online race.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frame/Game.h"
#include "match/MatchAutoplay.h"
#include "match/NetworkManager.h"
#include "match/PlaySceneUI.h"
#include "match/PlayScene.h"
#include "match/PracticeSession.h"
#include "persistence/EJSaveData.h"
#include "platform/Settings.h"
#include "progression/SaveData.h"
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
  }
  void TearDown() override {
    PlayScene::practiceWorld = 0;
    rooms_api::makeSession = nullptr;
    Settings::Override("match.matching_sec", "");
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
