// Whole battles between separate processes: a real kestrova-rooms on 127.0.0.1 and headless game processes,
// the first three starting the battle, two late joiners, and one too late for the room.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "match/MatchProcesses.h"
#include "rooms/RoomsFixture.h"

namespace match_test {
namespace {

using rooms_test::ServerProcess;
using Games = std::vector<std::unique_ptr<GameProcess>>;

// A 30-second battle: the room closes at 15 s left, the leader shows at 10 s left.
const std::map<std::string, std::string> kShortBattle{{"MATCH_BATTLE_SEC", "30"}, {"MATCH_MATCHING_SEC", "20"}};

std::unique_ptr<GameProcess> Device(const ServerProcess& server, const FixtureAssets& assets,
                                    std::map<std::string, std::string> settings = kShortBattle) {
  return std::make_unique<GameProcess>(server.address(), assets, settings, std::vector<std::string>{},
                                       "BattleScene");
}

std::string Outputs(const Games& games) {
  std::string all;
  for (size_t i = 0; i < games.size(); ++i) all += "--- device " + std::to_string(i + 1) + "\n" + games[i]->output();
  return all;
}

// Pumps every device (their pipes must not fill) for a while.
void PumpFor(Games& games, double seconds) {
  const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < until) {
    for (auto& g : games) g->Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
}

TEST(BattleE2eTest, FiveDevicesWithTwoLateJoinersAgreeOnThePlacesAndTheCoins) {
  ServerProcess server;
  FixtureAssets assets;
  Games games;
  // Three start the battle: the third join fixes the match, not the 20-second matching time.
  for (int i = 0; i < 3; ++i) {
    games.push_back(Device(server, assets));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  ASSERT_TRUE(games[0]->WaitForLine("show \"GO!\"", 60)) << Outputs(games);
  const auto ready = games[0]->FirstShown("READY?"), go = games[0]->FirstShown("GO!");
  ASSERT_TRUE(ready && go);
  EXPECT_LT(go->server - ready->server, 9.5) << "the battle waited for the matching time";
  // Two late joiners, a few seconds into the battle, while the room is still open.
  PumpFor(games, 4);
  games.push_back(Device(server, assets));
  PumpFor(games, 0.5);
  games.push_back(Device(server, assets));
  // One more after the room closed at 15 s left: it cannot join and makes a room of its own.
  PumpFor(games, 14);
  Games late;
  late.push_back(Device(server, assets, {{"MATCH_BATTLE_SEC", "10"}, {"MATCH_MATCHING_SEC", "1"}}));

  ASSERT_TRUE(FinishAll(games, 150)) << Outputs(games);
  for (auto& g : games) ASSERT_EQ(g->Finish(0), 0) << Outputs(games);

  // One result everywhere, with all five ranked; the master's coin copies are the same on every device.
  const std::vector<int> result = games[0]->result();
  const std::map<int, int> copies = games[0]->roomCoins();
  ASSERT_EQ(result.size(), 5u) << Outputs(games);
  std::vector<int> sorted = result;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4, 5})) << Outputs(games);
  ASSERT_EQ(copies.size(), 5u) << games[0]->report();
  // Places follow the copies: never more coins further down.
  for (size_t i = 1; i < result.size(); ++i) EXPECT_GE(copies.at(result[i - 1]), copies.at(result[i])) << games[0]->report();
  int total = 0;
  std::vector<int> places;
  for (auto& g : games) {
    EXPECT_EQ(g->result(), result) << g->report();
    EXPECT_EQ(g->roomCoins(), copies) << g->report();
    const int slot = int(std::find(result.begin(), result.end(), g->actor()) - result.begin());
    EXPECT_EQ(g->place(), slot + 1) << g->report();
    // Each device's final coins are the master's copy of them.
    EXPECT_EQ(g->coins(), copies.at(g->actor())) << g->report();
    total += g->coins();
    places.push_back(g->place());
    EXPECT_EQ(g->Saved("play"), "1");
    EXPECT_EQ(g->Saved("finish"), "1");
  }
  std::sort(places.begin(), places.end());
  EXPECT_EQ(places, (std::vector<int>{1, 2, 3, 4, 5}));
  EXPECT_GT(total, 0) << "nobody collected a coin";
  // The late joiners came into the running battle: their play started seconds in, and they played to its end.
  for (size_t i = 3; i < 5; ++i) {
    auto joined = games[i]->FirstShown("GO!");
    ASSERT_TRUE(joined) << games[i]->output();
    EXPECT_GT(joined->playSec, 3) << games[i]->output();
    EXPECT_LT(joined->playSec, 15) << games[i]->output();
  }

  ASSERT_TRUE(FinishAll(late, 90)) << Outputs(late);
  EXPECT_EQ(late[0]->Finish(0), 0) << late[0]->output();
  EXPECT_EQ(late[0]->actor(), 1) << late[0]->report();
  EXPECT_EQ(late[0]->result(), (std::vector<int>{1, 0, 0, 0, 0})) << late[0]->report();
}

}  // namespace
}  // namespace match_test
