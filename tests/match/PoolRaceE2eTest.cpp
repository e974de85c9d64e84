// A whole race between game processes that each reach a different room server of one pool (three
// kestrova-rooms sharing their lobby through a real redis-server): they meet in one room and agree on it.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "match/MatchProcesses.h"
#include "rooms/PoolFixture.h"

namespace match_test {
namespace {

using rooms_test::RedisProcess;
using rooms_test::ServerProcess;

TEST(PoolRaceE2eTest, DevicesOnThreeServersOfOnePoolRaceInOneRoom) {
  RedisProcess redis;
  std::vector<std::unique_ptr<ServerProcess>> servers;
  for (int i = 0; i < 3; ++i) servers.push_back(std::make_unique<ServerProcess>(rooms_test::PoolArgs(redis, "race")));
  std::vector<ServerProcess*> all;
  for (auto& s : servers) all.push_back(s.get());
  ASSERT_TRUE(rooms_test::WaitForPool(all, 3));
  FixtureAssets assets;
  std::vector<std::unique_ptr<GameProcess>> games;
  for (int i = 0; i < 3; ++i) {
    games.push_back(std::make_unique<GameProcess>(servers[size_t(i)]->address(), assets,
                                                  std::map<std::string, std::string>{{"MATCH_MATCHING_SEC", "6"}}));
    // The first makes the room; the pool must have heard of it before the next one looks.
    std::this_thread::sleep_for(std::chrono::milliseconds(800));
  }
  std::string outputs;
  auto describe = [&] {
    outputs.clear();
    for (size_t i = 0; i < games.size(); ++i) outputs += "--- device " + std::to_string(i + 1) + "\n" + games[i]->output();
    return outputs;
  };
  ASSERT_TRUE(FinishAll(games, 90)) << describe();
  for (auto& g : games) ASSERT_EQ(g->Finish(0), 0) << describe();
  // One room: the same result everywhere, with the three actors in it, and each place its actor's slot.
  const std::vector<int> result = games[0]->result();
  ASSERT_EQ(result.size(), 4u) << describe();
  std::vector<int> actors(result.begin(), result.begin() + 3);
  std::sort(actors.begin(), actors.end());
  EXPECT_EQ(actors, (std::vector<int>{1, 2, 3})) << describe();
  for (auto& g : games) {
    EXPECT_EQ(g->result(), result) << g->report();
    const int slot = int(std::find(result.begin(), result.end(), g->actor()) - result.begin());
    EXPECT_EQ(g->place(), slot + 1) << g->report();
  }
}

}  // namespace
}  // namespace match_test
