// Races and battles whose empty seats the room's bots fill, between a real kestrova-rooms (bot fill on, as the
// game's own server has it) and headless game processes on 127.0.0.1.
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

// Either switch off, and the thin race is the lone race without bots: the game's setting, or an operator's
// server as it comes (bot fill off unless its operator sets it).
TEST(BotFillE2eTest, WithEitherSettingOffTheLonePlayerRacesAlone) {
  struct Case {
    const char* what;
    std::vector<std::string> serverArgs;
    std::string gameSetting;
  };
  const Case cases[] = {{"the game's setting off", {"--set", "rooms.bot_fill=1"}, "0"},
                        {"an operator's server", {}, "1"}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    ServerProcess server(c.serverArgs);
    FixtureAssets assets;
    Games games;
    games.push_back(std::make_unique<GameProcess>(
        server.address(), assets,
        std::map<std::string, std::string>{{"MATCH_MATCHING_SEC", "2"}, {"MATCH_BOT_FILL", c.gameSetting}}));
    ASSERT_TRUE(FinishAll(games, 60)) << Outputs(games);
    EXPECT_EQ(games[0]->Finish(0), 0) << Outputs(games);
    EXPECT_EQ(games[0]->place(), 1);
    EXPECT_EQ(games[0]->result(), (std::vector<int>{1, 0, 0, 0}));
    EXPECT_EQ(games[0]->output().find("driven here"), std::string::npos) << games[0]->output();
  }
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

// A short battle the matching time ran out on: the bots take the four seats left, count their coins on the
// master and are ranked by them with the player.
const std::map<std::string, std::string> kLoneBattle{{"MATCH_BATTLE_SEC", "20"}, {"MATCH_MATCHING_SEC", "2"}};

std::unique_ptr<GameProcess> BattleDevice(const ServerProcess& server, const FixtureAssets& assets) {
  return std::make_unique<GameProcess>(server.address(), assets, kLoneBattle, std::vector<std::string>{},
                                       "BattleScene");
}

TEST(BotFillE2eTest, ALoneBattleIsFoughtWithFourBotsRankedByTheirCoins) {
  ServerProcess server({"--set", "rooms.bot_fill=1"});
  FixtureAssets assets;
  Games games;
  games.push_back(BattleDevice(server, assets));
  ASSERT_TRUE(FinishAll(games, 90)) << Outputs(games);
  GameProcess& g = *games[0];
  ASSERT_EQ(g.Finish(0), 0) << g.output();
  const std::vector<int> result = g.result();
  EXPECT_EQ(Sorted(result), (std::vector<int>{1, 102, 103, 104, 105})) << g.output();
  const int slot = int(std::find(result.begin(), result.end(), 1) - result.begin());
  EXPECT_EQ(g.place(), slot + 1) << g.report();
  // Every bot's coins are in the room; they pick coins up, and the ranking follows the copies.
  const std::map<int, int> copies = g.roomCoins();
  int botCoins = 0;
  for (int bot : {102, 103, 104, 105}) {
    ASSERT_TRUE(copies.count(bot)) << bot << " " << g.report();
    botCoins += copies.at(bot);
  }
  EXPECT_GT(botCoins, 0) << g.report();
  for (size_t i = 1; i < result.size(); ++i) EXPECT_GE(copies.at(result[i - 1]), copies.at(result[i])) << g.report();
  EXPECT_EQ(g.Saved("finish"), "1");
}

TEST(BotFillE2eTest, ALateJoinerTakesTheSeatOfABot) {
  ServerProcess server({"--set", "rooms.bot_fill=1"});
  FixtureAssets assets;
  Games games;
  games.push_back(BattleDevice(server, assets));
  ASSERT_TRUE(games[0]->WaitForLine("show \"GO!\"", 30)) << Outputs(games);
  games.push_back(BattleDevice(server, assets));
  ASSERT_TRUE(FinishAll(games, 90)) << Outputs(games);
  for (auto& g : games) ASSERT_EQ(g->Finish(0), 0) << Outputs(games);
  // Five seats: the two players and the three bots left (the newcomer took seat 2, whose bot 102 left), the
  // same result on both devices.
  const std::vector<int> result = games[0]->result();
  EXPECT_EQ(Sorted(result), (std::vector<int>{1, 2, 103, 104, 105})) << Outputs(games);
  EXPECT_EQ(games[1]->result(), result) << Outputs(games);
}

}  // namespace
}  // namespace match_test
