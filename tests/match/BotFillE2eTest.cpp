// Races whose empty seats the room's bots fill, between a real kestrova-rooms (bot fill on, as the game's own
// server has it) and headless game processes on 127.0.0.1.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "match/MatchProcesses.h"
#include "rooms/RoomsFixture.h"

namespace match_test {
namespace {

using rooms_test::ServerProcess;
using Games = std::vector<std::unique_ptr<GameProcess>>;

std::vector<int> Sorted(std::vector<int> v) {
  std::sort(v.begin(), v.end());
  return v;
}

TEST(BotFillE2eTest, ALonePlayerRacesThreeBotsThatAllFinishAndOnlyItsOwnPlaceIsBooked) {
  ServerProcess server({"--set", "rooms.bot_fill=1"});
  FixtureAssets assets;
  Games games;
  games.push_back(std::make_unique<GameProcess>(server.address(), assets,
                                                std::map<std::string, std::string>{{"MATCH_MATCHING_SEC", "2"}}));
  ASSERT_TRUE(FinishAll(games, 90)) << Outputs(games);
  GameProcess& g = *games[0];
  ASSERT_EQ(g.Finish(0), 0) << g.output();
  // The three seats the player left, every one placed: the player and the bots take places 1 to 4.
  const std::vector<int> result = g.result();
  EXPECT_EQ(Sorted(result), (std::vector<int>{1, 102, 103, 104})) << g.output();
  const int slot = int(std::find(result.begin(), result.end(), 1) - result.begin());
  EXPECT_EQ(g.place(), slot + 1) << g.report();
  for (int bot : {102, 103, 104}) EXPECT_TRUE(g.WaitForLine("bot " + std::to_string(bot) + " driven here", 0)) << g.output();
  // The player's match is booked once, with its place; the bots have no save to book into.
  EXPECT_EQ(g.Saved("play"), "1");
  EXPECT_EQ(g.Saved("finish"), "1");
  EXPECT_EQ(g.Saved("place" + std::to_string(g.place())), "1") << g.report();
}

TEST(BotFillE2eTest, WithTheGameSettingOffTheLonePlayerRacesAlone) {
  ServerProcess server({"--set", "rooms.bot_fill=1"});
  FixtureAssets assets;
  Games games;
  games.push_back(std::make_unique<GameProcess>(
      server.address(), assets, std::map<std::string, std::string>{{"MATCH_MATCHING_SEC", "2"}, {"MATCH_BOT_FILL", "0"}}));
  ASSERT_TRUE(FinishAll(games, 60)) << Outputs(games);
  EXPECT_EQ(games[0]->Finish(0), 0) << Outputs(games);
  EXPECT_EQ(games[0]->place(), 1);
  EXPECT_EQ(games[0]->result(), (std::vector<int>{1, 0, 0, 0}));
  EXPECT_EQ(games[0]->output().find("driven here"), std::string::npos) << games[0]->output();
}

TEST(BotFillE2eTest, WhenTheMasterDiesMidRaceItsBotsMoveToTheOtherDeviceAndFinish) {
  ServerProcess server({"--set", "rooms.bot_fill=1"});
  FixtureAssets assets;
  Games games;
  for (int i = 0; i < 2; ++i) {
    games.push_back(std::make_unique<GameProcess>(server.address(), assets,
                                                  std::map<std::string, std::string>{{"MATCH_MATCHING_SEC", "3"}}));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  // Two players, two bots (seats 3 and 4), driven by the master, the first device.
  ASSERT_TRUE(games[0]->WaitForLine("show \"GO!\"", 30)) << Outputs(games);
  EXPECT_TRUE(games[0]->WaitForLine("bot 104 driven here", 1)) << Outputs(games);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  games[0]->process().Signal(SIGKILL);
  ASSERT_TRUE(games[0]->Finish(5)) << "the master device would not die";
  Games rest;
  rest.push_back(std::move(games[1]));
  ASSERT_TRUE(FinishAll(rest, 90)) << Outputs(rest);
  GameProcess& g = *rest[0];
  EXPECT_EQ(g.Finish(0), 0) << g.output();
  // The survivor took both bots over mid-race and placed them as they finished; the dead master has none.
  for (int bot : {103, 104}) {
    bool driven = false;
    for (const auto& l : g.lines()) {
      double sec = -1;
      if (std::sscanf(l.c_str(), ("bot " + std::to_string(bot) + " driven here playSec %lf").c_str(), &sec) == 1)
        driven = sec > 1;
    }
    EXPECT_TRUE(driven) << bot << "\n" << g.output();
  }
  const std::vector<int> result = g.result();
  ASSERT_EQ(result.size(), 4u) << g.output();
  EXPECT_EQ(Sorted({result[0], result[1], result[2]}), (std::vector<int>{2, 103, 104})) << g.output();
  EXPECT_EQ(result[3], 0);
}

}  // namespace
}  // namespace match_test
