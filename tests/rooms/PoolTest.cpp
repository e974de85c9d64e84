// Three kestrova-rooms processes sharing one lobby through a real redis-server: players of different servers
// meet, lists agree everywhere, a dead server leaves, a Redis outage leaves rooms playing, and the last seat
// of a room is never given twice.
#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <map>
#include <thread>

#include "platform/net/Wire.h"
#include "rooms/Pool.h"
#include "rooms/PoolFixture.h"
#include "rooms/Server.h"

namespace rooms_test {
namespace {

using namespace net;
using Clock = std::chrono::steady_clock;

struct PoolOf3 {
  RedisProcess redis;
  std::vector<std::unique_ptr<ServerProcess>> servers;
  explicit PoolOf3(std::vector<std::string> extra = {}) {
    for (int i = 0; i < 3; ++i) servers.push_back(std::make_unique<ServerProcess>(PoolArgs(redis, "test", extra)));
  }
  ServerProcess& operator[](size_t i) { return *servers[i]; }
  std::vector<ServerProcess*> all() {
    std::vector<ServerProcess*> v;
    for (auto& s : servers) v.push_back(s.get());
    return v;
  }
};

Properties ModeIs(int mode) { return {{"Mode", int16_t(mode)}}; }

RoomOptions ModeRoom(int mode, uint8_t maxPlayers) {
  RoomOptions o;
  o.maxPlayers = maxPlayers;
  o.props = ModeIs(mode);
  o.lobbyKeys = {"Mode"};
  return o;
}

bool ConnectTo(Probe& p, ServerProcess& s, bool lobby = false) {
  if (!p.Connect(s.port())) return false;
  if (!PumpUntil({&p}, [&] { return p.c.connected(); })) return false;
  if (!lobby) return true;
  p.c.JoinLobby();
  return PumpUntil({&p}, [&] { return p.roomLists > 0; });
}

// As the game does: a random join of the mode, and a room of its own when none fits.
bool FindOrMake(Probe& p, int mode, uint8_t maxPlayers = 4, double seconds = 8) {
  p.joinRandomFailed.reset();
  p.c.JoinRandomRoom(ModeIs(mode));
  if (!PumpUntil({&p}, [&] { return p.c.inRoom() || p.joinRandomFailed; }, seconds)) return false;
  if (p.c.inRoom()) return true;
  p.c.CreateRoom({}, ModeRoom(mode, maxPlayers));
  return PumpUntil({&p}, [&] { return p.c.inRoom(); }, seconds);
}

// A room pinned to one server: made by a raw peer that asks to have it right there.
bool PinnedRoom(RawPeer& owner, ServerProcess& s, const std::string& name, int mode, uint8_t maxPlayers) {
  if (!owner.Connect(s.port())) return false;
  CreateRoom m;
  m.name = name;
  m.maxPlayers = maxPlayers;
  m.props = ModeIs(mode);
  m.lobbyKeys = {"Mode"};
  m.hops = 1;
  owner.Send(m);
  return owner.WaitFor<RoomJoined>().has_value();
}

const RoomInfo* Listed(const Probe& p, const std::string& name) {
  for (const auto& r : p.rooms)
    if (r.name == name) return &r;
  return nullptr;
}

// A room pinned to server `at`, and a watcher in the lobby of server `from` that lists it.
bool WatchedRoom(PoolOf3& pool, RawPeer& owner, size_t at, const std::string& name, int mode, uint8_t maxPlayers,
                 Probe& watcher, size_t from) {
  return PinnedRoom(owner, pool[at], name, mode, maxPlayers) && ConnectTo(watcher, pool[from], true) &&
         PumpUntil({&watcher}, [&] { return Listed(watcher, name) != nullptr; }, 5, {&owner});
}

// Players per mode, as the server selection counts them from the list.
std::map<int, int> Counts(const Probe& p) {
  std::map<int, int> out;
  for (const auto& r : p.rooms)
    if (auto it = r.listed.find("Mode"); it != r.listed.end())
      if (auto* m = std::get_if<int16_t>(&it->second)) out[*m] += r.players;
  return out;
}

std::string Describe(const Probe& p) {
  std::string s;
  for (const auto& r : p.rooms) s += r.name + ":" + std::to_string(r.players) + "/" + std::to_string(r.maxPlayers) + " ";
  return s;
}

// A guest's object and a call on it reach the room's other member (a raw peer).
bool StillPlays(Probe& guest, RawPeer& member) {
  guest.c.Instantiate("Prefab/Runner/RunnerGuyle", {0, 0, 0});
  std::optional<Instantiated> made;
  PumpUntil({&guest}, [&] {
    if (!made) made = member.WaitFor<Instantiated>(0);
    return made.has_value();
  }, 3, {&member});
  if (!made) return false;
  guest.c.Call(made->object.id, "NetProcItem", {int16_t(3)});
  return PumpUntil({&guest}, [&] { return member.WaitFor<CallDelivered>(0).has_value(); }, 3, {&member});
}

// The server's Prometheus sample of a metric without labels ("name value"), or "".
std::string Metric(ServerProcess& s, const std::string& name) {
  testing_support::ChildProcess scrape({"/bin/sh", "-c",
                                        "curl -s http://127.0.0.1:" + std::to_string(s.metricsPort()) +
                                            "/metrics | grep '^" + name + " '"});
  return scrape.ReadLine(std::chrono::seconds(5)).value_or("");
}

// Every line the server has printed by now.
std::string Drain(ServerProcess& s) {
  while (s.process().ReadLine(std::chrono::milliseconds(20))) {
  }
  return s.process().output();
}

int Occurrences(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

TEST(PoolTest, PlayersOfDifferentServersMeetInOneRoomAndEveryLobbyListsTheSame) {
  PoolOf3 pool;
  ASSERT_TRUE(WaitForPool(pool.all(), 3));
  Probe wa, wb, wc;
  ASSERT_TRUE(ConnectTo(wa, pool[0], true) && ConnectTo(wb, pool[1], true) && ConnectTo(wc, pool[2], true));
  std::vector<Probe*> watchers{&wa, &wb, &wc};

  Probe p1, p2, p3;
  ASSERT_TRUE(ConnectTo(p1, pool[0]));
  ASSERT_TRUE(FindOrMake(p1, 1));
  const std::string room = p1.c.roomName();
  ASSERT_TRUE(PumpUntil(watchers, [&] { return Listed(wa, room) && Listed(wb, room) && Listed(wc, room); }));

  // The others come through servers of their own and are sent to the room's server.
  ASSERT_TRUE(ConnectTo(p2, pool[1]));
  ASSERT_TRUE(FindOrMake(p2, 1));
  ASSERT_TRUE(ConnectTo(p3, pool[2]));
  ASSERT_TRUE(FindOrMake(p3, 1));
  std::vector<Probe*> players{&p1, &p2, &p3};
  ASSERT_TRUE(PumpUntil(players, [&] { return p1.c.players().size() == 3 && p3.c.players().size() == 3; }));
  for (Probe* p : players) {
    EXPECT_EQ(p->c.roomName(), room);
    EXPECT_EQ(p->c.serverAddress(), p1.c.serverAddress()) << "a room's players are all on one server";
  }
  EXPECT_GE(p2.c.redirectsFollowed() + p3.c.redirectsFollowed(), 1);
  // A redirected player has the room's clock, not the first server's.
  for (Probe* p : players) EXPECT_TRUE(p->c.clockSynced());

  // Another mode does not go into that room.
  Probe b1;
  ASSERT_TRUE(ConnectTo(b1, pool[2]));
  ASSERT_TRUE(FindOrMake(b1, 2, 5));
  EXPECT_NE(b1.c.roomName(), room);

  std::vector<Probe*> everyone{&wa, &wb, &wc, &p1, &p2, &p3, &b1};
  const std::map<int, int> want{{1, 3}, {2, 1}};
  ASSERT_TRUE(PumpUntil(everyone, [&] { return Counts(wa) == want && Counts(wb) == want && Counts(wc) == want; }))
      << Describe(wa) << "| " << Describe(wb) << "| " << Describe(wc);
  EXPECT_EQ(Describe(wa), Describe(wb));
  EXPECT_EQ(Describe(wb), Describe(wc));

  // The stats show the pool, with a line for each server.
  const std::string stats = pool[1].Stats();
  EXPECT_NE(stats.find("pool=test redis=up pool_servers=3 pool_rooms=2 pool_players="), std::string::npos) << stats;
  EXPECT_EQ(Occurrences(stats, " pool=test "), 1) << stats;
  EXPECT_EQ(Occurrences(stats, "\npool server "), 3) << stats;
  EXPECT_NE(stats.find("(this one)"), std::string::npos) << stats;
  EXPECT_EQ(Metric(pool[1], "kestrova_rooms_pool_servers"), "kestrova_rooms_pool_servers 3");
  EXPECT_EQ(Metric(pool[1], "kestrova_rooms_pool_redis_up"), "kestrova_rooms_pool_redis_up 1");
}

TEST(PoolTest, AKilledServerLeavesTheLobbyWithinSecondsWhileTheOthersRoomsGoOn) {
  PoolOf3 pool;
  ASSERT_TRUE(WaitForPool(pool.all(), 3));
  RawPeer ownerA, ownerB;
  ASSERT_TRUE(PinnedRoom(ownerA, pool[0], "on-a", 1, 4));
  ASSERT_TRUE(PinnedRoom(ownerB, pool[1], "on-b", 1, 4));
  Probe watcher;
  ASSERT_TRUE(ConnectTo(watcher, pool[2], true));
  std::vector<RawPeer*> owners{&ownerA, &ownerB};
  ASSERT_TRUE(PumpUntil({&watcher}, [&] { return Listed(watcher, "on-a") && Listed(watcher, "on-b"); }, 5, owners));

  // A join by name through the third server lands on the room's own server.
  Probe guest;
  ASSERT_TRUE(ConnectTo(guest, pool[2]));
  guest.c.JoinRoom("on-b");
  ASSERT_TRUE(PumpUntil({&guest}, [&] { return guest.c.inRoom(); }, 5, owners));
  EXPECT_EQ(guest.c.serverAddress(), pool[1].address());

  pool[0].process().Signal(SIGKILL);
  auto killed = Clock::now();
  ASSERT_TRUE(PumpUntil({&watcher, &guest}, [&] { return !Listed(watcher, "on-a"); }, 10, {&ownerB}))
      << "the dead server's room is still listed: " << Describe(watcher);
  const double gone = std::chrono::duration<double>(Clock::now() - killed).count();
  EXPECT_LT(gone, 10.0);
  EXPECT_TRUE(Listed(watcher, "on-b"));
  std::printf("dead server's room left the lobby after %.2f s\n", gone);

  // The room on the second server still plays.
  EXPECT_TRUE(StillPlays(guest, ownerB));

  // Nobody is sent to the dead server any more: a random join from the third server finds the second's room.
  Probe late;
  ASSERT_TRUE(ConnectTo(late, pool[2]));
  ASSERT_TRUE(FindOrMake(late, 1));
  EXPECT_EQ(late.c.roomName(), "on-b");
  EXPECT_EQ(late.c.serverAddress(), pool[1].address());
  EXPECT_NE(pool[2].Stats().find("pool_servers=2 "), std::string::npos);
}

TEST(PoolTest, WithoutRedisRoomsPlayOnAndLocalRoomsWorkAndTheLobbyIsRebuiltWhenItReturns) {
  PoolOf3 pool;
  ASSERT_TRUE(WaitForPool(pool.all(), 3));
  RawPeer ownerA;
  ASSERT_TRUE(PinnedRoom(ownerA, pool[0], "playing", 1, 4));
  Probe guest, watcher;
  ASSERT_TRUE(ConnectTo(guest, pool[0]));
  guest.c.JoinRoom("playing");
  ASSERT_TRUE(PumpUntil({&guest}, [&] { return guest.c.inRoom(); }, 5, {&ownerA}));
  ASSERT_TRUE(ConnectTo(watcher, pool[2], true));
  ASSERT_TRUE(PumpUntil({&watcher, &guest}, [&] { return Listed(watcher, "playing") != nullptr; }, 5, {&ownerA}));

  pool.redis.Stop();
  for (int i = 0; i < 3; ++i)
    ASSERT_TRUE(pool[size_t(i)].process().WaitFor("lost Redis", std::chrono::seconds(5))) << "server " << i;

  // The running room goes on.
  EXPECT_TRUE(StillPlays(guest, ownerA));

  // New rooms are made and found on a server of their own; the first server's room is not offered.
  Probe n1, n2;
  ASSERT_TRUE(ConnectTo(n1, pool[1]));
  ASSERT_TRUE(FindOrMake(n1, 1));
  EXPECT_NE(n1.c.roomName(), "playing");
  EXPECT_EQ(n1.c.serverAddress(), pool[1].address());
  ASSERT_TRUE(ConnectTo(n2, pool[1]));
  ASSERT_TRUE(FindOrMake(n2, 1));
  EXPECT_EQ(n2.c.roomName(), n1.c.roomName());
  EXPECT_NE(pool[1].Stats().find("redis=down"), std::string::npos);
  EXPECT_EQ(Metric(pool[1], "kestrova_rooms_pool_redis_up"), "kestrova_rooms_pool_redis_up 0");
  EXPECT_EQ(Metric(pool[1], "kestrova_rooms_pool_redis_outages_total"), "kestrova_rooms_pool_redis_outages_total 1");
  std::vector<Probe*> all{&guest, &watcher, &n1, &n2};
  ASSERT_TRUE(PumpUntil(all, [&] { return !Listed(watcher, "playing"); }, 5, {&ownerA})) << Describe(watcher);

  // The outage is logged once, however long it lasts.
  PumpFor(all, 2.5, {&ownerA});
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Occurrences(Drain(pool[size_t(i)]), "lost Redis"), 1) << "server " << i;

  pool.redis.Start();
  ASSERT_TRUE(PumpUntil(all, [&] { return Listed(watcher, "playing") && Listed(watcher, n1.c.roomName()); }, 10,
                        {&ownerA}))
      << Describe(watcher);
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(pool[size_t(i)].process().WaitFor("is back; rejoined", std::chrono::seconds(5)));
  ASSERT_TRUE(WaitForPool(pool.all(), 3));
}

TEST(PoolTest, TwoServersRacingForTheLastSeatNeverPutMoreThanTheMaximumIn) {
  PoolOf3 pool;
  ASSERT_TRUE(WaitForPool(pool.all(), 3));
  for (int round = 0; round < 4; ++round) {
    SCOPED_TRACE(round);
    // One player on the first server and one on the third, each round anew.
    Probe x, y;
    ASSERT_TRUE(ConnectTo(x, pool[0], true));
    ASSERT_TRUE(ConnectTo(y, pool[2], true));
    const int mode = 10 + round;
    const std::string name = "last-seat-" + std::to_string(round);
    RawPeer owner;
    ASSERT_TRUE(PinnedRoom(owner, pool[1], name, mode, 2));
    ASSERT_TRUE(PumpUntil({&x, &y}, [&] { return Listed(x, name) && Listed(y, name); }, 5, {&owner}));
    x.joinRandomFailed.reset();
    y.joinRandomFailed.reset();
    x.c.JoinRandomRoom(ModeIs(mode));
    y.c.JoinRandomRoom(ModeIs(mode));
    ASSERT_TRUE(PumpUntil({&x, &y}, [&] {
      return (x.c.inRoom() || x.joinRandomFailed) && (y.c.inRoom() || y.joinRandomFailed);
    }, 10, {&owner}));
    EXPECT_NE(x.c.inRoom(), y.c.inRoom()) << "one seat, one player";
    Probe& loser = x.c.inRoom() ? y : x;
    Probe& winner = x.c.inRoom() ? x : y;
    EXPECT_EQ(winner.c.roomName(), name);
    EXPECT_EQ(winner.c.players().size(), 2u);
    EXPECT_EQ(loser.joinRandomFailed, Cause::NoMatch);
    // Both servers offered the seat (the race took place): the loser was sent on and found it taken.
    EXPECT_GE(loser.c.redirectsFollowed(), 1);
    EXPECT_TRUE(loser.c.connected());
    // The room's owner saw exactly one newcomer.
    PumpFor({&x, &y}, 0.2, {&owner});
    int joined = 0;
    while (owner.WaitFor<PlayerJoined>(0)) ++joined;
    EXPECT_EQ(joined, 1);
  }
}

TEST(PoolTest, ASeatOfferedToAClientThatNeverCameIsHeldOnlyForAWhile) {
  PoolOf3 pool;  // rooms.pool_seat_hold at its default, 2 s
  ASSERT_TRUE(WaitForPool(pool.all(), 3));
  RawPeer owner;
  Probe watcher;
  ASSERT_TRUE(WatchedRoom(pool, owner, 1, "one-seat", 5, 2, watcher, 0));
  // The owner's arrival travels with the next heartbeat: once it is in, nothing more changes in the pool.
  auto until = Clock::now() + std::chrono::seconds(8);
  while (pool[0].Stats().find("pool_players=2 ") == std::string::npos && Clock::now() < until)
    PumpFor({&watcher}, 0.1, {&owner});
  ASSERT_NE(pool[0].Stats().find("pool_players=2 "), std::string::npos);
  // Sent on to the last seat, this client never goes there.
  RawPeer ghost;
  ASSERT_TRUE(ghost.Connect(pool[0].port()));
  JoinRandom ask;
  ask.expected = ModeIs(5);
  ghost.Send(ask);
  auto sent = ghost.WaitFor<Redirect>();
  ASSERT_TRUE(sent);
  EXPECT_EQ(sent->room, "one-seat");
  EXPECT_EQ(sent->address, pool[1].address());
  // Right after, the seat counts as taken: nothing of that mode here, and nothing to send anyone to.
  ghost.Send(ask);
  auto none = ghost.WaitFor<Failed>();
  ASSERT_TRUE(none);
  EXPECT_EQ(Cause(none->cause), Cause::NoMatch);
  // It is not held for ever, though nothing changes in the pool that would free it.
  PumpFor({&watcher}, 3, {&owner, &ghost});
  Probe player;
  ASSERT_TRUE(ConnectTo(player, pool[0]));
  ASSERT_TRUE(FindOrMake(player, 5, 2));
  EXPECT_EQ(player.c.roomName(), "one-seat");
  EXPECT_EQ(player.c.serverAddress(), pool[1].address());
  EXPECT_GE(player.c.redirectsFollowed(), 1);
}

// A room record as the servers write them into Redis.
std::string RoomRecord(const std::string& name, int mode, uint8_t players, uint8_t maxPlayers) {
  Writer w;
  w.Str("122");
  w.Str(name);
  w.U8(players);
  w.U8(maxPlayers);
  w.U8(1);
  w.Props(ModeIs(mode));
  w.U64(1);  // older than any real room: a random join would pick it first
  return std::string(w.data().begin(), w.data().end());
}

// The pool's id of a server, from its stats.
std::string PoolId(ServerProcess& s) {
  const std::string stats = s.Stats();
  size_t self = stats.find(" (this one)");
  size_t line = stats.rfind("\npool server ", self);
  if (self == std::string::npos || line == std::string::npos) return {};
  line += 13;
  return stats.substr(line, stats.find(' ', line) - line);
}

TEST(PoolTest, GarbageInRedisIsNeitherListedNorAPlaceAnyoneIsSentTo) {
  PoolOf3 pool;
  ASSERT_TRUE(WaitForPool(pool.all(), 3));
  RawPeer owner;
  Probe watcher;
  ASSERT_TRUE(WatchedRoom(pool, owner, 1, "real", 6, 4, watcher, 0));

  // Registrations no client could follow, each with a room that would be first in line.
  const std::string key = "kestrova:rooms:test:";
  struct Bad {
    std::string id, address;
  };
  const std::vector<Bad> bad{{"wildcard", "0.0.0.0:5055"},
                             {"no-port", "10.0.0.9"},
                             {"port-0", "10.0.0.9:0"},
                             {"v6", "[::1]:5055"},
                             {"junk", std::string("\x01\xff:\n:5055", 8)},
                             {"huge", std::string(1 << 20, 'a') + ":5055"}};
  for (const Bad& b : bad) {
    ASSERT_EQ(pool.redis.Command({"HSET", key + "server:" + b.id, "address", b.address, "players", "0", "max_peers",
                                  "2000", "version", "1"}),
              "4");
    ASSERT_EQ(pool.redis.Command({"PEXPIRE", key + "server:" + b.id, "60000"}), "1");
    ASSERT_EQ(pool.redis.Command({"HSET", key + "rooms:" + b.id, "x", RoomRecord("bait-" + b.id, 6, 1, 4)}), "1");
    ASSERT_EQ(pool.redis.Command({"SADD", key + "servers", b.id}), "1");
  }
  // A registration that never expires, so could outlive its server, with an address that would do.
  ASSERT_EQ(pool.redis.Command({"HSET", key + "server:ageless", "address", "127.0.0.1:1", "players", "0", "max_peers",
                                "2000", "version", "1"}),
            "4");
  ASSERT_EQ(pool.redis.Command({"HSET", key + "rooms:ageless", "x", RoomRecord("bait-ageless", 6, 1, 4)}), "1");
  ASSERT_EQ(pool.redis.Command({"SADD", key + "servers", "ageless"}), "1");
  // A registration that is not a hash at all: one server's key, not Redis, is at fault.
  ASSERT_EQ(pool.redis.Command({"SET", key + "server:not-a-hash", "x"}), "OK");
  ASSERT_EQ(pool.redis.Command({"SADD", key + "servers", "not-a-hash"}), "1");
  // And a real server's rooms beside records that are not rooms, or over this server's limits.
  const std::string id1 = PoolId(pool[1]);
  ASSERT_FALSE(id1.empty());
  for (const auto& [field, record] : std::vector<std::pair<std::string, std::string>>{
           {"j1", std::string("\x00\x01\x02garbage", 10)},
           {"j2", RoomRecord(std::string(1000, 'n'), 6, 1, 4)},
           {"j3", RoomRecord("no-seats-at-all", 6, 0, 0)},
           {"j4", std::string(2 << 20, '\x7f')}})
    ASSERT_EQ(pool.redis.Command({"HSET", key + "rooms:" + id1, field, record}), "1");
  ASSERT_EQ(pool.redis.Command({"HINCRBY", key + "server:" + id1, "version", "1000"}).empty(), false);

  // Read a few times over: the servers are still three, the lobby lists only the real room.
  PumpFor({&watcher}, 1.5, {&owner});
  EXPECT_EQ(Describe(watcher), "real:1/4 ");
  for (int i = 0; i < 3; ++i) EXPECT_NE(pool[size_t(i)].Stats().find("redis=up pool_servers=3 "), std::string::npos);
  Probe player;
  ASSERT_TRUE(ConnectTo(player, pool[2]));
  ASSERT_TRUE(FindOrMake(player, 6));
  EXPECT_EQ(player.c.roomName(), "real");
  EXPECT_EQ(player.c.serverAddress(), pool[1].address());
  EXPECT_TRUE(StillPlays(player, owner));
  // Each bad registration is named once in each log, however often it is read.
  const std::string log = Drain(pool[0]);
  for (const Bad& b : bad) EXPECT_EQ(Occurrences(log, "server " + b.id + " gives the address"), 1) << b.id;
  EXPECT_EQ(log.find(std::string(100, 'a')), std::string::npos) << "a huge value is cut short in the log";
  EXPECT_EQ(Occurrences(log, "server not-a-hash cannot be read (WRONGTYPE"), 1) << log;
  EXPECT_EQ(log.find("lost Redis"), std::string::npos) << log;
}

TEST(PoolSettings, AServerRefusesToStartWithPoolAddressesThatCannotWork) {
  struct Case {
    const char* redis;
    const char* publicAddress;
    const char* bind;
    const char* error;  // nullptr: it starts
  } cases[] = {
      {"127.0.0.1:6379", "", "127.0.0.1", nullptr},
      {"127.0.0.1", "rooms-a.example.net:5055", "127.0.0.1", nullptr},
      {"127.0.0.1:6379", "10.0.0.5:5055", "0.0.0.0", nullptr},
      {"127.0.0.1:6379", "", "0.0.0.0", nullptr},  // 127.0.0.1, with a warning
      {"127.0.0.1:redis", "", "127.0.0.1", "rooms.redis '127.0.0.1:redis' is not HOST:PORT"},
      {"127.0.0.1:70000", "", "127.0.0.1", "rooms.redis"},
      {":6379", "", "127.0.0.1", "rooms.redis"},
      {"127.0.0.1:6379", "0.0.0.0:5055", "127.0.0.1", "rooms.public_address '0.0.0.0:5055'"},
      {"127.0.0.1:6379", "rooms.example.net", "127.0.0.1", "rooms.public_address"},
      {"127.0.0.1:6379", "rooms.example.net:", "127.0.0.1", "rooms.public_address"},
      {"127.0.0.1:6379", "rooms example:5055", "127.0.0.1", "rooms.public_address"},
      {"127.0.0.1:6379", "[::1]:5055", "127.0.0.1", "rooms.public_address"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.redis) + " " + c.publicAddress + " " + c.bind);
    rooms::ServerConfig config;
    config.address = c.bind;
    config.port = 0;
    config.pool.redis = c.redis;
    config.pool.name = "settings";
    config.pool.publicAddress = c.publicAddress;
    rooms::Server server(config);
    std::string error;
    const bool started = server.Start(&error);
    if (!c.error) {
      EXPECT_TRUE(started) << error;
    } else {
      EXPECT_FALSE(started);
      EXPECT_NE(error.find(c.error), std::string::npos) << error;
    }
  }
}

TEST(PoolTest, ARedirectToAServerThatStoppedAnsweringFallsBackToTheFirstServer) {
  PoolOf3 pool;
  ASSERT_TRUE(WaitForPool(pool.all(), 3));
  RawPeer owner;
  Probe z;
  ASSERT_TRUE(WatchedRoom(pool, owner, 0, "frozen", 7, 4, z, 1));
  std::vector<std::string> sentTo;
  z.c.callbacks.onRedirected = [&](const std::string& a) { sentTo.push_back(a); };

  pool[0].process().Signal(SIGSTOP);
  z.c.JoinRandomRoom(ModeIs(7));
  ASSERT_TRUE(PumpUntil({&z}, [&] { return z.c.inRoom() || z.joinRandomFailed; }, 10));
  pool[0].process().Signal(SIGCONT);
  ASSERT_EQ(sentTo.size(), 2u);
  EXPECT_EQ(sentTo[0], pool[0].address());
  EXPECT_EQ(sentTo[1], pool[1].address());
  // Back where it started, served there: no room of that mode here, so the game would make one.
  EXPECT_EQ(z.joinRandomFailed, Cause::NoMatch);
  EXPECT_TRUE(z.c.connected());
  EXPECT_FALSE(z.disconnected);
  EXPECT_EQ(z.c.serverAddress(), pool[1].address());
  z.c.CreateRoom({}, ModeRoom(7, 4));
  ASSERT_TRUE(PumpUntil({&z}, [&] { return z.c.inRoom(); }, 5));
}

TEST(PoolTest, ARoomIsMadeOnTheLeastLoadedServer) {
  PoolOf3 pool;
  ASSERT_TRUE(WaitForPool(pool.all(), 3));
  Probe idle1, idle2, idle3, idleC;
  ASSERT_TRUE(ConnectTo(idle1, pool[0]) && ConnectTo(idle2, pool[0]) && ConnectTo(idle3, pool[0]));
  ASSERT_TRUE(ConnectTo(idleC, pool[2]));
  Probe maker;
  ASSERT_TRUE(ConnectTo(maker, pool[0]));
  std::vector<Probe*> all{&idle1, &idle2, &idle3, &idleC, &maker};
  // Loads travel with the heartbeat: wait until the first server knows the third's.
  auto until = Clock::now() + std::chrono::seconds(8);
  while (pool[0].Stats().find("pool_players=5 ") == std::string::npos && Clock::now() < until) PumpFor(all, 0.1);

  maker.c.CreateRoom({}, ModeRoom(1, 4));
  ASSERT_TRUE(PumpUntil(all, [&] { return maker.c.inRoom(); }));
  EXPECT_EQ(maker.c.serverAddress(), pool[1].address()) << "the server with nobody on it";
  EXPECT_EQ(maker.c.players().size(), 1u);
}

}  // namespace
}  // namespace rooms_test
