// Whole battles between separate processes: a real kestrova-rooms on 127.0.0.1 and headless game processes:
// the first three starting the battle, two late joiners, and one too late for the room; the master killed
// mid-battle; a modified client writing the coin copies, teams and result of battle and team battle rooms.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <functional>
#include <thread>

#include "match/MatchProcesses.h"
#include "platform/net/Protocol.h"
#include "rooms/RoomsFixture.h"

namespace match_test {
namespace {

using rooms_test::PumpUntil;
using rooms_test::ServerProcess;

// A 30-second battle: the room closes at 15 s left, the leader shows at 10 s left.
const std::map<std::string, std::string> kShortBattle{{"MATCH_BATTLE_SEC", "30"}, {"MATCH_MATCHING_SEC", "20"}};

std::unique_ptr<GameProcess> Device(const ServerProcess& server, const FixtureAssets& assets,
                                    std::map<std::string, std::string> settings = kShortBattle) {
  return std::make_unique<GameProcess>(server.address(), assets, settings, std::vector<std::string>{},
                                       "BattleScene");
}


// Devices a little apart: the first makes the room, the others find it.
Games Devices(const ServerProcess& server, const FixtureAssets& assets, int count) {
  Games games;
  for (int i = 0; i < count; ++i) {
    games.push_back(Device(server, assets));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return games;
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
  // Three start the battle: the third join fixes the match, not the 20-second matching time.
  Games games = Devices(server, assets, 3);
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

std::string CoinKey(int actor) { return "Coin" + std::to_string(actor); }

int Sum(const std::map<int, int>& copies, const std::vector<int>& actors) {
  int total = 0;
  for (int a : actors) total += copies.count(a) ? copies.at(a) : 0;
  return total;
}

TEST(BattleE2eTest, WhenTheMasterDiesMidBattleTheNewMasterCopiesTheCoinsAndDecides) {
  ServerProcess server;
  FixtureAssets assets;
  Games games = Devices(server, assets, 4);
  // The first device made the room: it is the master. It dies four seconds into the battle.
  ASSERT_TRUE(games[0]->WaitForLine("show \"GO!\"", 60)) << Outputs(games);
  PumpFor(games, 4);
  games[0]->process().Signal(SIGKILL);
  ASSERT_TRUE(games[0]->Finish(5)) << "the master device would not die";
  EXPECT_EQ(games[0]->report(), "") << games[0]->output();
  Games rest;
  for (size_t i = 1; i < games.size(); ++i) rest.push_back(std::move(games[i]));
  ASSERT_TRUE(FinishAll(rest, 120)) << Outputs(rest);
  for (auto& g : rest) ASSERT_EQ(g->Finish(0), 0) << Outputs(rest);

  // One survivor took over during the battle; it went on copying the others' coins.
  std::vector<int> survivors;
  for (auto& g : rest) survivors.push_back(g->actor());
  std::sort(survivors.begin(), survivors.end());
  int takeovers = 0;
  std::map<int, int> found;
  for (auto& g : rest) {
    for (const auto& line : g->lines()) {
      int actor = 0;
      double playSec = 0;
      char room[256] = "";
      if (std::sscanf(line.c_str(), "master actor %d playSec %lf room %255s", &actor, &playSec, room) != 3) continue;
      ++takeovers;
      EXPECT_EQ(actor, g->actor()) << line;
      EXPECT_GT(playSec, 3) << line;
      // The copies it found then, against the final ones: the survivors kept collecting, and it copied.
      found = ParseCoinCopies(room);
    }
  }
  EXPECT_EQ(takeovers, 1) << Outputs(rest);

  // The new master ranked the players left in the room: the three survivors, the dead master nowhere.
  const std::vector<int> result = rest[0]->result();
  ASSERT_EQ(result.size(), 5u) << Outputs(rest);
  std::vector<int> ranked(result.begin(), result.begin() + 3);
  std::sort(ranked.begin(), ranked.end());
  EXPECT_EQ(ranked, survivors) << rest[0]->report();
  EXPECT_EQ(result[3], 0);
  EXPECT_EQ(result[4], 0);
  const std::map<int, int> copies = rest[0]->roomCoins();
  for (size_t i = 1; i < 3; ++i) EXPECT_GE(copies.at(result[i - 1]), copies.at(result[i])) << rest[0]->report();
  for (auto& g : rest) {
    EXPECT_EQ(g->result(), result) << g->report();
    EXPECT_EQ(g->roomCoins(), copies) << g->report();
    EXPECT_EQ(g->coins(), copies.at(g->actor())) << g->report();
  }
  EXPECT_GT(Sum(copies, survivors), Sum(found, survivors)) << Outputs(rest);
}

// A modified client in the room, speaking the protocol by hand, writes another player's "Coin" and the
// master's keys during the battle: the server refuses each write, and no device's match changes.
struct ForgedWrites {
  const char* scene;
  int16_t mode;
  std::map<std::string, std::string> settings;
  // The room keys forged, given the first device's actor and the cheat's own.
  std::function<std::vector<net::Properties>(uint16_t victim, uint16_t me)> roomWrites;
};

void PlayWithAModifiedClient(const ForgedWrites& c) {
  ServerProcess server;
  FixtureAssets assets;
  Games games;
  auto device = [&] {
    return std::make_unique<GameProcess>(server.address(), assets, c.settings, std::vector<std::string>{}, c.scene);
  };
  games.push_back(device());
  rooms_test::RawPeer cheat;
  ASSERT_TRUE(cheat.Connect(server.port()));
  std::optional<net::RoomJoined> joined;
  for (int tries = 0; tries < 100 && !joined; ++tries) {
    cheat.Send(net::JoinRandom{{{"Mode", c.mode}}, 0, {}});
    PumpUntil({}, [&] {
      games[0]->Pump();
      return false;
    }, 0.1, {&cheat});
    joined = cheat.WaitFor<net::RoomJoined>(0.2);
    if (!joined) (void)cheat.WaitFor<net::Failed>(0);
  }
  ASSERT_TRUE(joined) << games[0]->output();
  const uint16_t me = joined->actor, victim = joined->master;
  games.push_back(device());
  // Into the running match (the cheat's peer serviced all along, or the server would drop it).
  const auto pumpAll = [&] {
    for (auto& g : games) g->Pump();
  };
  ASSERT_TRUE(PumpUntil({}, [&] {
    pumpAll();
    for (auto& g : games)
      if (!g->FirstShown("GO!")) return false;
    return true;
  }, 60, {&cheat})) << Outputs(games);
  PumpUntil({}, [&] {
    pumpAll();
    return false;
  }, 2, {&cheat});
  std::vector<net::Properties> writes = c.roomWrites(victim, me);
  cheat.Send(net::SetPlayerProps{victim, {{"Coin", int16_t(999)}}});
  for (const auto& w : writes) cheat.Send(net::SetRoomProps{w});
  for (size_t i = 0; i <= writes.size(); ++i) {
    std::optional<net::Failed> refused;
    ASSERT_TRUE(PumpUntil({}, [&] {
      pumpAll();
      return (refused = cheat.WaitFor<net::Failed>(0)).has_value();
    }, 10, {&cheat})) << "write " << i;
    EXPECT_EQ(net::Cause(refused->cause), net::Cause::NotAllowed) << refused->detail;
  }
  cheat.Send(net::LeaveRoom{});
  ASSERT_TRUE(PumpUntil({}, [&] {
    pumpAll();
    return cheat.WaitFor<net::RoomLeft>(0).has_value();
  }, 10, {&cheat}));

  ASSERT_TRUE(FinishAll(games, 150)) << Outputs(games);
  for (auto& g : games) ASSERT_EQ(g->Finish(0), 0) << Outputs(games);
  const std::map<int, int> copies = games[0]->roomCoins();
  for (auto& g : games) {
    EXPECT_EQ(g->result(), games[0]->result()) << g->report();
    EXPECT_EQ(g->roomCoins(), copies) << g->report();
    // Each device's coins are its own, as the master copied them; the cheat is in no result.
    EXPECT_EQ(g->coins(), copies.at(g->actor())) << g->report();
    EXPECT_LT(g->coins(), 999) << g->report();
  }
  if (c.mode == 3) {
    // The teams are the master's: one each; the totals and the result follow the devices' own coins.
    const std::vector<int> totals = games[0]->teamCoin();
    ASSERT_EQ(totals.size(), 2u) << games[0]->report();
    std::vector<int> teams, sums{0, 0};
    for (auto& g : games) {
      teams.push_back(g->team());
      EXPECT_EQ(g->teamCoin(), totals) << g->report();
      if (g->team() == 1 || g->team() == 2) sums[size_t(g->team() - 1)] += g->coins();
    }
    std::sort(teams.begin(), teams.end());
    EXPECT_EQ(teams, (std::vector<int>{1, 2})) << Outputs(games);
    EXPECT_EQ(sums, totals) << Outputs(games);
    EXPECT_EQ(games[0]->result()[0], totals[0] > totals[1] ? 1 : (totals[1] > totals[0] ? 2 : 3));
  } else {
    const std::vector<int> result = games[0]->result();
    ASSERT_EQ(result.size(), 5u) << games[0]->report();
    EXPECT_EQ(std::count(result.begin(), result.end(), int(me)), 0) << games[0]->report();
    std::vector<int> ranked(result.begin(), result.begin() + 2);
    std::sort(ranked.begin(), ranked.end());
    std::vector<int> actors{games[0]->actor(), games[1]->actor()};
    std::sort(actors.begin(), actors.end());
    EXPECT_EQ(ranked, actors) << games[0]->report();
  }
  EXPECT_NE(server.Stats().find("refused="), std::string::npos);
}

TEST(BattleE2eTest, AModifiedClientCannotWriteTheCoinCopiesOrTheResult) {
  PlayWithAModifiedClient({"BattleScene", 2, kShortBattle, [](uint16_t victim, uint16_t me) {
                             return std::vector<net::Properties>{
                                 {{CoinKey(victim), int16_t(999)}},
                                 {{CoinKey(me), int16_t(999)}},
                                 {{"Result", std::vector<int16_t>{int16_t(me), 0, 0, 0, 0}}}};
                           }});
}

TEST(BattleE2eTest, AModifiedClientCannotWriteTheTeamsTheTotalsOrTheResult) {
  PlayWithAModifiedClient({"TeamBattleScene", 3, {{"MATCH_TEAM_BATTLE_SEC", "30"}}, [](uint16_t victim, uint16_t me) {
                             return std::vector<net::Properties>{
                                 {{"Team", net::ByteMap{{uint8_t(victim), uint8_t(2)}, {uint8_t(me), uint8_t(2)}}}},
                                 {{"TeamCoin", std::vector<int16_t>{999, 0}}},
                                 {{CoinKey(victim), int16_t(999)}},
                                 {{"Result", int16_t(1)}}};
                           }});
}

}  // namespace
}  // namespace match_test
