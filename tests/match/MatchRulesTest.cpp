// The rules of a race that need no server: the stream record and its correction, places, the finish walk,
// the room a race makes, and the result screen's time text.
#include <gtest/gtest.h>

#include "match/GoalScene.h"
#include "match/NetSync.h"
#include "match/PlayScene.h"
#include "support/RunnerSim.h"

namespace {

using runner_sim::RunnerSim;

TEST(NetSyncRecordTest, TruncatesToSixInt16sAndRefusesForeignRecords) {
  NetSync::Record rec{int16_t(-3), 2001, 383, -64, 0x310, 100};
  auto values = NetSync::Encode(rec);
  ASSERT_EQ(values.size(), 6u);
  for (const auto& v : values) EXPECT_TRUE(std::holds_alternative<int16_t>(v));
  auto back = NetSync::Decode(values);
  ASSERT_TRUE(back);
  EXPECT_EQ(back->x, -3);
  EXPECT_EQ(back->vy, -64);
  EXPECT_EQ(back->touchBit, 0x310);
  // A record of another type or length is not applied.
  auto wrongType = values;
  wrongType[2] = int32_t(383);
  EXPECT_FALSE(NetSync::Decode(wrongType));
  values.pop_back();
  EXPECT_FALSE(NetSync::Decode(values));
}

TEST(NetSyncRecordTest, ACopyJumpsOnlyWhenOffByMoreThanItsPredictedMovement) {
  struct Case {
    engine::Vector2 current, sample, v;
    bool jumps;
  };
  const Case cases[] = {
      {{100, 50}, {100, 50}, {0, 0}, false},           // where it should be
      {{100.5f, 50}, {100, 50}, {0, 0}, false},        // 0.25 < 0.5
      {{100.8f, 50}, {100, 50}, {0, 0}, true},         // 0.64 >= 0.5: off by more than 0.7 units
      {{104, 50}, {100, 50}, {2, 0}, false},           // ahead by two frames of movement: no jump
      {{100, 50}, {100, 50}, {2, 0}, false},           // 4² < 6² + 0.5
      {{93, 50}, {100, 50}, {2, 0}, true},             // 11² >= 6² + 0.5
      {{100, 40}, {100, 50}, {0, -1}, true},           // 8² >= 3² + 0.5
  };
  for (const Case& c : cases)
    EXPECT_EQ(Runner::SampleJumps(c.current, c.sample, c.v), c.jumps)
        << c.current.x << "," << c.current.y << " sample " << c.sample.x << " v " << c.v.x << "," << c.v.y;
}

TEST(RaceRoomTest, TheRoomHoldsEveryPropertyWithItsType) {
  Game::mode = Game::Mode::Race;
  rooms_api::RoomSpec room = PlayScene::CreateRoom();
  EXPECT_EQ(room.maxPlayers, 4);
  EXPECT_TRUE(room.visible);
  EXPECT_TRUE(room.open);
  EXPECT_TRUE(room.masterOnlyWrites);
  EXPECT_EQ(room.lobbyKeys, std::vector<std::string>{"Mode"});
  EXPECT_EQ(net::Get<int16_t>(room.props, "Mode") ? *net::Get<int16_t>(room.props, "Mode") : -1, 1);
  for (const char* key : {"Match", "Key", "Map", "Sec", "1stMS"}) EXPECT_TRUE(net::Get<int32_t>(room.props, key)) << key;
  EXPECT_EQ(*net::Get<int32_t>(room.props, "Match"), 60);
  const auto* result = net::Get<std::vector<int16_t>>(room.props, "Result");
  ASSERT_TRUE(result);
  EXPECT_EQ(*result, (std::vector<int16_t>{0, 0, 0, 0}));
  Game::Reset();
}

TEST(GoalSceneTextTest, TimesHaveNoLeadingZeros) {
  EXPECT_EQ(GoalScene::GetTimeString(5432), "1'30.533");
  EXPECT_EQ(GoalScene::GetTimeString(3605), "1'0.83");
  EXPECT_EQ(GoalScene::GetTimeString(0), "0'0.0");
  EXPECT_EQ(GoalScene::rankText[7], std::string("FINISH"));
  EXPECT_EQ(GoalScene::rankingBonusCoins[2], 150);
}

class RacePlaceTest : public RunnerSim {
 protected:
  Runner* Racer(int pid, float x, bool mine) {
    Runner* r = Spawn(RunnerType::Guyle, x, kGroundY);
    r->netView = {pid, mine, {}};
    return r;
  }
};

TEST_F(RacePlaceTest, LivePlacesCountEqualXAsAheadThenThePublishedResultWins) {
  Game::mode = Game::Mode::Race;
  FlatMap(200, 12);
  Runner* a = Racer(1, 300, true);
  Runner* b = Racer(2, 300, false);
  Runner* c = Racer(3, 100, false);
  Run(1);
  for (Runner* r : {a, b, c}) r->SetTransP(r == c ? 100.0f : 300.0f, kGroundY);
  const std::vector<int16_t> none{0, 0, 0, 0};
  for (Runner* r : {a, b, c}) r->UpdatePlaceRace(none);
  EXPECT_EQ(a->place, 2);  // a tie: each counts the other as ahead
  EXPECT_EQ(b->place, 2);
  EXPECT_EQ(c->place, 3);
  EXPECT_EQ(Game::resultRank, 0);
  // Published: the order of the goals, whatever the positions.
  const std::vector<int16_t> result{3, 1, 0, 0};
  for (Runner* r : {a, b, c}) r->UpdatePlaceRace(result);
  EXPECT_EQ(c->place, 1);
  EXPECT_EQ(a->place, 2);
  EXPECT_EQ(Game::resultRank, 2);
  EXPECT_EQ(b->place, 2);  // not in it yet: still live while time is left
  Game::limitSec = -0.1f;
  b->UpdatePlaceRace(result);
  EXPECT_EQ(b->place, 6);
}

TEST_F(RacePlaceTest, FinishersWalkToTheirSlotsAtTheGoal) {
  Game::mode = Game::Mode::Race;
  Map* map = FlatMap(100, 12);
  Runner* a = Racer(1, 1400, true);
  Run(1);
  a->place = 2;
  a->SetFinishRaceInGoal();
  EXPECT_TRUE(a->Finished());
  Run(200);
  EXPECT_NEAR(a->transP.x, map->totalX() - 84, 0.5);
  EXPECT_NEAR(a->transP.y, 62, 0.5);
}

}  // namespace
