// A streaming client sends the server's acknowledgements and its own room writes with its stream: what it
// holds, what it must leave to ENet, and that nothing is lost or reordered on the way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <thread>

#include "platform/net/AckHold.h"
#include "platform/net/Link.h"
#include "rooms/RoomsFixture.h"

using namespace net;
using namespace rooms_test;

namespace {

// Two ENet hosts of this process connected over loopback: the client's peer is a real connected peer.
class ConnectedPair : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(EnsureEnet());
    ENetAddress any{};
    enet_address_set_host(&any, "127.0.0.1");
    server = enet_host_create(&any, 1, kChannelCount, 0, 0);
    client = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
    ASSERT_TRUE(server && client);
    ENetAddress to = server->address;
    enet_address_set_host(&to, "127.0.0.1");
    peer = enet_host_connect(client, &to, kChannelCount, 0);
    ENetEvent ev;
    for (int i = 0; i < 2000 && peer->state != ENET_PEER_STATE_CONNECTED; ++i) {
      enet_host_service(server, &ev, 0);
      enet_host_service(client, &ev, 1);
    }
    ASSERT_EQ(peer->state, ENET_PEER_STATE_CONNECTED);
    enet_host_flush(client);  // the handshake's own acknowledgements go now
  }
  void TearDown() override {
    if (client) enet_host_destroy(client);
    if (server) enet_host_destroy(server);
  }

  // A datagram to the client's peer: header (with the send time unless told otherwise), then the commands.
  std::vector<uint8_t> Datagram(const std::vector<std::vector<uint8_t>>& commands, bool sentTime = true,
                                int session = -1) const {
    uint16_t id = uint16_t(peer - client->peers);
    id |= uint16_t((session < 0 ? peer->incomingSessionID : session) << ENET_PROTOCOL_HEADER_SESSION_SHIFT);
    if (sentTime) id |= ENET_PROTOCOL_HEADER_FLAG_SENT_TIME;
    std::vector<uint8_t> d{uint8_t(id >> 8), uint8_t(id), 0x12, 0x34};
    if (!sentTime) d.resize(2);
    for (const auto& c : commands) d.insert(d.end(), c.begin(), c.end());
    return d;
  }
  // Hands the bytes to the hold as the client host's just-received datagram.
  void Take(AckHold& hold, std::vector<uint8_t>& bytes, bool fromServer = true) {
    client->receivedData = bytes.data();
    client->receivedDataLength = bytes.size();
    client->receivedAddress = peer->address;
    if (!fromServer) client->receivedAddress.port ^= 1;
    hold.Take(client, peer, 1.0);
  }

  ENetHost* server = nullptr;
  ENetHost* client = nullptr;
  ENetPeer* peer = nullptr;
};

constexpr uint8_t kAck = ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE;

std::vector<uint8_t> Reliable(uint8_t channel, uint16_t seq, std::vector<uint8_t> payload) {
  std::vector<uint8_t> c{uint8_t(ENET_PROTOCOL_COMMAND_SEND_RELIABLE | kAck),
                         channel, uint8_t(seq >> 8), uint8_t(seq), uint8_t(payload.size() >> 8),
                         uint8_t(payload.size())};
  c.insert(c.end(), payload.begin(), payload.end());
  return c;
}
std::vector<uint8_t> Unreliable(uint8_t channel, std::vector<uint8_t> payload) {
  std::vector<uint8_t> c{ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE, channel, 0, 0, 0, 1,
                         uint8_t(payload.size() >> 8), uint8_t(payload.size())};
  c.insert(c.end(), payload.begin(), payload.end());
  return c;
}
std::vector<uint8_t> EnetPing(uint16_t seq) {
  return {uint8_t(ENET_PROTOCOL_COMMAND_PING | kAck), 0xff, uint8_t(seq >> 8),
          uint8_t(seq)};
}
std::vector<uint8_t> Fragment(uint16_t seq) {
  std::vector<uint8_t> c(sizeof(ENetProtocolSendFragment), 0);
  c[0] = uint8_t(ENET_PROTOCOL_COMMAND_SEND_FRAGMENT | kAck);
  c[2] = uint8_t(seq >> 8);
  c[3] = uint8_t(seq);
  return c;
}

}  // namespace

TEST_F(ConnectedPair, HoldsTheAcknowledgementsOfPlainReliableSendsAndHandsThemToEnetLater) {
  AckHold hold;
  auto bytes = Datagram({Reliable(0, 7, {1, 2, 3}), Unreliable(2, {9, 9}), Reliable(1, 300, {4})});
  Take(hold, bytes);
  EXPECT_EQ(hold.taken(), 2u);
  EXPECT_FALSE(hold.empty());
  // ENet now reads them as reliable sends that ask for no acknowledgement; the unreliable one is untouched.
  const size_t second = 4 + 6 + 3 + 8 + 2;
  EXPECT_EQ(bytes[4], ENET_PROTOCOL_COMMAND_SEND_RELIABLE);
  EXPECT_EQ(bytes[4 + 6 + 3], ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE);
  EXPECT_EQ(bytes[second], ENET_PROTOCOL_COMMAND_SEND_RELIABLE);

  ASSERT_TRUE(enet_list_empty(&peer->acknowledgements));
  hold.Release(peer);
  EXPECT_TRUE(hold.empty());
  std::vector<std::pair<uint8_t, uint16_t>> acked;
  for (ENetListIterator it = enet_list_begin(&peer->acknowledgements); it != enet_list_end(&peer->acknowledgements);
       it = enet_list_next(it)) {
    auto* a = reinterpret_cast<ENetAcknowledgement*>(it);
    const uint8_t channel = a->command.header.channelID;
    const uint16_t sequence = a->command.header.reliableSequenceNumber;
    acked.emplace_back(channel, sequence);
    EXPECT_EQ(a->sentTime, 0x1234) << "the sender's time comes back for its round trip";
  }
  EXPECT_EQ(acked, (std::vector<std::pair<uint8_t, uint16_t>>{{0, 7}, {1, 300}}));
}

TEST_F(ConnectedPair, LeavesToEnetEveryDatagramItCannotVouchFor) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    bool fromServer = true;
  };
  auto truncatedData = Datagram({Reliable(0, 1, {1, 2, 3})});
  truncatedData.pop_back();
  auto truncatedHeader = Datagram({Reliable(0, 1, {1})});
  truncatedHeader.push_back(ENET_PROTOCOL_COMMAND_SEND_RELIABLE);
  auto compressed = Datagram({Reliable(0, 1, {1})});
  compressed[0] |= uint8_t(ENET_PROTOCOL_HEADER_FLAG_COMPRESSED >> 8);
  auto otherPeer = Datagram({Reliable(0, 1, {1})});
  otherPeer[1] ^= 1;
  std::vector<Case> cases = {
      {"a ping beside a reliable send", Datagram({Reliable(0, 1, {1}), EnetPing(2)})},
      {"a fragment beside a reliable send", Datagram({Reliable(0, 1, {1}), Fragment(2)})},
      {"no send time", Datagram({Reliable(0, 1, {1})}, false)},
      {"compressed", compressed},
      {"another session", Datagram({Reliable(0, 1, {1})}, true, (peer->incomingSessionID + 1) & 3)},
      {"another peer slot", otherPeer},
      {"from another address", Datagram({Reliable(0, 1, {1})}), false},
      {"a channel the peer does not have", Datagram({Reliable(kChannelCount, 1, {1})})},
      {"data beyond the datagram", truncatedData},
      {"a command cut short", truncatedHeader},
      {"an unknown command", Datagram({Reliable(0, 1, {1}), {0x0f, 0, 0, 0}})},
      {"only unreliable data", Datagram({Unreliable(2, {1, 2})})},
  };
  for (auto& c : cases) {
    AckHold hold;
    const auto before = c.bytes;
    Take(hold, c.bytes, c.fromServer);
    EXPECT_EQ(hold.taken(), 0u) << c.what;
    EXPECT_EQ(c.bytes, before) << c.what << ": ENet must see it as it came";
  }
  // A peer that is not connected (here: going away) has nothing held for it.
  AckHold hold;
  auto bytes = Datagram({Reliable(0, 1, {1})});
  enet_peer_disconnect(peer, 0);
  Take(hold, bytes);
  EXPECT_EQ(hold.taken(), 0u);
}

namespace {

// Two clients in a room of a real server; a writes room properties, b streams one object.
struct StreamingRoom {
  ServerProcess server;
  Probe writer, streamer;
  uint32_t object = 0;

  explicit StreamingRoom(ClientOptions streamerOptions) : streamer(streamerOptions) {}
  bool Enter(const std::string& room) {
    if (!IntoRoom({&writer, &streamer}, server.port(), room)) return false;
    uint32_t token = streamer.c.Instantiate("Prefab/Runner/RunnerGuyle", {0, 0, 0});
    if (!PumpUntil({&writer, &streamer}, [&] { return streamer.c.ObjectForToken(token) && !writer.instantiated.empty(); }))
      return false;
    object = *streamer.c.ObjectForToken(token);
    streamer.c.SetStreamRate(15);
    streamer.c.callbacks.onStreamWrite = [](uint32_t, std::vector<Value>& out) {
      out = {int16_t(1), int16_t(2), int16_t(3), int16_t(4), int16_t(5), int16_t(6)};
      return true;
    };
    PumpFor({&writer, &streamer}, 0.3);
    return true;
  }
  // The writer's n room writes, one every few milliseconds, while both are serviced.
  void Write(const char* key, int n) {
    for (int i = 0; i < n; ++i) {
      writer.c.SetRoomProperties({{key, int32_t(i)}});
      PumpFor({&writer, &streamer}, 0.004);
    }
  }
};

// The values of key in the order a probe saw them change.
std::vector<int32_t> Seen(const Probe& p, const std::string& key) {
  std::vector<int32_t> out;
  for (const auto& change : p.roomChanges)
    if (const int32_t* v = Get<int32_t>(change, key)) out.push_back(*v);
  return out;
}

std::vector<int32_t> Upto(int n) {
  std::vector<int32_t> v(static_cast<size_t>(n));
  for (int i = 0; i < n; ++i) v[size_t(i)] = i;
  return v;
}

}  // namespace

TEST(Batching, AStreamingClientAcknowledgesInItsStreamDatagramsAndMissesNothing) {
  // The same writes to a client that sends each acknowledgement at once, and to one that batches them.
  uint64_t datagrams[2] = {0, 0};
  for (int batched = 0; batched < 2; ++batched) {
    ClientOptions o;
    o.batchMs = batched ? 100 : 0;
    StreamingRoom room(o);
    ASSERT_TRUE(room.Enter("acks"));
    const uint64_t before = room.streamer.c.traffic().datagramsSent;
    const int n = 300;
    room.Write("Seq", n);
    ASSERT_TRUE(PumpUntil({&room.writer, &room.streamer}, [&] { return Seen(room.streamer, "Seq").size() >= n; }));
    datagrams[batched] = room.streamer.c.traffic().datagramsSent - before;
    EXPECT_EQ(Seen(room.streamer, "Seq"), Upto(n)) << "batched " << batched << ": every write, once, in order";
  }
  // About 1.2 s of writes: with batching the streamer sends its 15 stream datagrams a second and a clock
  // ping; without, an acknowledgement datagram for nearly every write on top.
  EXPECT_LT(datagrams[1] * 3, datagrams[0]) << "batched " << datagrams[1] << " against " << datagrams[0];
}

TEST(Batching, AStreamingClientsOwnWritesRideWithItsStreamAndGoAtOnceWhenItStops) {
  ClientOptions o;
  o.batchMs = 1000;  // longer than the stream period, so only the stream (or its end) can release a write
  StreamingRoom room(o);
  ASSERT_TRUE(room.Enter("writes"));
  const uint64_t before = room.streamer.c.traffic().datagramsSent;
  const int n = 120;
  for (int i = 0; i < n; ++i) {
    room.streamer.c.SetRoomProperties({{"K" + std::to_string(i), int32_t(i)}, {"Last", int32_t(i)}});
    PumpFor({&room.writer, &room.streamer}, 0.004);
  }
  ASSERT_TRUE(PumpUntil({&room.writer, &room.streamer}, [&] {
    const auto last = Seen(room.writer, "Last");
    return !last.empty() && last.back() == n - 1;
  }));
  const uint64_t sent = room.streamer.c.traffic().datagramsSent - before;
  EXPECT_LT(sent, uint64_t(n) / 3) << "a write every few milliseconds, but a datagram only per stream record";
  // Writes that waited together arrive as one: every key, and "Last" only ever rising.
  for (int i = 0; i < n; ++i) EXPECT_EQ(room.writer.c.roomProperties().count("K" + std::to_string(i)), 1u) << i;
  const auto last = Seen(room.writer, "Last");
  EXPECT_TRUE(std::is_sorted(last.begin(), last.end()));
  EXPECT_LT(last.size(), size_t(n) / 2);

  // Once it no longer streams, a write does not wait for a stream datagram that will not come.
  room.streamer.c.callbacks.onStreamWrite = nullptr;
  PumpFor({&room.writer, &room.streamer}, 0.3);
  room.streamer.c.SetRoomProperties({{"Last", int32_t(n)}});
  EXPECT_TRUE(PumpUntil({&room.writer, &room.streamer}, [&] { return Seen(room.writer, "Last").back() == n; }, 0.5));
}

TEST(Batching, WaitingWritesJoinedIntoOneKeepTheLaterValueAndRemovals) {
  ClientOptions o;
  o.batchMs = 1000;
  StreamingRoom room(o);
  ASSERT_TRUE(room.Enter("joined"));
  room.streamer.c.SetRoomProperties({{"Gone", int32_t(1)}});
  ASSERT_TRUE(PumpUntil({&room.writer, &room.streamer}, [&] { return room.writer.c.roomProperties().count("Gone"); }));
  PumpFor({&room.writer, &room.streamer}, 0.1);
  const size_t roomChanges = room.writer.roomChanges.size();
  // Between two stream records: room and player writes in turn, a removal among them.
  room.streamer.c.SetRoomProperties({{"X", int32_t(1)}});
  room.streamer.c.SetLocalPlayerProperties({{"Coin", int16_t(1)}});
  room.streamer.c.SetRoomProperties({{"X", int32_t(2)}, {"Gone", Value{}}});
  room.streamer.c.SetLocalPlayerProperties({{"Coin", int16_t(2)}});
  const uint16_t actor = room.streamer.c.localActor();
  auto coinAtWriter = [&]() -> int {
    auto it = room.writer.c.players().find(actor);
    if (it == room.writer.c.players().end()) return -1;
    const int16_t* c = Get<int16_t>(it->second.props, "Coin");
    return c ? *c : -1;
  };
  ASSERT_TRUE(PumpUntil({&room.writer, &room.streamer}, [&] { return Seen(room.writer, "X").size() == 1 && coinAtWriter() == 2; }));
  PumpFor({&room.writer, &room.streamer}, 0.1);
  EXPECT_EQ(Seen(room.writer, "X"), std::vector<int32_t>{2});
  EXPECT_EQ(room.writer.roomChanges.size(), roomChanges + 1) << "one message for the two room writes";
  EXPECT_EQ(room.writer.c.roomProperties().count("Gone"), 0u);
  EXPECT_EQ(coinAtWriter(), 2);
}

TEST(Batching, HeldAcknowledgementsSurviveALossyLink) {
  // A fifth of what the streamer receives is lost: the server resends, and every write still arrives once,
  // in order, on a connection that stays up.
  ClientOptions o;
  o.linkLoss = 0.2;
  StreamingRoom room(o);
  ASSERT_TRUE(room.Enter("lossy"));
  const int n = 150;
  room.Write("Seq", n);
  ASSERT_TRUE(PumpUntil({&room.writer, &room.streamer}, [&] { return Seen(room.streamer, "Seq").size() >= n; }, 15));
  EXPECT_EQ(Seen(room.streamer, "Seq"), Upto(n));
  EXPECT_FALSE(room.streamer.disconnected.has_value());
  EXPECT_TRUE(room.streamer.c.inRoom());
}
