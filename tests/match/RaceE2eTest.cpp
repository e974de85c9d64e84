// Whole races between separate processes: a real kestrova-rooms on 127.0.0.1 and headless game processes,
// each one device with its own save, meeting in one room and playing to the result screen.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <thread>

#include "match/MatchProcesses.h"
#include "rooms/RoomsFixture.h"

namespace match_test {
namespace {

using rooms_test::Probe;
using rooms_test::PumpUntil;
using rooms_test::ServerProcess;


// Starts devices a little apart: the first makes the room, the others find it.
Games Start(const ServerProcess& server, const FixtureAssets& assets, int count,
            std::map<std::string, std::string> settings = {}) {
  Games games;
  for (int i = 0; i < count; ++i) {
    games.push_back(std::make_unique<GameProcess>(server.address(), assets, settings));
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
  }
  return games;
}


constexpr double kFrame = 1.0 / 60.0;

TEST(RaceE2eTest, FourDevicesMeetCountDownTogetherAndAgreeOnThePlaces) {
  ServerProcess server;
  FixtureAssets assets;
  // The game's own matching time: the match is fixed by the fourth join, not by the clock.
  Games games = Start(server, assets, 4);
  ASSERT_TRUE(FinishAll(games, 90)) << Outputs(games);
  for (auto& g : games) ASSERT_EQ(g->Finish(0), 0) << Outputs(games);

  // Every device showed the countdown at the same moment (one machine, one system clock): within two frames.
  for (const char* text : {"3", "2", "1", "GO!"}) {
    double lo = 1e300, hi = -1e300;
    for (auto& g : games) {
      auto s = g->FirstShown(text);
      ASSERT_TRUE(s) << text << "\n" << Outputs(games);
      lo = std::min(lo, s->wall);
      hi = std::max(hi, s->wall);
    }
    EXPECT_LE(hi - lo, 2 * kFrame) << text;
  }
  // The four waited for each other: the start came within seconds of the first, not after 60 s of matching.
  EXPECT_LT(games[0]->FirstShown("GO!")->wall - games[0]->FirstShown("READY?")->wall, 9.5);

  // One result everywhere: the four actors in order of goal; each device's place is its actor's slot.
  const std::vector<int> result = games[0]->result();
  ASSERT_EQ(result.size(), 4u) << Outputs(games);
  std::vector<int> sorted = result;
  std::sort(sorted.begin(), sorted.end());
  EXPECT_EQ(sorted, (std::vector<int>{1, 2, 3, 4}));
  std::vector<int> places;
  for (auto& g : games) {
    EXPECT_EQ(g->result(), result) << g->report();
    const int slot = int(std::find(result.begin(), result.end(), g->actor()) - result.begin());
    EXPECT_EQ(g->place(), slot + 1) << g->report();
    places.push_back(g->place());
  }
  std::sort(places.begin(), places.end());
  EXPECT_EQ(places, (std::vector<int>{1, 2, 3, 4}));

  // Each save booked the match once, with its place.
  for (auto& g : games) {
    EXPECT_EQ(g->Saved("play"), "1");
    EXPECT_EQ(g->Saved("finish"), "1");
    EXPECT_EQ(g->Saved("place" + std::to_string(g->place())), "1") << g->report();
  }
}

TEST(RaceE2eTest, WhenTheMasterDiesMidRaceAnotherDevicePlacesTheGoals) {
  ServerProcess server;
  FixtureAssets assets;
  Games games = Start(server, assets, 3, {{"MATCH_MATCHING_SEC", "3"}});
  // The first device made the room: it is the master. It dies three seconds into the race.
  ASSERT_TRUE(games[0]->WaitForLine("show \"GO!\"", 30)) << Outputs(games);
  std::this_thread::sleep_for(std::chrono::seconds(3));
  games[0]->process().Signal(SIGKILL);
  ASSERT_TRUE(games[0]->Finish(5)) << "the master device would not die";
  EXPECT_EQ(games[0]->report(), "") << games[0]->output();
  Games rest;
  rest.push_back(std::move(games[1]));
  rest.push_back(std::move(games[2]));
  ASSERT_TRUE(FinishAll(rest, 90)) << Outputs(rest);
  for (auto& g : rest) EXPECT_EQ(g->Finish(0), 0) << Outputs(rest);
  // The two survivors (actors 2 and 3) hold the first two places, the same on both.
  const std::vector<int> result = rest[0]->result();
  EXPECT_EQ(rest[1]->result(), result);
  ASSERT_EQ(result.size(), 4u) << Outputs(rest);
  std::vector<int> firstTwo{result[0], result[1]};
  std::sort(firstTwo.begin(), firstTwo.end());
  EXPECT_EQ(firstTwo, (std::vector<int>{2, 3})) << Outputs(rest);
  EXPECT_EQ(result[2], 0);
  std::vector<int> places{rest[0]->place(), rest[1]->place()};
  std::sort(places.begin(), places.end());
  EXPECT_EQ(places, (std::vector<int>{1, 2}));
}

TEST(RaceE2eTest, ALonePlayerStartsAfterTheMatchingTime) {
  ServerProcess server;
  FixtureAssets assets;
  Games games = Start(server, assets, 1, {{"MATCH_MATCHING_SEC", "2"}});
  ASSERT_TRUE(FinishAll(games, 60)) << Outputs(games);
  EXPECT_EQ(games[0]->Finish(0), 0) << Outputs(games);
  EXPECT_EQ(games[0]->place(), 1);
  EXPECT_EQ(games[0]->result(), (std::vector<int>{1, 0, 0, 0}));
  // Matching ran out first: READY? two seconds after joining, then the eight seconds to the start.
  auto ready = games[0]->FirstShown("READY?"), go = games[0]->FirstShown("GO!");
  ASSERT_TRUE(ready && go);
  EXPECT_NEAR(go->server - ready->server, 8, 1.1);
  EXPECT_EQ(games[0]->Saved("finish"), "1");
}

TEST(RaceE2eTest, WhenTheRoomServerDiesEveryDeviceShowsTheErrorAndKeepsItsSave) {
  auto server = std::make_unique<ServerProcess>();
  FixtureAssets assets;
  Games games = Start(*server, assets, 2, {{"MATCH_MATCHING_SEC", "2"}});
  for (auto& g : games) ASSERT_TRUE(g->WaitForLine("show \"GO!\"", 30)) << Outputs(games);
  server->process().Signal(SIGKILL);
  ASSERT_TRUE(FinishAll(games, 40)) << Outputs(games);
  for (auto& g : games) {
    EXPECT_EQ(g->Finish(0), 1);
    const std::string out = g->output();
    EXPECT_NE(out.find("error panel: disconnected"), std::string::npos) << out;
    EXPECT_NE(out.find("back at the entry scene"), std::string::npos) << out;
    // The save still loads, with the started match counted and none booked.
    EXPECT_EQ(g->Saved("play"), "1") << out;
    EXPECT_EQ(g->Saved("finish"), "0") << out;
  }
}

// A modified client in the room writes the match's shared state and another player's goal: the server
// refuses every write, and the devices race on as if nothing had been sent.
TEST(RaceE2eTest, AModifiedClientCannotWriteTheMatchState) {
  ServerProcess server;
  FixtureAssets assets;
  Games games;
  games.push_back(std::make_unique<GameProcess>(server.address(), assets,
                                                std::map<std::string, std::string>{{"MATCH_MATCHING_SEC", "4"}}));
  Probe cheat;
  ASSERT_TRUE(cheat.Connect(server.port()));
  // Into the race room the first device made.
  bool joined = false;
  for (int tries = 0; tries < 100 && !joined; ++tries) {
    cheat.joinRandomFailed.reset();
    cheat.c.JoinRandomRoom({{"Mode", int16_t(1)}});
    PumpUntil({&cheat}, [&] { return cheat.c.inRoom() || cheat.joinRandomFailed.has_value(); }, 3);
    joined = cheat.c.inRoom();
    if (!joined) std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
  ASSERT_TRUE(joined);
  // A second modified client, speaking the protocol by hand, claims the first device's goal.
  {
    rooms_test::RawPeer raw;
    ASSERT_TRUE(raw.Connect(server.port()));
    raw.Send(net::JoinRandom{{{"Mode", int16_t(1)}}, 0, {}});
    auto joinedRaw = raw.WaitFor<net::RoomJoined>(5);
    ASSERT_TRUE(joinedRaw);
    raw.Send(net::SetPlayerProps{1, {{"GoalMS", int32_t(1)}}});
    auto refused = raw.WaitFor<net::Failed>(5);
    ASSERT_TRUE(refused);
    EXPECT_EQ(net::Cause(refused->cause), net::Cause::NotAllowed);
    raw.Send(net::LeaveRoom{});
    ASSERT_TRUE(raw.WaitFor<net::RoomLeft>(5));
  }
  ASSERT_TRUE(PumpUntil({&cheat}, [&] {
    const rooms_test::Probe& c = cheat;
    const net::Player* first = c.c.player(1);
    return first && net::Get<int32_t>(first->props, "GoalMS") && *net::Get<int32_t>(first->props, "GoalMS") == 0;
  }, 5));
  games.push_back(std::make_unique<GameProcess>(server.address(), assets,
                                                std::map<std::string, std::string>{{"MATCH_MATCHING_SEC", "4"}}));
  // Once the master has started the race, the cheat writes.
  ASSERT_TRUE(PumpUntil({&cheat}, [&] {
    for (auto& g : games) g->Pump();
    const int32_t* sec = net::Get<int32_t>(cheat.c.roomProperties(), "Sec");
    return sec && *sec != 0;
  }, 30));
  const net::Properties before = cheat.c.roomProperties();
  const uint16_t me = cheat.c.localActor();
  cheat.errors.clear();
  cheat.c.SetRoomProperties({{"Result", std::vector<int16_t>{int16_t(me), 0, 0, 0}}});
  cheat.c.SetRoomProperties({{"Key", int32_t(12345)}});
  cheat.c.SetRoomProperties({{"Sec", int32_t(1)}});
  cheat.c.SetRoomOpen(true);
  cheat.errors.clear();
  ASSERT_TRUE(PumpUntil({&cheat}, [&] {
    for (auto& g : games) g->Pump();
    return cheat.errors.size() >= 4;
  }, 10));
  for (auto& [request, cause] : cheat.errors) EXPECT_EQ(cause, net::Cause::NotAllowed);
  // The server put the cheat's own copy back.
  ASSERT_TRUE(PumpUntil({&cheat}, [&] { return cheat.c.roomProperties() == before; }, 5));
  cheat.c.LeaveRoom();
  PumpUntil({&cheat}, [&] { return !cheat.c.inRoom(); }, 5);

  ASSERT_TRUE(FinishAll(games, 90)) << Outputs(games);
  for (auto& g : games) EXPECT_EQ(g->Finish(0), 0) << Outputs(games);
  // The race ran on the master's key and start; the cheat has no place.
  for (auto& g : games) {
    const std::vector<int> result = g->result();
    ASSERT_EQ(result.size(), 4u) << g->report();
    EXPECT_EQ(std::count(result.begin(), result.end(), int(me)), 0) << g->report();
    auto go = g->FirstShown("GO!");
    ASSERT_TRUE(go);
    EXPECT_NEAR(go->server, double(*net::Get<int32_t>(before, "Sec")), 0.1);
  }
  std::vector<int> places{games[0]->place(), games[1]->place()};
  std::sort(places.begin(), places.end());
  EXPECT_EQ(places, (std::vector<int>{1, 2}));
  EXPECT_NE(server.Stats().find("refused="), std::string::npos);
}

}  // namespace
}  // namespace match_test
