// Whole team battles between separate processes: a real kestrova-rooms on 127.0.0.1 and ten headless game
// processes split into red and blue by the master.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "match/MatchProcesses.h"
#include "rooms/RoomsFixture.h"

namespace match_test {
namespace {

using rooms_test::ServerProcess;


TEST(TeamBattleE2eTest, TenDevicesSplitFiveAndFiveAndAgreeOnTheTotalsAndTheResult) {
  ServerProcess server;
  FixtureAssets assets;
  Games games;
  // A 30-second team battle; the devices join within the ten seconds before the start.
  for (int i = 0; i < 10; ++i) {
    games.push_back(std::make_unique<GameProcess>(server.address(), assets,
                                                  std::map<std::string, std::string>{{"MATCH_TEAM_BATTLE_SEC", "30"}},
                                                  std::vector<std::string>{}, "TeamBattleScene"));
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
  }
  ASSERT_TRUE(FinishAll(games, 200)) << Outputs(games);
  for (auto& g : games) ASSERT_EQ(g->Finish(0), 0) << Outputs(games);

  const std::vector<int> result = games[0]->result();
  const std::vector<int> totals = games[0]->teamCoin();
  ASSERT_EQ(result.size(), 1u) << Outputs(games);
  ASSERT_EQ(totals.size(), 2u) << Outputs(games);
  const int expected = totals[0] > totals[1] ? 1 : (totals[1] > totals[0] ? 2 : 3);
  EXPECT_EQ(result[0], expected) << games[0]->report();
  int members[3] = {0, 0, 0}, sums[3] = {0, 0, 0};
  for (auto& g : games) {
    // The same teams' totals and result everywhere.
    EXPECT_EQ(g->result(), result) << g->report();
    EXPECT_EQ(g->teamCoin(), totals) << g->report();
    const int team = g->team();
    ASSERT_TRUE(team == 1 || team == 2) << g->report();
    ++members[team];
    sums[team] += g->coins();
    // Each device's final coins are the master's copy of them.
    EXPECT_EQ(g->coins(), g->roomCoins()[g->actor()]) << g->report();
    EXPECT_EQ(g->place(), result[0] == 3 ? 3 : (team == result[0] ? 1 : 2)) << g->report();
  }
  EXPECT_EQ(members[1], 5);
  EXPECT_EQ(members[2], 5);
  // Each team's total is the sum of its members' final coins.
  EXPECT_EQ(sums[1], totals[0]);
  EXPECT_EQ(sums[2], totals[1]);
  EXPECT_GT(sums[1] + sums[2], 0) << "nobody collected a coin";
}

}  // namespace
}  // namespace match_test
