// The wire format on its own: every message and value round-trips, and damaged bytes never decode.
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "platform/net/Link.h"
#include "platform/net/Protocol.h"

using namespace net;

namespace {

// One filled-in sample of every message, as encoded packets.
std::vector<std::vector<uint8_t>> Samples() {
  // One object serves the Instantiate, Instantiated and RoomJoined samples, so its layout is
  // exercised both as a message's own field and inside a list.
  ObjectInfo obj{9, 2, "Prefab/Runner/RunnerGuyle", {128, 80, -2}, {0, 0, 0, 1}, 0, {int32_t(3), int32_t(1)}};
  // Holds a scalar, an array and a byte map, so every message that embeds props carries three
  // kinds of value. The casts matter: a bare 1 is an int and would select another value type.
  Properties props{{"Mode", int16_t(1)}, {"Result", std::vector<int16_t>{1, 2, 0, 0}}, {"Team", ByteMap{{1, 2}}}};
  return {
      Encode(Hello{kProtocolVersion, "122", "NO NAME"}),
      Encode(JoinLobby{}),
      Encode(LeaveLobby{}),
      Encode(CreateRoom{"r", 4, true, false, props, {"Mode"}, {{"Coin", int16_t(0)}}}),
      Encode(JoinRoom{"r", {{"GoalMS", int32_t(0)}}}),
      Encode(JoinRandom{{{"Mode", int16_t(2)}}, 5, {}}),
      Encode(LeaveRoom{}),
      Encode(SetRoomProps{props}),
      Encode(SetRoomFlags{false, true}),
      Encode(SetPlayerProps{3, {{"Coin", int16_t(12)}}}),
      Encode(SetName{"A"}),
      Encode(Instantiate{5, obj}),
      Encode(Destroy{9}),
      Encode(Call{2, 9, "NetProcItem", {int16_t(1), int16_t(2), int16_t(10)}}),
      Encode(Stream{2, 9, {int16_t(1), int16_t(2), int16_t(3), int16_t(4), int16_t(5), int16_t(6)}}),
      Encode(Ping{1.25}),
      Encode(StatsRequest{}),
      Encode(Welcome{kProtocolVersion, 99.5, "jp"}),
      Encode(Failed{uint8_t(MsgId::JoinRandom), uint8_t(Cause::NoMatch), "none"}),
      Encode(LobbyJoined{}),
      Encode(RoomList{{RoomInfo{"r", 2, 4, true, {{"Mode", int16_t(1)}}}}}),
      Encode(RoomJoined{"r", 2, 1, 4, true, true, {"Mode"}, props, {PlayerInfo{1, "a", {}}, PlayerInfo{2, "b", props}}, {obj}}),
      Encode(RoomLeft{}),
      Encode(PlayerJoined{PlayerInfo{2, "b", props}}),
      Encode(PlayerLeft{2}),
      Encode(MasterChanged{3}),
      Encode(RoomPropsChanged{1, props}),
      Encode(RoomFlagsChanged{false, false}),
      Encode(PlayerPropsChanged{2, props}),
      Encode(PlayerRenamed{2, "c"}),
      Encode(Instantiated{5, obj}),
      Encode(Destroyed{9}),
      Encode(CallDelivered{2, 9, "NetProcKick", {}}),
      Encode(StreamDelivered{2, 9, {int16_t(-1)}}),
      Encode(Pong{1.25, 100.0}),
      Encode(Stats{"rooms=0"}),
  };
}

}  // namespace

// Each sample is decoded and encoded again, and the result must equal the input byte for byte,
// which catches a field that is dropped, reordered or read at another width.
TEST(Protocol, EveryMessageRoundTripsAndEveryCutOrPaddedCopyIsRefused) {
  for (const auto& bytes : Samples()) {
    // A packet's first byte is its message id, so a failure names the message instead of an index
    // into the samples.
    SCOPED_TRACE(MsgName(MsgId(bytes[0])));
    auto again = Reencode(bytes.data(), bytes.size());
    ASSERT_TRUE(again.has_value());
    EXPECT_EQ(*again, bytes);
    // Tries each strict prefix, including the empty one: a three-byte packet is cut to 0, 1 and 2
    // bytes. No message may therefore end in a field that the decoder treats as optional.
    for (size_t cut = 0; cut < bytes.size(); ++cut) EXPECT_FALSE(WellFormed(bytes.data(), cut)) << "cut at " << cut;
    auto padded = bytes;
    // A trailing zero is enough to be refused, so decoding must end exactly at the last byte.
    padded.push_back(0);
    EXPECT_FALSE(WellFormed(padded.data(), padded.size()));
  }
}

// Compares the verdicts of CheckRelay and WellFormed on whole, cut and altered packets. When
// changing how calls, streams or values are read, change both paths together or this test fails.
TEST(Protocol, RelayCheckAgreesWithTheFullDecoder) {
  // The relay validates calls and streams without building values; it must accept exactly what decodes.
  std::vector<std::vector<uint8_t>> packets = {
      Encode(Call{2, 9, "NetProcItem", {int16_t(1), std::string("abc"), ByteMap{{1, 2}}, std::vector<bool>{true}}}),
      Encode(Stream{2, 9, {int16_t(1), int64_t(2), std::vector<std::string>{"a"}, std::vector<double>{1.0}}}),
      Encode(CallDelivered{1, 3, "N", {}}),
  };
  for (const auto& p : packets) {
    auto head = CheckRelay(p.data(), p.size(), {});
    ASSERT_TRUE(head);
    // The third packet was built for object 3 and the other two for object 9, so this shows the id
    // is read from the packet for both message kinds.
    EXPECT_EQ(head->objectId, p == packets[2] ? 3u : 9u);
    for (size_t cut = 0; cut < p.size(); ++cut)
      EXPECT_EQ(CheckRelay(p.data(), cut, {}).has_value(), WellFormed(p.data(), cut)) << cut;
    // A damaged byte anywhere: both agree, whatever they say.
    for (size_t at = 1; at < p.size(); ++at) {
      // The offset starts at 1 because the id byte has to stay intact: another id could turn the
      // packet into a message that decodes but is not relayed, and the two verdicts would rightly
      // differ.
      for (uint8_t x : {uint8_t(0), uint8_t(2), uint8_t(0x80), uint8_t(0xff)}) {
        // A fresh copy each time keeps the damage to a single byte.
        auto bad = p;
        bad[at] = x;
        // Only agreement is required, not refusal. A changed byte may still give a valid packet,
        // such as another argument value, or may equal the byte that was already there.
        EXPECT_EQ(CheckRelay(bad.data(), bad.size(), {}).has_value(), WellFormed(bad.data(), bad.size()))
            << "byte " << at << " = " << int(x);
      }
    }
  }
  // An encoded message that is neither a call nor a stream gets no relay head, even though it is
  // undamaged.
  auto hello = Encode(Hello{});
  EXPECT_FALSE(CheckRelay(hello.data(), hello.size(), {}));
}

TEST(Protocol, MessageTableIsConsistent) {
  // The delivered forms are forwarded by rewriting only the id byte, so the layouts must match.
  auto call = Encode(Call{2, 9, "N", {int16_t(1)}});
  auto delivered = Encode(CallDelivered{2, 9, "N", {int16_t(1)}});
  // Skips the id byte on both sides. The four-iterator form also compares lengths, so a delivered
  // form with an extra field at the end would fail too.
  EXPECT_TRUE(std::equal(call.begin() + 1, call.end(), delivered.begin() + 1, delivered.end()));
  auto stream = Encode(Stream{2, 9, {int16_t(1)}});
  auto sdelivered = Encode(StreamDelivered{2, 9, {int16_t(1)}});
  EXPECT_TRUE(std::equal(stream.begin() + 1, stream.end(), sdelivered.begin() + 1, sdelivered.end()));
  EXPECT_EQ(ChannelOf(MsgId::Call), kCallChannel);
  EXPECT_EQ(ChannelOf(MsgId::Stream), kStreamChannel);
  EXPECT_EQ(ChannelOf(MsgId::CreateRoom), kControlChannel);
  // Empty input and an id outside the table both give no id, so callers must test the result
  // before using it.
  EXPECT_FALSE(PeekId(nullptr, 0));
  uint8_t unknown = 200;
  EXPECT_FALSE(PeekId(&unknown, 1));
}

// Writes each value alone, without a message around it, and reads it back. The reader must end
// without failure and exactly at the end of the data.
TEST(Protocol, ValuesKeepTheirExactTypeAndExtremes) {
  // The list covers limits, empty arrays and empty strings. The string with a zero byte is given
  // its length, since construction from a plain char pointer would stop at the zero.
  const std::vector<Value> values = {
      Null{}, false, true, uint8_t(0), uint8_t(255), int16_t(-32768), int16_t(32767), int32_t(INT32_MIN),
      int64_t(INT64_MAX), -0.0f, std::numeric_limits<float>::infinity(), 1e300, std::string(""),
      std::string("\0x", 2), std::vector<bool>{}, std::vector<bool>{true, false}, std::vector<uint8_t>{1},
      std::vector<int16_t>{-1, 1}, std::vector<int32_t>{0}, std::vector<int64_t>{-5},
      std::vector<float>{1.5f}, std::vector<double>{2.5}, std::vector<std::string>{"x", "yz"},
      ByteMap{}, ByteMap{{0, 0}, {255, 1}}};
  for (const auto& v : values) {
    SCOPED_TRACE(Describe(v));
    Writer w;
    w.Val(v);
    Reader r(w.data().data(), w.size());
    Value back = r.Val();
    ASSERT_FALSE(r.failed());
    EXPECT_TRUE(r.AtEnd());
    // Comparing the alternative first makes a changed type show up as such, before the values
    // themselves are compared.
    EXPECT_EQ(back.index(), v.index());
    EXPECT_EQ(back, v);
  }
  // The same number as another width is another value.
  EXPECT_NE(Value(int16_t(1)), Value(int32_t(1)));
  // A byte 1 and true are likewise distinct, so neither may stand in for the other in a property
  // table.
  EXPECT_NE(Value(uint8_t(1)), Value(true));
}

// Each case feeds a malformed value straight to a Reader. Val still returns in these cases, and
// failure is reported through failed(), so callers must check that before using the result.
TEST(Protocol, HostileValuesAreRefusedWithoutBigAllocations) {
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"unknown tag", {200}},
      {"bool spelled 2", {uint8_t(ValueType::Bool), 2}},
      {"array claims a billion elements", {uint8_t(ValueType::Int64Array), 0x80, 0x94, 0xeb, 0xdc, 0x03}},
      {"string longer than the packet", {uint8_t(ValueType::String), 10, 'a'}},
      {"length runs past 64 bits", {uint8_t(ValueType::String), 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0xff, 0x01}},
      {"map with a key twice", {uint8_t(ValueType::ByteMap), 2, 1, 1, 1, 2}},
      {"bool array with a 3", {uint8_t(ValueType::BoolArray), 2, 1, 3}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    Reader r(k.bytes.data(), k.bytes.size());
    r.Val();
    EXPECT_TRUE(r.failed());
  }
  // Limits: a string and an array just over them.
  ReadLimits tight{4, 3};
  Writer w;
  w.Val(std::string("12345"));
  Reader r1(w.data().data(), w.size(), tight);
  r1.Val();
  EXPECT_TRUE(r1.failed());
  Writer w2;
  w2.Val(std::vector<int16_t>{1, 2, 3, 4});
  Reader r2(w2.data().data(), w2.size(), tight);
  r2.Val();
  EXPECT_TRUE(r2.failed());
  Writer w3;
  // Exactly three elements still pass, so the limit is inclusive.
  w3.Val(std::vector<int16_t>{1, 2, 3});
  Reader r3(w3.data().data(), w3.size(), tight);
  r3.Val();
  EXPECT_FALSE(r3.failed());
  // A table with one key twice is refused, since the two writes would race.
  Writer w4;
  // The table is spelled by hand as a count followed by key and value pairs, which allows the same
  // key to be written twice.
  w4.Size(2);
  w4.Str("k");
  w4.Val(int32_t(1));
  w4.Str("k");
  w4.Val(int32_t(2));
  Reader r4(w4.data().data(), w4.size());
  r4.Props();
  EXPECT_TRUE(r4.failed());
}

// Decoding is more lenient than encoding: these spellings are accepted, but encoding them again
// yields a single form. Byte equality with the input therefore holds only for packets already in
// that form.
TEST(Protocol, NonCanonicalSpellingsDecodeAndReencodeCanonically) {
  // A length written with a needless continuation byte, and a map out of order.
  std::vector<uint8_t> bytes = {uint8_t(MsgId::SetRoomProps), 0x81, 0x00, 1, 'T', uint8_t(ValueType::ByteMap), 2, 5, 1, 2, 1};
  auto once = Reencode(bytes.data(), bytes.size());
  ASSERT_TRUE(once);
  EXPECT_NE(*once, bytes);
  // A second pass must change nothing, which shows that the first one already reached the
  // canonical form.
  auto twice = Reencode(once->data(), once->size());
  ASSERT_TRUE(twice);
  EXPECT_EQ(*twice, *once);
  auto m = Decode<SetRoomProps>(once->data(), once->size());
  // The pairs arrive as 5 then 2 and compare equal to a map listing 2 then 5, so reordering loses
  // no entry.
  EXPECT_EQ(m->changes.at("T"), Value(ByteMap{{2, 1}, {5, 1}}));
}

// Traces the three outcomes at once: a is overwritten, b is erased rather than stored as Null, and
// c is added.
TEST(Protocol, MergeWritesAndNullRemoves) {
  Properties t{{"a", int32_t(1)}, {"b", int16_t(2)}};
  Merge(t, {{"a", int16_t(5)}, {"b", Null{}}, {"c", true}});
  EXPECT_EQ(t, (Properties{{"a", int16_t(5)}, {"c", true}}));
  // Get does not convert between widths. Asking for int32_t where an int16_t is stored gives a
  // null pointer, so callers must ask for the exact type.
  EXPECT_EQ(Get<int32_t>(t, "a"), nullptr) << "a replaced value takes the new type";
  EXPECT_EQ(*Get<int16_t>(t, "a"), 5);
}

TEST(Protocol, AddressesParse) {
  auto a = ParseAddress("127.0.0.1:5055");
  ASSERT_TRUE(a);
  EXPECT_EQ(a->port, 5055);
  EXPECT_EQ(FormatAddress(*a), "127.0.0.1:5055");
  // Both host and port are required, the port must fit 16 bits (70000 is above 65535), and the
  // whole port text must be numeric, so 5x is not read as 5.
  for (const char* bad : {"", "127.0.0.1", ":5", "127.0.0.1:", "127.0.0.1:70000", "127.0.0.1:5x"})
    EXPECT_FALSE(ParseAddress(bad)) << bad;
}

TEST(LinkShaper, DelayKeepsOrderPerPeerAndChannelAndReleasesOnTime) {
  EnsureEnet();
  LinkShaper s;
  s.Configure(LinkConditions{0, 10, 30}, 3);
  // These are made-up addresses that serve only as identities. Hold, Release and Forget must not
  // dereference a peer, or this test would crash.
  auto* p1 = reinterpret_cast<ENetPeer*>(0x10);
  auto* p2 = reinterpret_cast<ENetPeer*>(0x20);
  // All packets are held at time 0.0, so order cannot come from differing send times. ENet copies
  // the byte when the packet is created, so reusing i is fine.
  for (uint8_t i = 0; i < 50; ++i) {
    s.Hold(p1, 0, enet_packet_create(&i, 1, 0), 0.0);
    s.Hold(p2, 0, enet_packet_create(&i, 1, 0), 0.0);
  }
  std::vector<int> got1, got2;
  auto deliver = [&](ENetPeer* p, uint8_t, ENetPacket* pk) {
    (p == p1 ? got1 : got2).push_back(pk->data[0]);
    // A released packet belongs to the callback, which has to destroy it or pass it on.
    enet_packet_destroy(pk);
  };
  s.Release(0.009, deliver);
  EXPECT_TRUE(got1.empty()) << "nothing before the delay";
  s.Release(1.0, deliver);
  ASSERT_EQ(got1.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(got1[i], i);
  EXPECT_EQ(got2.size(), 50u);
  // With the queue drained there is no next due time.
  EXPECT_FALSE(s.NextDue(1.0));
  uint8_t x = 1;
  s.Hold(p1, 0, enet_packet_create(&x, 1, 0), 2.0);
  s.Forget(p1);
  EXPECT_FALSE(s.NextDue(2.0)) << "a gone peer's packets are freed, not delivered";
}

TEST(Protocol, StreamRecordsAreCompactAndKeepTheirTypes) {
  // A runner's record at race values (x and y doubled, speeds times 256, pad bits, hit points) must fit
  // a small datagram: every player sends twenty a second.
  const std::vector<Value> runner = {int16_t(9600), int16_t(208), int16_t(896), int16_t(-1280), int16_t(0x13), int16_t(3)};
  auto bytes = Encode(Stream{3, 3001, runner});
  // Six int16_t values would take 12 bytes raw, which leaves 5 for the id, sender, object and
  // record header.
  EXPECT_LE(bytes.size(), 17u);
  auto back = Decode<Stream>(bytes.data(), bytes.size());
  ASSERT_TRUE(back);
  EXPECT_EQ(back->from, 3);
  EXPECT_EQ(back->objectId, 3001u);
  EXPECT_EQ(back->values, runner);

  const std::vector<std::vector<Value>> records = {
      {uint8_t(0), uint8_t(255)},
      {int16_t(INT16_MIN), int16_t(INT16_MAX), int16_t(0), int16_t(-1)},
      {int32_t(INT32_MIN), int32_t(INT32_MAX)},
      {int64_t(INT64_MIN), int64_t(INT64_MAX), int64_t(0)},
      {int16_t(1), int32_t(2)},                     // mixed widths: each value tagged
      {int16_t(1), std::string("a"), 2.5f, Null{}},  // not integers
      {},
  };
  for (const auto& values : records) {
    // 127 and 128 sit on either side of the point where a seven-bit group with a continuation bit
    // needs a second byte; 0 and UINT32_MAX are the ends of the range.
    for (uint32_t object : {0u, 127u, 128u, UINT32_MAX}) {
      auto packet = Encode(StreamDelivered{UINT16_MAX, object, values});
      auto m = Decode<StreamDelivered>(packet.data(), packet.size());
      ASSERT_TRUE(m) << values.size() << " values, object " << object;
      EXPECT_EQ(m->from, UINT16_MAX);
      EXPECT_EQ(m->objectId, object);
      EXPECT_EQ(m->values, values);  // same numbers and the same types
      auto head = CheckRelay(packet.data(), packet.size(), {});
      ASSERT_TRUE(head);
      EXPECT_EQ(head->objectId, object);
    }
  }
}

// A relayed packet is forwarded without being rebuilt, so a record that CheckRelay let through but
// the decoder refused would reach the receiving clients. Both must refuse each case.
TEST(Protocol, DamagedStreamRecordsAreRefusedByDecoderAndRelayAlike) {
  const uint8_t id = uint8_t(MsgId::Stream), i16 = uint8_t(ValueType::Int16), tagged = 0xff;
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
  } cases[] = {
      {"sender above 16 bits", {id, 0x80, 0x80, 0x04, 1, i16, 1, 0}},
      {"object above 32 bits", {id, 1, 0x80, 0x80, 0x80, 0x80, 0x10, i16, 1, 0}},
      {"packed type that is no integer", {id, 1, 1, uint8_t(ValueType::Float), 1, 0}},
      {"packed record of no values", {id, 1, 1, i16, 0}},
      {"value outside its type", {id, 1, 1, i16, 1, 0x80, 0x80, 0x04}},
      {"byte below zero", {id, 1, 1, uint8_t(ValueType::Byte), 1, 1}},
      {"integers of one type spelled tagged", {id, 1, 1, tagged, 1, i16, 5, 0}},
      {"more values than bytes", {id, 1, 1, i16, 9, 0}},
      {"bytes after the record", {id, 1, 1, i16, 1, 0, 0}},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_FALSE(WellFormed(k.bytes.data(), k.bytes.size()));
    EXPECT_FALSE(CheckRelay(k.bytes.data(), k.bytes.size(), {}));
  }
}
