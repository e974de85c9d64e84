// The battle scene in a room kept in this process, with stand-ins for the other players whose coins the
// test sets (as their devices would publish them): the master's coin copies and places, the leader marker,
// the time display and the final coins.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "frame/CameraUtil.h"
#include "frame/Game.h"
#include "match/BattleScene.h"
#include "match/NetworkManager.h"
#include "match/PlayScene.h"
#include "match/PlaySceneUI.h"
#include "match/PracticeSession.h"
#include "match/TeamBattleScene.h"
#include "platform/Localization.h"
#include "platform/Settings.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "runner/Runner.h"
#include "runner/RunnerOverlays.h"
#include "support/PlayReset.h"
#include "support/TempDir.h"

namespace {

namespace World = engine::World;

// The result holds actor numbers, best first, in five slots with 0 for a seat nobody took. With 5,
// 30 and 12 coins for actors 1, 2 and 3 it is 2, 3, 1, 0, 0.
TEST(BattleRankTest, MostCoinsFirstAndTiesToTheEarlierPlayer) {
  struct Case {
    const char* what;
    std::vector<std::pair<int, int>> coins;  // actor, coins, in the room's player order
    std::vector<int16_t> result;
  };
  // The tie rows list the actors out of number order, so a sort that broke ties by actor number
  // would fail them. In the negative row -7 counts as 0, which makes a tie that actor 1 wins by
  // being listed first.
  const Case cases[] = {
      {"distinct", {{1, 5}, {2, 30}, {3, 12}}, {2, 3, 1, 0, 0}},
      {"a tie goes to the earlier in the list", {{4, 9}, {2, 9}, {1, 3}}, {4, 2, 1, 0, 0}},
      {"all equal keep the list order", {{3, 0}, {1, 0}, {2, 0}, {5, 0}, {4, 0}}, {3, 1, 2, 5, 4}},
      {"a negative count ranks as none", {{1, -7}, {2, 0}}, {1, 2, 0, 0, 0}},
      {"alone", {{6, 1}}, {6, 0, 0, 0, 0}},
  };
  for (const Case& c : cases) EXPECT_EQ(BattleScene::RankByCoins(c.coins), c.result) << c.what;
}

// Team 0 in the map means not assigned yet, 1 is red and 2 is blue; players who already have a
// team keep it. With actors 1 and 2 both at 0 and a draw of 1, the counts and strengths are equal
// and 0 < 0 + 1 puts actor 1 in red. Blue is then the smaller team, so actor 2 goes there. In the
// last row red's 5 is not below blue's 3 + 0, so actor 3 goes blue.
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
    // Index of the next draw, starting again for each case. Once the list is used up the draw is
    // 0, so a row that needs no draw can leave its list empty.
    size_t d = 0;
    const bool changed = TeamBattleScene::AssignTeams(
        team, [&](int a) { return c.strength.count(a) ? c.strength.at(a) : 0; },
        [&] { return d < c.draws.size() ? c.draws[d++] : 0; });
    EXPECT_TRUE(changed) << c.what;
    EXPECT_EQ(team, c.after) << c.what;
  }
  // With everyone in a team there is nothing to assign: the call reports no change, whatever the
  // strengths and draws are.
  net::ByteMap settled{{1, 1}, {2, 2}};
  EXPECT_FALSE(TeamBattleScene::AssignTeams(settled, [](int) { return 0; }, [] { return 0; }));
}

// The room of one, with more players in it whose "Coin" the test sets.
class CoinRoom : public PracticeSession {
 public:
  // Static because the scene gets its session from the factory and the tests hold no pointer to
  // it. A test can change the coins in the middle of a match, and the next players() call shows
  // them. The values outlast a test, so LoadOnCoinRoom sets them anew each time.
  static inline std::map<uint16_t, int16_t> others;  // actor -> "Coin"
  std::vector<rooms_api::Player> players() const override {
    std::vector<rooms_api::Player> list = PracticeSession::players();
    if (list.empty()) return list;
    // The local player comes first and the others follow by rising actor number, as the map keeps
    // them. The tie at time-up is settled by this order.
    for (auto [actor, coin] : others) list.push_back({actor, "P" + std::to_string(actor), {{"Coin", coin}}});
    return list;
  }
};

// A match scene loaded on that room with these others in it, ten frames on.
void LoadOnCoinRoom(const char* scene, std::map<uint16_t, int16_t> others) {
  // The order matters: the session factory and the other players must be in place before the scene
  // loads, or it would start on another session or with the coins of the test before. The ten
  // frames then let the scene enter the room and take its first steps.
  ResetPlay();
  headless::Attach();
  RegisterMatchScenes();
  rooms_api::makeSession = [] { return std::make_unique<CoinRoom>(); };
  CoinRoom::others = std::move(others);
  World::LoadSceneNow(scene);
  headless::RunFrames(10);
}

// Takes the factory away so that a later test cannot get a CoinRoom by accident, then clears the
// world with the scene in it. Pointers to the scene must not be used after this.
void LeaveCoinRoom() {
  rooms_api::makeSession = nullptr;
  World::Reset();
}

// The local player is actor 1 and the master, with actors 2 and 3 beside it at no coins. The tests
// set the play time and call the state methods themselves, so each step runs at an exact moment
// and not at whatever time the frames have reached.
class BattleRoom : public testing::Test {
 protected:
  void SetUp() override {
    LoadOnCoinRoom("BattleScene", {{2, 0}, {3, 0}});
    scene = BattleScene::I;
    // A fatal failure here keeps the test body from running, so the tests can use the scene
    // without checking it. TearDown still runs.
    ASSERT_TRUE(scene && scene->networkManager->isMaster());
  }
  void TearDown() override { LeaveCoinRoom(); }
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
  // 50 s played of 90: the coins are copied during the battle, but the result must stay empty
  // until time is up.
  Game::SetPlaySec(50);
  scene->StateBattle();
  EXPECT_EQ(nm().RoomInt16("Coin1"), 12);
  EXPECT_EQ(nm().RoomInt16("Coin2"), 20);
  EXPECT_EQ(nm().RoomInt16("Coin3"), 12);
  EXPECT_EQ(Result()[0], 0);
  // The count beside the runner shows the master's copy, doubled in size for the leader.
  headless::RunFrames(1);
  auto labels = World::FindObjectsOfType<LabelRunnerCoin>();
  ASSERT_EQ(labels.size(), 1u);
  EXPECT_EQ(labels[0]->labelCount->text, "12");
  EXPECT_EQ(labels[0]->labelCount->fontSize, Runner::This->place == 1 ? 12 : 6);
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

// The times are seconds played of 90, so 45 leaves 45 s and 60 leaves 30 s. The rows at 44.9 and
// 59.9 check that neither change comes early.
TEST_F(BattleRoom, TheRoomClosesAtFortyFiveSecondsLeftAndTheLeaderMarkerComesOnceAtThirty) {
  scene->SetState(&BattleScene::StateBattle);
  struct Case {
    float playSec;
    bool open, marker;
  };
  // The first marker seen. Later steps must still point to it, and the count of objects in the
  // world must stay at one, so a second marker made on a later step would fail the test.
  ArrowGold* first = nullptr;
  for (const Case& c : {Case{10, true, false}, Case{44.9f, true, false}, Case{45, false, false},
                        Case{59.9f, false, false}, Case{60, false, true}, Case{70, false, true}, Case{89, false, true}}) {
    Game::SetPlaySec(c.playSec);
    scene->StateBattle();
    EXPECT_EQ(nm().session()->roomOpen(), c.open) << c.playSec;
    EXPECT_EQ(scene->arrowGold != nullptr, c.marker) << c.playSec;
    if (scene->arrowGold && !first) first = scene->arrowGold;
    if (c.marker) {
      EXPECT_EQ(scene->arrowGold, first) << c.playSec;
    }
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
  // Time left is rounded up: 30.2 s played leaves 59.8 and shows 60, and 79.9 leaves 10.1 and
  // shows 11, still without the big digit. At 80.01 there is 9.99 left, so both show 10. With
  // 0.005 s left the time label is already at 0 while the centre still shows 1.
  for (const Case& c : {Case{0, "TIME 90", ""}, Case{0.5f, "TIME 90", ""}, Case{30.2f, "TIME 60", ""},
                        Case{79.9f, "TIME 11", ""}, Case{80.01f, "TIME 10", "10"}, Case{88.7f, "TIME 2", "2"},
                        Case{89.5f, "TIME 1", "1"}, Case{89.995f, "TIME 0", "1"}}) {
    // Empties the centre text first, so that a digit left by the row before cannot pass for one
    // shown now.
    scene->playSceneUI->ViewText("");
    Game::SetPlaySec(c.playSec);
    scene->ViewTimeUpCountDown();
    EXPECT_EQ(scene->playSceneUI->labelTime->text, c.time) << c.playSec;
    EXPECT_EQ(scene->playSceneUI->readyText(), c.centre) << c.playSec;
  }
  // Five seconds past the end the display stays at 0 and does not go negative.
  Game::SetPlaySec(95);
  scene->ViewTimeUpCountDown();
  EXPECT_EQ(scene->playSceneUI->labelTime->text, "TIME 0");
}

// The team battle in the same room: the local runner is the only one with a runner, so it has a team alone.
class TeamRoom : public testing::Test {
 protected:
  void SetUp() override {
    LoadOnCoinRoom("TeamBattleScene", {{2, 0}});
    scene = TeamBattleScene::I;
    ASSERT_TRUE(scene && scene->networkManager->isMaster());
    ASSERT_TRUE(scene->InState(&TeamBattleScene::StateReady));
  }
  void TearDown() override { LeaveCoinRoom(); }
  NetworkManager& nm() { return *scene->networkManager; }
  Runner& me() { return *Runner::This; }
  TeamBattleScene* scene = nullptr;
};

TEST_F(TeamRoom, TheRunnerTakesItsTeamsColoursOnTheGaugeTheNameAndTheOutline) {
  scene->StateReady();
  const int team = scene->LocalTeam();
  // The team depends on a draw, so the checks below accept either one. Without this line a runner
  // with no team would be compared with blue's values.
  ASSERT_TRUE(team == 1 || team == 2);
  EXPECT_EQ(me().team0AB, team);
  auto* sr = me().gameObject()->GetComponent<engine::SpriteRenderer>();
  ASSERT_TRUE(sr);
  EXPECT_EQ(sr->material, engine::SpriteRenderer::Material::Outline);
  EXPECT_EQ(sr->edgeColor, team == 1 ? engine::Color(1, 0, 0, 1) : engine::Color(0, 1, 1, 1));
  // The ready sequence opens with the team's name in its colour.
  EXPECT_EQ(scene->playSceneUI->readyText(), team == 1 ? "RED TEAM" : "BLUE TEAM");
}

TEST_F(TeamRoom, TheTotalsShowOnScreenTheLeaderLarger) {
  struct Case {
    std::vector<int16_t> totals;
    std::string red, blue;
    float redSize, blueSize;
  };
  // The larger total gets size 13 and the other 10; equal totals leave both at 10. The red label
  // has its number last and the blue one first.
  for (const Case& c : {Case{{12, 5}, "RED 12", "5 BLUE", 13, 10}, Case{{12, 30}, "RED 12", "30 BLUE", 10, 13},
                        Case{{7, 7}, "RED 7", "7 BLUE", 10, 10}}) {
    nm().SetRoomProperties({{"TeamCoin", c.totals}});
    headless::RunFrames(1);
    scene->UpdateTeamCoinCounter();
    EXPECT_EQ(scene->labelRedCoin->text, c.red);
    EXPECT_EQ(scene->labelBlueCoin->text, c.blue);
    EXPECT_EQ(scene->labelRedCoin->fontSize, c.redSize) << c.red;
    EXPECT_EQ(scene->labelBlueCoin->fontSize, c.blueSize) << c.blue;
  }
}

TEST_F(TeamRoom, ALateJoinerIsToldItsTeamForSixSeconds) {
  scene->SetState(&TeamBattleScene::StateReady);
  // Thirty seconds already played is what marks a late joiner: StateReady then skips the ready
  // sequence, shows the team and goes straight to the battle.
  Game::SetPlaySec(30);
  scene->StateReady();
  const bool red = scene->LocalTeam() == 1;
  EXPECT_EQ(scene->labelLog->text, red ? "JOIN RED TEAM" : "JOIN BLUE TEAM");
  EXPECT_EQ(scene->labelLog->outlineColor, red ? engine::Color(1, 0, 0, 1) : engine::Color(0, 0.4f, 1, 1));
  EXPECT_TRUE(scene->InState(&TeamBattleScene::StateBattle));
  // At 60 frames a second, six seconds are 360 frames. The text must still be there after 350 and
  // be gone after 370, which leaves ten frames either way.
  headless::RunFrames(6 * 60 - 10);
  EXPECT_FALSE(scene->labelLog->text.empty());
  headless::RunFrames(20);
  EXPECT_EQ(scene->labelLog->text, "");
}

TEST_F(TeamRoom, AtTheEndTheTeamsStandOnThePodiumTheWinnersGrown) {
  struct Case {
    bool won;
    float scale;
  };
  bool first = true;
  for (const Case& c : {Case{true, 1.5f}, Case{false, 1.0f}}) {
    if (!first) {
      // The second case needs a match that has not ended, so the room and scene are built again.
      // The team may come out differently, which is why it is read anew below.
      TearDown();
      SetUp();
    }
    first = false;
    scene->StateReady();
    const int team = me().team0AB;
    ASSERT_TRUE(team == 1 || team == 2);
    // In this mode the result is one team number, not a list of actors. 3 - team names the other
    // side: 1 gives 2 and 2 gives 1.
    nm().SetRoomProperties({{"Result", int16_t(c.won ? team : 3 - team)}});
    Game::SetPlaySec(scene->gamePlaySec + 0.1f);
    scene->SetState(&TeamBattleScene::StateEnd);
    headless::RunFrames(300);
    // The first of a team: (56, 348) facing right for red, (200, 348) facing left for blue.
    EXPECT_NEAR(me().transP.x, team == 1 ? 56 : 200, 0.5f) << c.won;
    EXPECT_NEAR(me().transP.y, 348, 0.5f) << c.won;
    EXPECT_EQ(me().scaleLR, team == 1 ? 1 : -1);
    EXPECT_NEAR(me().scale, c.scale, 0.01f) << c.won;
    EXPECT_EQ(Game::resultRank, c.won ? 1 : 2);
    // The camera went up to the podium.
    EXPECT_GT(CameraUtil::mainP.y, 350.0f);
  }
}

TEST(TeamBattleInfoTest, TheLengthAndTheCoefficientsComeFromTheGameInfoRecord) {
  struct Case {
    const char* what;
    bool fetched;  // whether the record is in
    TeamBattleScene::Info info;
    float sec;
    std::string time;
  };
  const Case cases[] = {
      {"the record's length and coefficients", true, {120, 40, 1.5f, 0.5f}, 120, "TIME 120"},
      {"without the record: 180 s, no weighting", false, {}, 180, "TIME 180"},
  };
  for (const Case& c : cases) {
    // The scene reads the record while it loads, so this must be set first. It refers to the
    // loop's case and is cleared before the next one.
    TeamBattleScene::gameInfo = [&] { return c.fetched ? c.info : TeamBattleScene::Info{}; };
    LoadOnCoinRoom("TeamBattleScene", {});
    TeamBattleScene* scene = TeamBattleScene::I;
    ASSERT_TRUE(scene) << c.what;
    EXPECT_EQ(scene->gamePlaySec, c.sec) << c.what;
    EXPECT_EQ(scene->playSceneUI->labelTime->text, c.time) << c.what;
    EXPECT_EQ(scene->evaluateBP, c.fetched ? 40 : 0) << c.what;
    // The coefficients are static on Runner and can outlive a scene. The case without a record
    // runs second, so it also shows that 1.5 and 0.5 do not carry over into the next match.
    EXPECT_EQ(Runner::teamBattleHpCo, c.fetched ? 1.5f : 1.0f) << c.what;
    EXPECT_EQ(Runner::teamBattleDropCo, c.fetched ? 0.5f : 1.0f) << c.what;
    TeamBattleScene::gameInfo = nullptr;
    LeaveCoinRoom();
  }
}

// A text returned by modeClosed means the mode is closed. The scene must then show it under the
// heading and never ask for a session, which the flag set in the factory proves.
TEST(ModeWindowTest, AMatchOfAModeOnBreakDoesNotStartAndSaysSo) {
  for (const char* sceneName : {"PlayScene", "BattleScene", "TeamBattleScene"}) {
    ResetPlay();
    std::string error;
    // The heading of the message comes from the text table, so the table is loaded before the
    // scene.
    ASSERT_TRUE(Localization::LoadTable(testing_support::SourcePath() / "assets/text/texts.tsv", &error)) << error;
    headless::Attach();
    RegisterMatchScenes();
    bool connected = false;
    rooms_api::makeSession = [&] {
      connected = true;
      return std::make_unique<CoinRoom>();
    };
    // Starts as a mode none of these scenes plays, so the comparison below fails if the hook was
    // never asked.
    Game::Mode asked = Game::Mode::Tutorial;
    NetworkManager::modeClosed = [&](Game::Mode m) {
      asked = m;
      return std::string("open :30 to :44 every hour");
    };
    World::LoadSceneNow(sceneName);
    headless::RunFrames(30);
    ASSERT_TRUE(PlaySceneUI::I) << sceneName;
    EXPECT_TRUE(PlaySceneUI::I->errorShowing()) << sceneName;
    EXPECT_EQ(PlaySceneUI::I->labelError->text, "ON BREAK\nopen :30 to :44 every hour") << sceneName;
    EXPECT_EQ(asked, Game::mode) << sceneName;
    EXPECT_FALSE(connected) << sceneName;
    // Both hooks refer to variables of this loop pass, so they are removed before those go out of
    // scope.
    NetworkManager::modeClosed = nullptr;
    rooms_api::makeSession = nullptr;
    World::Reset();
    Localization::Clear();
  }
}

}  // namespace
