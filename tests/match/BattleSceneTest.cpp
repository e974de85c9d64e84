// The battle scene in a room kept in this process, with stand-ins for the other players whose coins the
// test sets (as their devices would publish them): the master's coin copies and places, the leader marker,
// the time display and the final coins.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frame/Game.h"
#include "match/BattleScene.h"
#include "match/NetworkManager.h"
#include "match/PlayScene.h"
#include "match/PlaySceneUI.h"
#include "match/PracticeSession.h"
#include "match/TeamBattleScene.h"
#include "platform/Settings.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "runner/RunnerOverlays.h"
#include "support/PlayReset.h"

namespace {

namespace World = engine::World;

TEST(BattleRankTest, MostCoinsFirstAndTiesToTheEarlierPlayer) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> coins;  // actor, coins, in the room's player order
    std::vector<int16_t> result;
  };
  const Case cases[] = {
      {"distinct", {{1, 5}, {2, 30}, {3, 12}}, {2, 3, 1, 0, 0}},
      {"a tie goes to the earlier in the list", {{4, 9}, {2, 9}, {1, 3}}, {4, 2, 1, 0, 0}},
      {"all equal keep the list order", {{3, 0}, {1, 0}, {2, 0}, {5, 0}, {4, 0}}, {3, 1, 2, 5, 4}},
      {"a negative count ranks as none", {{1, -7}, {2, 0}}, {1, 2, 0, 0, 0}},
      {"alone", {{6, 1}}, {6, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(BattleScene::RankByCoins(c.coins), c.result) << c.what;
}

TEST(TeamGroupingTest, TheSmallerTeamFirstThenTheWeakerWithTheSharedDraw) {
  struct Case {
    const char* what;
    net::ByteMap before;
    std::map<int, int> strength;  // by actor; 0 when absent
    std::vector<int> draws;       // the shared 0/1 draws, in order
    net::ByteMap after;
  };
  const Case cases[] = {
      {"the first of two: equal empty teams, red when 0 < 0 + draw", {{1, 0}, {2, 0}}, {}, {1}, {{1, 1}, {2, 2}}},
      {"the first of two with draw 0 goes blue", {{1, 0}, {2, 0}}, {}, {0}, {{1, 2}, {2, 1}}},
      {"red two, blue one: blue whatever the strengths", {{1, 1}, {2, 1}, {3, 2}, {4, 0}}, {{3, 99}}, {},
       {{1, 1}, {2, 1}, {3, 2}, {4, 2}}},
      {"equal counts: to the weaker side", {{1, 1}, {2, 2}, {3, 0}}, {{1, 5}, {2, 3}}, {0},
       {{1, 1}, {2, 2}, {3, 2}}},
  };
  for (const Case& c : cases) {
    net::ByteMap team = c.before;
    size_t d = 0;
    const bool changed = TeamBattleScene::AssignTeams(
        team, [&](int a) { return c.strength.count(a) ? c.strength.at(a) : 0; },
        [&] { return d < c.draws.size() ? c.draws[d++] : 0; });
    EXPECT_TRUE(changed) << c.what;
    EXPECT_EQ(team, c.after) << c.what;
  }
  net::ByteMap settled{{1, 1}, {2, 2}};
  EXPECT_FALSE(TeamBattleScene::AssignTeams(settled, [](int) { return 0; }, [] { return 0; }));
}

// The room of one, with more players in it whose "Coin" the test sets.
class CoinRoom : public PracticeSession {
 public:
  static inline std::map<uint16_t, int16_t> others;  // actor -> "Coin"
  std::vector<rooms_api::Player> players() const override {
    std::vector<rooms_api::Player> list = PracticeSession::players();
    if (list.empty()) return list;
    for (auto [actor, coin] : others) list.push_back({actor, "P" + std::to_string(actor), {{"Coin", coin}}});
    return list;
  }
};

class BattleRoom : public testing::Test {
 protected:
  void SetUp() override {
    ResetPlay();
    headless::Attach();
    RegisterMatchScenes();
    rooms_api::makeSession = [] { return std::make_unique<CoinRoom>(); };
    CoinRoom::others = {{2, 0}, {3, 0}};
    World::LoadSceneNow("BattleScene");
    headless::RunFrames(10);
    scene = BattleScene::I;
    ASSERT_TRUE(scene && scene->networkManager->isMaster());
  }
  void TearDown() override {
    rooms_api::makeSession = nullptr;
    World::Reset();
  }
  NetworkManager& nm() { return *scene->networkManager; }
  std::vector<int16_t> Result() { return nm().RoomInt16Array("Result"); }
  BattleScene* scene = nullptr;
};

TEST_F(BattleRoom, ThreePlayersStartTheBattleAndTheRoomStaysOpen) {
  // The third player was in the room from the first frame: the master fixed the match at once.
  EXPECT_NE(nm().RoomInt32("Map"), 0);
  EXPECT_NE(nm().RoomInt32("Sec"), 0);
  EXPECT_TRUE(nm().session()->roomOpen());
  EXPECT_TRUE(scene->InState(&BattleScene::StateReady));
}

TEST_F(BattleRoom, TheMasterCopiesEveryonesCoinsAndRanksByThemAtTimeUp) {
  scene->SetState(&BattleScene::StateBattle);
  Game::coin = 12;
  CoinRoom::others = {{2, 20}, {3, 12}};
  Game::SetPlaySec(50);
  scene->StateBattle();
  EXPECT_EQ(nm().RoomInt16("Coin1"), 12);
  EXPECT_EQ(nm().RoomInt16("Coin2"), 20);
  EXPECT_EQ(nm().RoomInt16("Coin3"), 12);
  EXPECT_EQ(Result()[0], 0);
  // Past time-up: 2 first, then the tie between 1 and 3 goes to 1, earlier in the list.
  Game::SetPlaySec(90.1f);
  scene->StateBattle();
  EXPECT_EQ(Result(), (std::vector<int16_t>{2, 1, 3, 0, 0}));
  EXPECT_TRUE(scene->InState(&BattleScene::StateEnd));
  // The master's copy is final: a coin picked up after it was taken does not count.
  Game::coin = 15;
  scene->StateEnd();
  EXPECT_EQ(Game::coin, 12);
  // The room is closed for late joiners by then.
  EXPECT_FALSE(nm().session()->roomOpen());
}

TEST_F(BattleRoom, TheRoomClosesAtFortyFiveSecondsLeftAndTheLeaderMarkerComesOnceAtThirty) {
  scene->SetState(&BattleScene::StateBattle);
  struct Case {
    float playSec;
    bool open, marker;
  };
  ArrowGold* first = nullptr;
  for (const Case& c : {Case{10, true, false}, Case{44.9f, true, false}, Case{45, false, false},
                        Case{59.9f, false, false}, Case{60, false, true}, Case{70, false, true}, Case{89, false, true}}) {
    Game::SetPlaySec(c.playSec);
    scene->StateBattle();
    EXPECT_EQ(nm().session()->roomOpen(), c.open) << c.playSec;
    EXPECT_EQ(scene->arrowGold != nullptr, c.marker) << c.playSec;
    if (scene->arrowGold && !first) first = scene->arrowGold;
    if (c.marker) EXPECT_EQ(scene->arrowGold, first) << c.playSec;
    headless::RunFrames(1);
    EXPECT_EQ(World::FindObjectsOfType<ArrowGold>().size(), c.marker ? 1u : 0u) << c.playSec;
  }
}

TEST_F(BattleRoom, TheTimeCountsNinetyToZeroWithTheLastTenAlsoBig) {
  scene->SetState(&BattleScene::StateBattle);
  struct Case {
    float playSec;
    std::string time, centre;  // centre "": no countdown digit shown
  };
  for (const Case& c : {Case{0, "TIME 90", ""}, Case{0.5f, "TIME 90", ""}, Case{30.2f, "TIME 60", ""},
                        Case{79.9f, "TIME 11", ""}, Case{80.01f, "TIME 10", "10"}, Case{88.7f, "TIME 2", "2"},
                        Case{89.5f, "TIME 1", "1"}, Case{89.995f, "TIME 0", "1"}}) {
    scene->playSceneUI->ViewText("");
    Game::SetPlaySec(c.playSec);
    scene->ViewTimeUpCountDown();
    EXPECT_EQ(scene->playSceneUI->labelTime->text, c.time) << c.playSec;
    EXPECT_EQ(scene->playSceneUI->readyText(), c.centre) << c.playSec;
  }
  Game::SetPlaySec(95);
  scene->ViewTimeUpCountDown();
  EXPECT_EQ(scene->playSceneUI->labelTime->text, "TIME 0");
}

}  // namespace
