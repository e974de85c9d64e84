// The area weapons between separate processes: two devices race on a track with bomb, laser and kick boxes
// over it, through a real kestrova-rooms, and every bomb, laser and kick one device's runner fires reaches
// the other device's copy of that runner with the same values.
#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <thread>

#include "match/MatchProcesses.h"
#include "rooms/RoomsFixture.h"

namespace match_test {
namespace {

// "NetProcFireBomb owner=2 mine=1 300 40 ..." -> {name + owner + values, mine}
struct Fired {
  std::string what;  // the message name, the runner's owner and the values
  bool mine = false;
};

std::vector<Fired> WeaponLines(const std::string& output) {
  static const std::regex line(R"((NetProc(?:FireBomb|Laser|Kick)) owner=(\d+) mine=([01])((?: -?\d+)*))");
  std::vector<Fired> out;
  std::istringstream in(output);
  for (std::string l; std::getline(in, l);) {
    std::smatch m;
    if (std::regex_search(l, m, line)) out.push_back({m[1].str() + " " + m[2].str() + m[4].str(), m[3] == "1"});
  }
  return out;
}

TEST(AreaWeaponE2eTest, BombsLasersAndKicksFiredOnOneDeviceArriveOnTheOtherWithTheSameValues) {
  rooms_test::ServerProcess server;
  FixtureAssets assets;
  const std::map<std::string, std::string> settings{
      {"MATCH_MATCHING_SEC", "2"}, {"MATCH_RACE_MAPS", "RaceArmory"}, {"LOG_QUIET", "0"}};
  std::vector<std::unique_ptr<GameProcess>> games;
  for (int i = 0; i < 2; ++i) {
    games.push_back(std::make_unique<GameProcess>(server.address(), assets, settings));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  EXPECT_TRUE(FinishAll(games, 120));
  for (auto& g : games) EXPECT_EQ(g->Finish(0), 0) << g->output();

  std::multiset<std::string> sent[2], received[2];
  for (int d = 0; d < 2; ++d)
    for (const Fired& f : WeaponLines(games[size_t(d)]->output())) (f.mine ? sent : received)[d].insert(f.what);
  size_t fired = 0;
  for (int d = 0; d < 2; ++d) {
    fired += sent[d].size();
    // Everything a device's own runner fired arrived on the other one, with its values.
    for (const std::string& w : sent[d]) EXPECT_GE(received[1 - d].count(w), sent[d].count(w)) << w;
  }
  std::printf("area weapons: device 1 fired %zu (%zu arrived from device 2), device 2 fired %zu (%zu arrived)\n",
              sent[0].size(), received[0].size(), sent[1].size(), received[1].size());
  for (const std::string& w : sent[0]) std::printf("  device 1: %s\n", w.c_str());
  for (const std::string& w : sent[1]) std::printf("  device 2: %s\n", w.c_str());
  EXPECT_GE(fired, 1u) << "no weapon was fired: " << games[0]->output();
}

}  // namespace
}  // namespace match_test
