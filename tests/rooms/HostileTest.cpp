// A client that lies, floods or sends rubbish: the server refuses it, counts it and keeps serving others.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <random>
#include <thread>

#include "platform/net/Link.h"
#include "rooms/RoomsFixture.h"

using namespace net;
using namespace rooms_test;

namespace {

// Drops counted under one heading of the status line, e.g. Count(stats, "refused").
long Count(const std::string& stats, const std::string& key) {
  size_t at = stats.find(key + "=");
  return at == std::string::npos ? -1 : std::stol(stats.substr(at + key.size() + 1));
}

}  // namespace

class Hostile : public ::testing::Test {
 protected:
  // A room with an honest owner (a, actor 1, owning object `aObject`), an honest watcher (b, actor 2) and a
  // hand-driven liar (raw, actor 3, owning object `rawObject`).
  void SetUp() override {
    ASSERT_TRUE(IntoRoom({&a, &b}, server.port(), "room"));
    uint32_t token = a.c.Instantiate("Prefab/Runner/RunnerGuyle", {0, 0, 0});
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.c.ObjectForToken(token) && b.instantiated.size() == 1; }));
    aObject = *a.c.ObjectForToken(token);
    ASSERT_TRUE(raw.Connect(server.port()));
    raw.Send(JoinRoom{"room", {}});
    auto joined = raw.WaitFor<RoomJoined>();
    ASSERT_TRUE(joined);
    ASSERT_EQ(joined->actor, 3);
    ASSERT_EQ(joined->objects.size(), 1u);
    raw.Send(Instantiate{7, ObjectInfo{0, 0, "Prefab/Runner/RunnerRaw", {}, {0, 0, 0, 1}, 0, {}}});
    auto made = raw.WaitFor<Instantiated>();
    ASSERT_TRUE(made);
    ASSERT_EQ(made->token, 7u);
    ASSERT_EQ(made->object.owner, 3) << "the server, not the client, names the owner";
    rawObject = made->object.id;
    ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.instantiated.size() == 2 && b.c.players().size() == 3; }));
  }

  ServerProcess server;
  Probe a, b;
  RawPeer raw;
  uint32_t aObject = 0, rawObject = 0;
};

TEST_F(Hostile, ForgedSendersOthersObjectsAndOthersPropertiesAreRefused) {
  // Each lie in turn; none may reach b.
  raw.Send(Call{1, aObject, "NetProcSetMiss", {int16_t(1)}});   // pretends to be actor 1
  raw.Send(Call{1, rawObject, "NetProcSetMiss", {int16_t(1)}}); // own object, forged sender
  raw.Send(Call{3, aObject, "NetProcSetMiss", {int16_t(1)}});   // honest sender, a's object
  raw.Send(Stream{3, aObject, {int16_t(9)}});                   // streams a's object
  raw.Send(Stream{1, aObject, {int16_t(9)}});
  raw.Send(SetPlayerProps{1, {{"Coin", int16_t(999)}}});        // writes a's coins
  raw.Send(Destroy{aObject});                                   // removes a's runner
  int refusals = 0;
  while (auto f = raw.WaitFor<Failed>(1)) {
    EXPECT_EQ(Cause(f->cause), Cause::NotAllowed) << MsgName(MsgId(f->request));
    ++refusals;
  }
  EXPECT_EQ(refusals, 5) << "each refused call and write is answered; streams are dropped silently";
  // Then one honest call, so b's silence above means something.
  raw.Send(Call{3, rawObject, "NetProcItem", {int16_t(4)}});
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return !b.calls.empty(); }, 3, {&raw}));
  PumpFor({&a, &b}, 0.1, {&raw});
  ASSERT_EQ(b.calls.size(), 1u);
  EXPECT_EQ(b.calls[0].from, 3);
  EXPECT_EQ(b.calls[0].objectId, rawObject);
  EXPECT_TRUE(b.streams.empty());
  EXPECT_EQ(b.c.player(1)->props.count("Coin"), 0u);
  EXPECT_EQ(b.c.objects().count(aObject), 1u);
  EXPECT_TRUE(b.destroyed.empty());
  EXPECT_GE(Count(server.Stats(), "refused"), 7);
}

TEST_F(Hostile, OversizedWritesAreRefusedAndTheWriterCopyIsPutBack) {
  ServerProcess small({"--set", "rooms.max_room_props=256", "--set", "rooms.max_string=64", "--set",
                       "rooms.max_packet=1024"});
  Probe w, o;
  ASSERT_TRUE(IntoRoom({&w, &o}, small.port(), "small"));
  w.c.SetRoomProperties({{"Key", int32_t(5)}});
  w.c.SetRoomProperties({{"Key", int32_t(6)}, {"Big", std::vector<int64_t>(40, 1)}});  // over 256 bytes in all
  ASSERT_TRUE(PumpUntil({&w, &o}, [&] { return !w.errors.empty(); }));
  EXPECT_EQ(w.errors[0], std::make_pair(MsgId::SetRoomProps, Cause::TooLarge));
  ASSERT_TRUE(PumpUntil({&w, &o}, [&] { return w.c.roomProperties().count("Big") == 0; }));
  EXPECT_EQ(*Get<int32_t>(w.c.roomProperties(), "Key"), 5) << "the server's value, not the refused one";
  EXPECT_EQ(*Get<int32_t>(o.c.roomProperties(), "Key"), 5);

  w.errors.clear();
  w.c.SetLocalPlayerProperties({{"name", std::string(100, 'x')}});  // a string over the limit
  w.c.Call(0, std::string(5000, 'c'), {});                         // over any server's packet limit
  ASSERT_TRUE(PumpUntil({&w, &o}, [&] { return w.errors.size() == 2; }));
  std::sort(w.errors.begin(), w.errors.end());
  EXPECT_EQ(w.errors[0], std::make_pair(MsgId::SetPlayerProps, Cause::BadRequest));
  EXPECT_EQ(w.errors[1], std::make_pair(MsgId::Call, Cause::TooLarge)) << "the client refuses it itself";
  EXPECT_EQ(o.c.player(1)->props.count("name"), 0u);

  // Over this server's own limit: its ENet drops the packet unread, and nobody else hears of it.
  RawPeer big;
  ASSERT_TRUE(big.Connect(small.port()));
  big.Send(JoinRoom{"small", {}});
  ASSERT_TRUE(big.WaitFor<RoomJoined>());
  big.Send(SetRoomProps{{{"Pad", std::string(60, 'p')}, {"Pad2", std::vector<int64_t>(200, 7)}}});
  w.c.SetRoomProperties({{"After", int32_t(1)}});
  ASSERT_TRUE(PumpUntil({&w, &o}, [&] { return o.c.roomProperties().count("After") == 1; }, 5, {&big}));
  EXPECT_EQ(o.c.roomProperties().count("Pad"), 0u);
  EXPECT_TRUE(small.process().running());
}

TEST_F(Hostile, MalformedPacketsAndRandomDatagramsLeaveTheServerServing) {
  std::mt19937 rng(42);
  // Well-formed messages cut short, each on its own channel, and bytes of no message at all.
  std::vector<std::vector<uint8_t>> good = {
      Encode(Call{3, rawObject, "NetProcItem", {int16_t(1), std::string("abc")}}),
      Encode(SetRoomProps{{{"Map", int32_t(3)}, {"Team", ByteMap{{1, 2}}}}}),
      Encode(Instantiate{1, ObjectInfo{0, 0, "T", {1, 2, 3}, {0, 0, 0, 1}, 0, {int32_t(1)}}}),
      Encode(Stream{3, rawObject, {int16_t(1), int16_t(2)}}),
  };
  for (const auto& g : good) {
    uint8_t channel = ChannelOf(MsgId(g[0]));
    for (size_t cut = 0; cut < g.size(); ++cut)
      raw.SendBytes(std::vector<uint8_t>(g.begin(), g.begin() + long(cut)), channel);
    auto longer = g;
    longer.push_back(0);
    raw.SendBytes(longer, channel);                         // trailing bytes
    raw.SendBytes(g, uint8_t((channel + 1) % kChannelCount));  // the wrong channel
  }
  for (int i = 0; i < 200; ++i) {
    std::vector<uint8_t> junk(1 + rng() % 64);
    for (auto& x : junk) x = uint8_t(rng());
    raw.SendBytes(junk, uint8_t(rng() % kChannelCount));
    if (i % 50 == 0) raw.Pump(5);
  }
  // Raw UDP datagrams at the port, not ENet at all: random, and ENet-looking headers cut short.
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  sockaddr_in to{};
  to.sin_family = AF_INET;
  to.sin_port = htons(server.port());
  to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  for (int i = 0; i < 2000; ++i) {
    uint8_t buf[1500];
    size_t n = rng() % sizeof buf;
    for (size_t k = 0; k < n; ++k) buf[k] = uint8_t(rng());
    if (i % 3 == 0 && n > 4) buf[0] = 0x80, buf[1] = 0x00, n = 4 + rng() % 8;  // a header, then nothing
    sendto(s, buf, n, 0, reinterpret_cast<sockaddr*>(&to), sizeof to);
  }
  close(s);
  PumpFor({&a, &b}, 0.3, {&raw});

  // Everyone honest still plays: a call, a property, and a newcomer joining.
  a.c.Call(aObject, "NetProcItem", {int16_t(77)});
  a.c.SetRoomProperties({{"Key", int32_t(77)}});
  Probe late;
  ASSERT_TRUE(IntoRoom({&a, &b, &late}, server.port(), "room"));
  ASSERT_TRUE(PumpUntil({&a, &b, &late}, [&] {
    for (const auto& c : b.calls)
      if (c.from == 1 && c.args == std::vector<Value>{int16_t(77)}) return late.c.roomProperties().count("Key") == 1;
    return false;
  }));
  EXPECT_TRUE(server.process().running());
  std::string stats = server.Stats();
  EXPECT_GE(Count(stats, "malformed"), 200) << stats;
}

TEST_F(Hostile, AFloodingClientIsThrottledThenDisconnected) {
  ServerProcess strict({"--set", "rooms.rate=100", "--set", "rooms.burst=50", "--set", "rooms.flood_drops=200"});
  Probe honest, other;
  ASSERT_TRUE(IntoRoom({&honest, &other}, strict.port(), "r"));
  RawPeer flood;
  ASSERT_TRUE(flood.Connect(strict.port()));
  for (int i = 0; i < 3000; ++i) {
    flood.Send(Ping{double(i)});
    if (i % 100 == 0) flood.Pump(0);
  }
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (!flood.disconnected() && std::chrono::steady_clock::now() < until) {
    flood.Pump(5);
    honest.c.Service();
    other.c.Service();
  }
  ASSERT_TRUE(flood.disconnected());
  EXPECT_EQ(Cause(flood.disconnectData()), Cause::Flooding);
  std::string stats = strict.Stats();
  EXPECT_EQ(Count(stats, "kicked"), 1) << stats;
  EXPECT_GT(Count(stats, "rate"), 0) << stats;
  // Honest peers at an ordinary rate are not touched.
  honest.c.SetRoomProperties({{"Map", int32_t(2)}});
  ASSERT_TRUE(PumpUntil({&honest, &other}, [&] { return other.c.roomProperties().count("Map") == 1; }));
  EXPECT_FALSE(honest.disconnected);
}

TEST(HostileHandshake, AnotherProtocolVersionIsRefusedAtConnect) {
  ServerProcess server;
  RawPeer p;
  ASSERT_TRUE(p.Connect(server.port(), ""));
  p.Send(Hello{uint16_t(kProtocolVersion + 1), "122", "x"});
  auto f = p.WaitFor<Failed>();
  ASSERT_TRUE(f);
  EXPECT_EQ(Cause(f->cause), Cause::ProtocolMismatch);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  while (!p.disconnected() && std::chrono::steady_clock::now() < until) p.Pump(5);
  EXPECT_TRUE(p.disconnected());
  // Before hello nothing but hello (and stats) is served.
  RawPeer q;
  ASSERT_TRUE(q.Connect(server.port(), ""));
  q.Send(JoinLobby{});
  auto g = q.WaitFor<Failed>();
  ASSERT_TRUE(g);
  EXPECT_EQ(Cause(g->cause), Cause::BadRequest);
}

// --- outsiders that would hold slots, queues or the server's time ------------------------------------------

namespace {

// Connections from one loopback address that never say hello.
struct Silent {
  ENetHost* host = nullptr;
  std::vector<ENetPeer*> peers;
  Silent(const std::string& from, uint16_t port, size_t n) {
    EnsureEnet();
    ENetAddress a{};
    enet_address_set_host(&a, from.c_str());
    host = enet_host_create(&a, n, kChannelCount, 0, 0);
    auto to = ParseAddress("127.0.0.1:" + std::to_string(port));
    for (size_t i = 0; i < n; ++i) peers.push_back(enet_host_connect(host, &*to, kChannelCount, 0));
  }
  ~Silent() { enet_host_destroy(host); }
  void Pump() {
    ENetEvent ev;
    while (enet_host_service(host, &ev, 0) > 0)
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
  }
  size_t InState(ENetPeerState s) const {
    size_t n = 0;
    for (ENetPeer* p : peers) n += p->state == s;
    return n;
  }
};

bool Connected(Probe& p, uint16_t port) {
  return p.Connect(port) && PumpUntil({&p}, [&] { return p.c.connected() || p.connectFailed; }) && p.c.connected();
}

}  // namespace

TEST(HostileSlots, SilentConnectionsAreCappedPerAddressAndDroppedWhenTheyDoNotSayHello) {
  ServerProcess server({"--set", "rooms.hello_timeout=1", "--set", "rooms.peers_per_address=4"});
  Silent silent("127.0.0.2", server.port(), 8);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(600);
  while (std::chrono::steady_clock::now() < until) {
    silent.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(silent.InState(ENET_PEER_STATE_CONNECTED), 4u) << "the rest are refused at the handshake";
  // A player from another address gets in meanwhile.
  Probe player;
  ASSERT_TRUE(Connected(player, server.port()));
  player.c.CreateRoom("r", {});
  ASSERT_TRUE(PumpUntil({&player}, [&] { return player.c.inRoom(); }));
  // Past the hello timeout the silent ones are gone, told why; the player stays.
  ASSERT_TRUE(PumpUntil({&player}, [&] {
    silent.Pump();
    return silent.InState(ENET_PEER_STATE_CONNECTED) == 0;
  }));
  EXPECT_TRUE(player.c.inRoom());
  EXPECT_GE(Count(server.Stats(), "no_hello"), 4);
}

TEST(HostileSlots, ConnectionAttemptsFromOneAddressAreRationed) {
  // Two seconds' worth at once, then the rate: a flood that reconnects as fast as it is dropped gets little.
  ServerProcess server({"--set", "rooms.connect_rate=4"});
  Silent silent("127.0.0.4", server.port(), 16);
  auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
  while (std::chrono::steady_clock::now() < until) {
    silent.Pump();
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  EXPECT_EQ(silent.InState(ENET_PEER_STATE_CONNECTED), 8u);
  Probe player;
  ASSERT_TRUE(Connected(player, server.port())) << "another address is not held up";
  EXPECT_GE(Count(server.Stats(), "connects_refused"), 8);
}

TEST(HostileSlots, TheOldestSilentConnectionMakesRoomAndPlayersBeyondTheCapAreTurnedAway) {
  ServerProcess server({"--set", "rooms.max_pending=4", "--set", "rooms.max_peers=2", "--set",
                        "rooms.hello_timeout=30"});
  Silent silent("127.0.0.3", server.port(), 4);
  ASSERT_TRUE(PumpUntil({}, [&] {
    silent.Pump();
    return silent.InState(ENET_PEER_STATE_CONNECTED) == 4;
  }));
  // Every place for a silent connection is taken, yet a newcomer gets in: the oldest silent one goes.
  Probe a, b, c;
  ASSERT_TRUE(Connected(a, server.port()));
  PumpFor({&a}, 0.2);
  silent.Pump();
  EXPECT_EQ(silent.InState(ENET_PEER_STATE_CONNECTED), 3u);
  EXPECT_EQ(silent.peers[0]->state, ENET_PEER_STATE_DISCONNECTED) << "the oldest";
  ASSERT_TRUE(Connected(b, server.port()));
  // Two players is all this server takes.
  ASSERT_TRUE(c.Connect(server.port()));
  ASSERT_TRUE(PumpUntil({&a, &b, &c}, [&] { return c.connectFailed.has_value(); }));
  EXPECT_EQ(*c.connectFailed, Cause::ServerFull);
  EXPECT_TRUE(a.c.connected() && b.c.connected());
}

TEST(HostileQueues, APeerThatStopsAcknowledgingIsDroppedBeforeItGrowsTheServer) {
  ServerProcess server({"--set", "rooms.max_queued=65536"});
  // Eight rooms with a large listed value each: a list of some 4 KB.
  std::vector<std::unique_ptr<Probe>> hosts;
  std::vector<Probe*> all;
  for (int i = 0; i < 8; ++i) {
    hosts.push_back(std::make_unique<Probe>());
    RoomOptions o;
    o.props = {{"Mode", int16_t(1)}, {"Note", std::string(200, char('a' + i))}};
    o.lobbyKeys = {"Mode", "Note"};
    ASSERT_TRUE(IntoRoom({hosts.back().get()}, server.port(), "room" + std::to_string(i), o));
    all.push_back(hosts.back().get());
  }
  RawPeer quiet;
  ASSERT_TRUE(quiet.Connect(server.port()));
  // Lobby joins sent unreliably and never a read again: the server's lists pile up unacknowledged.
  for (int i = 0; i < 200; ++i) {
    quiet.SendBytes(Encode(JoinLobby{}), kControlChannel, false);
    if (i % 20 == 0) quiet.Flush();
  }
  quiet.Flush();
  ASSERT_TRUE(PumpUntil(all, [&] { return Count(server.Stats(), "slow") == 1; }, 5));
  // The others are served as before.
  hosts[0]->c.SetRoomProperties({{"Mode", int16_t(2)}});
  Probe late;
  ASSERT_TRUE(Connected(late, server.port()));
  late.c.JoinRandomRoom({{"Mode", int16_t(2)}});
  all.push_back(&late);
  ASSERT_TRUE(PumpUntil(all, [&] { return late.c.inRoom(); }));
  EXPECT_EQ(late.c.roomName(), "room0");
}

TEST(HostileLobby, ListsAndListedValuesAreCappedAndRoomCreationIsRationed) {
  ServerProcess server({"--set", "rooms.lobby_list_bytes=1024", "--set", "rooms.max_listed_bytes=128", "--set",
                        "rooms.creates_per_minute=3", "--set", "rooms.lobby_interval=0.05"});
  Probe maker, watcher;
  ASSERT_TRUE(Connected(maker, server.port()));
  ASSERT_TRUE(Connected(watcher, server.port()));
  watcher.c.JoinLobby();
  auto make = [&](const std::string& name, const std::string& note) {
    RoomOptions o;
    o.props = {{"Note", note}};
    o.lobbyKeys = {"Note"};
    maker.createFailed.reset();
    maker.c.CreateRoom(name, o);
    EXPECT_TRUE(PumpUntil({&maker, &watcher}, [&] { return maker.c.inRoom() || maker.createFailed; }));
  };
  make("long", std::string(200, 'x'));
  EXPECT_EQ(maker.createFailed, Cause::TooLarge) << "listed values over the limit";
  make("a", std::string(100, 'a'));
  ASSERT_TRUE(maker.c.inRoom());
  maker.errors.clear();
  maker.c.SetRoomProperties({{"Note", std::string(150, 'b')}});
  ASSERT_TRUE(PumpUntil({&maker, &watcher}, [&] { return !maker.errors.empty(); }));
  EXPECT_EQ(maker.errors[0], std::make_pair(MsgId::SetRoomProps, Cause::TooLarge));
  ASSERT_TRUE(PumpUntil({&maker, &watcher}, [&] { return Get<std::string>(maker.c.roomProperties(), "Note")->size() == 100; }));

  // Rooms made, left and made again: three a minute.
  for (const char* name : {"b", "c", "d"}) {
    maker.c.LeaveRoom();
    ASSERT_TRUE(PumpUntil({&maker, &watcher}, [&] { return !maker.c.inRoom(); }));
    make(name, name);
  }
  EXPECT_EQ(maker.createFailed, Cause::NotAllowed) << "the fourth in a minute";
  EXPECT_FALSE(maker.c.inRoom());

  // Many rooms, each listing 100 bytes: the list holds what fits in its byte limit.
  std::vector<std::unique_ptr<Probe>> owners;
  std::vector<Probe*> all{&watcher};
  for (int i = 0; i < 12; ++i) {
    owners.push_back(std::make_unique<Probe>());
    RoomOptions o;
    o.props = {{"Note", std::string(100, char('a' + i))}};
    o.lobbyKeys = {"Note"};
    ASSERT_TRUE(IntoRoom({owners.back().get()}, server.port(), "many" + std::to_string(i), o));
    all.push_back(owners.back().get());
  }
  PumpFor(all, 0.3);
  ASSERT_FALSE(watcher.rooms.empty());
  EXPECT_LT(watcher.rooms.size(), 12u);
  RoomList list{watcher.rooms};
  EXPECT_LE(Encode(list).size(), 1024u);
}

TEST(HostileRate, APeerWithinTheRateIsNotKickedForTheServersStall) {
  // The server stops for a second and a half while a peer pings at its allowed rate: the backlog is read
  // at once, but it was sent spread out, so nothing is dropped.
  ServerProcess server({"--set", "rooms.rate=100", "--set", "rooms.burst=20", "--set", "rooms.flood_drops=20"});
  RawPeer p;
  ASSERT_TRUE(p.Connect(server.port()));
  int sent = 0;
  auto start = std::chrono::steady_clock::now();
  bool stopped = false, resumed = false;
  while (std::chrono::steady_clock::now() - start < std::chrono::milliseconds(3000)) {
    auto at = std::chrono::steady_clock::now() - start;
    if (!stopped && at > std::chrono::milliseconds(500)) {
      server.process().Signal(SIGSTOP);
      stopped = true;
    }
    if (!resumed && at > std::chrono::milliseconds(2000)) {
      server.process().Signal(SIGCONT);
      resumed = true;
    }
    if (sent < at / std::chrono::milliseconds(12)) {  // some 83 a second
      p.Send(Ping{double(sent)});
      ++sent;
    }
    p.Pump(1);
  }
  int pongs = 0;
  while (p.WaitFor<Pong>(0.5)) ++pongs;
  EXPECT_FALSE(p.disconnected());
  EXPECT_EQ(pongs, sent);
  std::string stats = server.Stats();
  EXPECT_EQ(Count(stats, "rate"), 0) << stats;
  EXPECT_EQ(Count(stats, "kicked"), 0) << stats;
}

TEST(HostileMaster, EveryRefusedRoomWriteIsCountedWhileTheLogGrowsWithItsLogarithm) {
  // A modified client writing the master's properties in a loop must not fill the operator's disk.
  ServerProcess server;
  Probe master, cheat;
  RoomOptions guarded;
  guarded.masterOnlyWrites = true;
  ASSERT_TRUE(IntoRoom({&master, &cheat}, server.port(), "guarded", guarded));
  const int kWrites = 40;
  for (int i = 0; i < kWrites; ++i) cheat.c.SetRoomProperties({{"Result", int16_t(i)}});
  ASSERT_TRUE(PumpUntil({&master, &cheat}, [&] { return cheat.errors.size() >= size_t(kWrites); }, 10));
  for (const auto& e : cheat.errors) EXPECT_EQ(e, std::make_pair(MsgId::SetRoomProps, Cause::NotAllowed));
  EXPECT_EQ(master.c.roomProperties().count("Result"), 0u);
  EXPECT_GE(Count(server.Stats(), "refused"), kWrites);
  while (server.process().ReadLine(std::chrono::milliseconds(300))) {
  }
  const std::string& log = server.process().output();
  int lines = 0;
  for (size_t at = log.find("rooms: refused"); at != std::string::npos; at = log.find("rooms: refused", at + 1)) ++lines;
  EXPECT_GE(lines, 1);
  EXPECT_LE(lines, 7) << log;  // the 1st, 2nd, 4th, ... 32nd
  EXPECT_NE(log.find("(32 refused from this peer)"), std::string::npos) << log;
}
