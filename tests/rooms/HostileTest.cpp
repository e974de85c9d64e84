// A client that lies, floods or sends rubbish: the server refuses it, counts it and keeps serving others.
#include <gtest/gtest.h>

#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <random>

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
  w.c.Call(0, std::string(2000, 'c'), {});                         // a packet over the limit
  ASSERT_TRUE(PumpUntil({&w, &o}, [&] { return w.errors.size() == 2; }));
  EXPECT_EQ(w.errors[0], std::make_pair(MsgId::SetPlayerProps, Cause::BadRequest));
  EXPECT_EQ(w.errors[1], std::make_pair(MsgId::Call, Cause::TooLarge));
  EXPECT_EQ(o.c.player(1)->props.count("name"), 0u);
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
