#pragma once
// The room protocol between `kestrova-rooms` and its clients (docs/protocol.md). Every message is declared
// once below: its id, direction and channel in the table, its fields in one Fields() list that both the
// encoder and the decoder walk. A packet is one message: a byte of id, then the fields in order.
#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Value.h"
#include "platform/net/Wire.h"

namespace net {

// Raised whenever the bytes of any message change meaning; a peer of another version is refused.
constexpr uint16_t kProtocolVersion = 5;
// The largest packet a server takes by default (rooms.max_packet); its ENet drops larger ones unread.
constexpr size_t kMaxPacket = 4096;
// The owner of a room-owned object: no player. The room's current master client streams it and calls on it,
// and it stays when its creator leaves; it goes with the room.
constexpr uint16_t kRoomOwner = 0;

// ENet channels.
enum Channel : uint8_t {
  kControlChannel = 0,  // reliable: connection, lobby, rooms, properties, objects, clock
  kCallChannel = 1,     // reliable, ordered: remote calls
  kStreamChannel = 2,   // unreliable, sequenced: object streams (late ones are dropped)
  kChannelCount = 3
};

// X(name, id, channel). Ids below 64 go to the server, 64 and up come from it.
#define KESTROVA_ROOM_MESSAGES(X)              \
  X(Hello, 1, kControlChannel)                 \
  X(JoinLobby, 2, kControlChannel)             \
  X(LeaveLobby, 3, kControlChannel)            \
  X(CreateRoom, 4, kControlChannel)            \
  X(JoinRoom, 5, kControlChannel)              \
  X(JoinRandom, 6, kControlChannel)            \
  X(LeaveRoom, 7, kControlChannel)             \
  X(SetRoomProps, 8, kControlChannel)          \
  X(SetRoomFlags, 9, kControlChannel)          \
  X(SetPlayerProps, 10, kControlChannel)       \
  X(SetName, 11, kControlChannel)              \
  X(Instantiate, 12, kControlChannel)          \
  X(Destroy, 13, kControlChannel)              \
  X(Call, 14, kCallChannel)                    \
  X(Stream, 15, kStreamChannel)                \
  X(Ping, 16, kControlChannel)                 \
  X(StatsRequest, 17, kControlChannel)         \
  X(InstantiateRoomObject, 18, kControlChannel) \
  X(Welcome, 64, kControlChannel)              \
  X(Failed, 65, kControlChannel)               \
  X(LobbyJoined, 66, kControlChannel)          \
  X(RoomList, 67, kControlChannel)             \
  X(RoomJoined, 68, kControlChannel)           \
  X(RoomLeft, 69, kControlChannel)             \
  X(PlayerJoined, 70, kControlChannel)         \
  X(PlayerLeft, 71, kControlChannel)           \
  X(MasterChanged, 72, kControlChannel)        \
  X(RoomPropsChanged, 73, kControlChannel)     \
  X(RoomFlagsChanged, 74, kControlChannel)     \
  X(PlayerPropsChanged, 75, kControlChannel)   \
  X(PlayerRenamed, 76, kControlChannel)        \
  X(Instantiated, 77, kControlChannel)         \
  X(Destroyed, 78, kControlChannel)            \
  X(CallDelivered, 79, kCallChannel)           \
  X(StreamDelivered, 80, kStreamChannel)       \
  X(Pong, 81, kControlChannel)                 \
  X(Stats, 82, kControlChannel)               \
  X(Redirect, 83, kControlChannel)

enum class MsgId : uint8_t {
#define KESTROVA_ID(name, id, channel) name = id,
  KESTROVA_ROOM_MESSAGES(KESTROVA_ID)
#undef KESTROVA_ID
};

const char* MsgName(MsgId id);
bool IsKnown(MsgId id);
Channel ChannelOf(MsgId id);
inline bool IsToServer(MsgId id) { return uint8_t(id) < 64; }

// Why something failed, in Failed messages, disconnects and client callbacks.
enum class Cause : uint8_t {
  None = 0,
  NoMatch,            // random join: no open room fits
  RoomFull,
  RoomClosed,
  RoomNotFound,
  NameTaken,
  NotInRoom,
  AlreadyInRoom,
  NotAllowed,         // another player's properties or objects, a forged sender
  TooLarge,           // a packet, property table or string over its limit
  BadRequest,         // a malformed or out-of-order message
  ServerFull,
  ProtocolMismatch,
  Flooding,           // over the per-peer rate for too long: disconnected
  ServerShutdown,
  Timeout,            // client side: the server stopped answering
  ConnectFailed,      // client side: no server at that address, or it did not answer
  UnknownRegion,      // client side: the region has no address in the settings
  Count
};
const char* CauseName(Cause c);

// --- nested records ---------------------------------------------------------------------------------------

struct PlayerInfo {
  uint16_t actor = 0;
  std::string name;
  Properties props;
  template <class F> void Fields(F& f) { f(actor); f(name); f(props); }
};

struct ObjectInfo {
  uint32_t id = 0;
  uint16_t owner = 0;
  std::string templateName;
  std::array<float, 3> position{};
  std::array<float, 4> rotation{0, 0, 0, 1};  // quaternion x, y, z, w
  uint8_t group = 0;
  std::vector<Value> data;
  template <class F> void Fields(F& f) { f(id); f(owner); f(templateName); f(position); f(rotation); f(group); f(data); }
};

struct RoomInfo {
  std::string name;
  uint8_t players = 0;
  uint8_t maxPlayers = 0;
  bool open = true;
  Properties listed;  // only the lobby-listed keys
  template <class F> void Fields(F& f) { f(name); f(players); f(maxPlayers); f(open); f(listed); }
};

// --- messages to the server ------------------------------------------------------------------------------

struct Hello {
  uint16_t protocol = kProtocolVersion;
  std::string appVersion;  // clients of different versions never see each other's rooms
  std::string playerName;
  template <class F> void Fields(F& f) { f(protocol); f(appVersion); f(playerName); }
};
struct JoinLobby { template <class F> void Fields(F&) {} };
struct LeaveLobby { template <class F> void Fields(F&) {} };
struct CreateRoom {
  std::string name;         // empty: the server makes one
  uint8_t maxPlayers = 0;   // 0: the server's limit
  bool visible = true;
  bool open = true;
  Properties props;
  std::vector<std::string> lobbyKeys;
  Properties playerProps;   // the creator's own properties, in place at once
  bool masterOnlyWrites = false;  // room properties and flags: only the master client's writes are applied
  uint8_t hops = 0;         // redirects this request has followed; above 0 the room is made where it is asked
  template <class F> void Fields(F& f) { f(name); f(maxPlayers); f(visible); f(open); f(props); f(lobbyKeys); f(playerProps); f(masterOnlyWrites); f(hops); }
};
struct JoinRoom {
  std::string name;
  Properties playerProps;
  uint8_t hops = 0;         // above 0: a room of another server of the pool is not looked for
  template <class F> void Fields(F& f) { f(name); f(playerProps); f(hops); }
};
struct JoinRandom {
  Properties expected;      // every key must exist with the same type and value
  uint8_t maxPlayers = 0;   // 0: any size
  Properties playerProps;
  uint8_t hops = 0;         // redirects followed so far; the pool sends a join on only while under its limit
  template <class F> void Fields(F& f) { f(expected); f(maxPlayers); f(playerProps); f(hops); }
};
struct LeaveRoom { template <class F> void Fields(F&) {} };
struct SetRoomProps {
  Properties changes;       // Null removes a key
  template <class F> void Fields(F& f) { f(changes); }
};
struct SetRoomFlags {
  bool open = true;
  bool visible = true;
  template <class F> void Fields(F& f) { f(open); f(visible); }
};
struct SetPlayerProps {
  uint16_t actor = 0;       // must be the sender's own
  Properties changes;
  template <class F> void Fields(F& f) { f(actor); f(changes); }
};
struct SetName {
  std::string name;
  template <class F> void Fields(F& f) { f(name); }
};
struct Instantiate {
  uint32_t token = 0;       // the client's own tag, returned to it with the server-made id
  ObjectInfo object;        // id and owner are ignored: the server assigns them
  template <class F> void Fields(F& f) { f(token); f(object); }
};
// An object owned by the room (kRoomOwner), asked for by the master client of a server that allows them.
struct InstantiateRoomObject {
  uint32_t token = 0;
  ObjectInfo object;        // id and owner are ignored
  template <class F> void Fields(F& f) { f(token); f(object); }
};
struct Destroy {
  uint32_t objectId = 0;
  template <class F> void Fields(F& f) { f(objectId); }
};
// Call and Stream carry the sender they claim to be; the server refuses any claim but the truth. The
// delivered forms below have the same layout, so the server forwards the checked bytes as they came.
struct Call {
  uint16_t from = 0;
  uint32_t objectId = 0;
  std::string name;
  std::vector<Value> args;
  template <class F> void Fields(F& f) { f(from); f(objectId); f(name); f(args); }
};
// Every player sends its stream many times a second: its fields are spelled compactly (LEB128 numbers, a
// record of integers without a tag per value), so a runner's record fits a small datagram.
struct CompactStream {
  uint16_t& from;
  uint32_t& objectId;
  std::vector<Value>& values;
};
struct Stream {
  uint16_t from = 0;
  uint32_t objectId = 0;
  std::vector<Value> values;
  template <class F> void Fields(F& f) {
    CompactStream c{from, objectId, values};
    f(c);
  }
};
struct Ping {
  double clientTime = 0;
  template <class F> void Fields(F& f) { f(clientTime); }
};
struct StatsRequest { template <class F> void Fields(F&) {} };

// --- messages from the server ----------------------------------------------------------------------------

struct Welcome {
  uint16_t protocol = kProtocolVersion;
  double serverTime = 0;
  std::string region;
  bool roomObjects = false;  // the server takes room-owned objects (the game fills thin rooms with bots)
  template <class F> void Fields(F& f) { f(protocol); f(serverTime); f(region); f(roomObjects); }
};
struct Failed {
  uint8_t request = 0;      // the MsgId that failed
  uint8_t cause = 0;        // a Cause
  std::string detail;
  template <class F> void Fields(F& f) { f(request); f(cause); f(detail); }
};
struct LobbyJoined { template <class F> void Fields(F&) {} };
struct RoomList {
  std::vector<RoomInfo> rooms;
  template <class F> void Fields(F& f) { f(rooms); }
};
struct RoomJoined {
  std::string name;
  uint16_t actor = 0;       // the receiver's own actor number
  uint16_t master = 0;
  uint8_t maxPlayers = 0;
  bool open = true;
  bool visible = true;
  std::vector<std::string> lobbyKeys;
  Properties props;
  std::vector<PlayerInfo> players;
  std::vector<ObjectInfo> objects;  // everything instantiated so far, for a late joiner
  template <class F> void Fields(F& f) { f(name); f(actor); f(master); f(maxPlayers); f(open); f(visible); f(lobbyKeys); f(props); f(players); f(objects); }
};
struct RoomLeft { template <class F> void Fields(F&) {} };
struct PlayerJoined {
  PlayerInfo player;
  template <class F> void Fields(F& f) { f(player); }
};
struct PlayerLeft {
  uint16_t actor = 0;
  template <class F> void Fields(F& f) { f(actor); }
};
struct MasterChanged {
  uint16_t actor = 0;
  template <class F> void Fields(F& f) { f(actor); }
};
struct RoomPropsChanged {
  uint16_t from = 0;
  Properties changes;
  template <class F> void Fields(F& f) { f(from); f(changes); }
};
struct RoomFlagsChanged {
  bool open = true;
  bool visible = true;
  template <class F> void Fields(F& f) { f(open); f(visible); }
};
struct PlayerPropsChanged {
  uint16_t actor = 0;
  Properties changes;
  template <class F> void Fields(F& f) { f(actor); f(changes); }
};
struct PlayerRenamed {
  uint16_t actor = 0;
  std::string name;
  template <class F> void Fields(F& f) { f(actor); f(name); }
};
struct Instantiated {
  uint32_t token = 0;       // the creator's tag, only in the copy sent to the creator
  ObjectInfo object;
  template <class F> void Fields(F& f) { f(token); f(object); }
};
struct Destroyed {
  uint32_t objectId = 0;
  template <class F> void Fields(F& f) { f(objectId); }
};
struct CallDelivered {
  uint16_t from = 0;
  uint32_t objectId = 0;
  std::string name;
  std::vector<Value> args;
  template <class F> void Fields(F& f) { f(from); f(objectId); f(name); f(args); }
};
struct StreamDelivered {
  uint16_t from = 0;
  uint32_t objectId = 0;
  std::vector<Value> values;
  template <class F> void Fields(F& f) {
    CompactStream c{from, objectId, values};
    f(c);
  }
};
struct Pong {
  double clientTime = 0;
  double serverTime = 0;
  template <class F> void Fields(F& f) { f(clientTime); f(serverTime); }
};
struct Stats {
  std::string line;         // the status line, "key=value" pairs
  template <class F> void Fields(F& f) { f(line); }
};
// The answer to a JoinRandom, CreateRoom or JoinRoom that another server of the pool serves: connect to
// that address and ask there (join the named room, or create when the name is empty).
struct Redirect {
  uint8_t request = 0;      // the MsgId redirected
  std::string address;      // "host:port" of the other server
  std::string room;         // the room to join there; empty for a room creation
  template <class F> void Fields(F& f) { f(request); f(address); f(room); }
};

template <class M> struct IdOf;
#define KESTROVA_IDOF(name, id, channel) \
  template <> struct IdOf<name> { static constexpr MsgId value = MsgId::name; };
KESTROVA_ROOM_MESSAGES(KESTROVA_IDOF)
#undef KESTROVA_IDOF

// --- field walkers ---------------------------------------------------------------------------------------

struct FieldWriter {
  Writer& w;
  void operator()(const bool& v) { w.U8(v ? 1 : 0); }
  void operator()(const uint8_t& v) { w.U8(v); }
  void operator()(const uint16_t& v) { w.U16(v); }
  void operator()(const uint32_t& v) { w.U32(v); }
  void operator()(const float& v) { w.F32(v); }
  void operator()(const double& v) { w.F64(v); }
  void operator()(const std::string& v) { w.Str(v); }
  void operator()(const Value& v) { w.Val(v); }
  void operator()(const Properties& v) { w.Props(v); }
  void operator()(const CompactStream& v) {
    w.Size(v.from);
    w.Size(v.objectId);
    w.Record(v.values);
  }
  template <size_t N> void operator()(const std::array<float, N>& v) { for (float x : v) w.F32(x); }
  template <class T> void operator()(const std::vector<T>& v) {
    w.Size(v.size());
    for (const auto& e : v) (*this)(e);
  }
  template <class T> requires requires(T& t, FieldWriter& f) { t.Fields(f); }
  void operator()(const T& v) { const_cast<T&>(v).Fields(*this); }
};

struct FieldReader {
  Reader& r;
  void operator()(bool& v) {
    uint8_t b = r.U8();
    if (b > 1) r.Fail();
    v = b == 1;
  }
  void operator()(uint8_t& v) { v = r.U8(); }
  void operator()(uint16_t& v) { v = r.U16(); }
  void operator()(uint32_t& v) { v = r.U32(); }
  void operator()(float& v) { v = r.F32(); }
  void operator()(double& v) { v = r.F64(); }
  void operator()(std::string& v) { v = r.Str(); }
  void operator()(Value& v) { v = r.Val(); }
  void operator()(Properties& v) { v = r.Props(); }
  void operator()(CompactStream& v) {
    v.from = uint16_t(r.LebAtMost(UINT16_MAX));
    v.objectId = uint32_t(r.LebAtMost(UINT32_MAX));
    v.values = r.Record();
  }
  template <size_t N> void operator()(std::array<float, N>& v) { for (float& x : v) x = r.F32(); }
  template <class T> void operator()(std::vector<T>& v) {
    size_t n = r.Count(1);
    v.clear();
    for (size_t i = 0; i < n && !r.failed(); ++i) {
      v.emplace_back();
      (*this)(v.back());
    }
  }
  template <class T> requires requires(T& t, FieldReader& f) { t.Fields(f); }
  void operator()(T& v) { v.Fields(*this); }
};

template <class M>
std::vector<uint8_t> Encode(const M& m) {
  Writer w;
  w.U8(uint8_t(IdOf<M>::value));
  FieldWriter f{w};
  f(m);
  return std::move(w.data());
}

// The id of a packet, or nullopt for an empty one or an unknown id.
std::optional<MsgId> PeekId(const uint8_t* data, size_t size);

// Decodes a whole packet as M: nullopt if the id differs, a field is malformed or bytes are left over.
template <class M>
std::optional<M> Decode(const uint8_t* data, size_t size, ReadLimits limits = {}) {
  Reader r(data, size, limits);
  if (r.U8() != uint8_t(IdOf<M>::value)) return std::nullopt;
  M m;
  FieldReader f{r};
  f(m);
  if (r.failed() || !r.AtEnd()) return std::nullopt;
  return m;
}

// The checked head of a Call or Stream packet, read without building its values: every value is still
// checked by the decoder's rules, and nothing may follow the last one. nullopt if the packet is malformed.
struct RelayHead {
  uint16_t from = 0;
  uint32_t objectId = 0;
  std::string_view callName;  // empty for a stream
};
std::optional<RelayHead> CheckRelay(const uint8_t* data, size_t size, ReadLimits limits);

// Decodes any packet as the message its id names and encodes it again: nullopt if it is not well-formed.
// The result is the canonical spelling (minimal lengths, sorted tables), stable under another round.
std::optional<std::vector<uint8_t>> Reencode(const uint8_t* data, size_t size, ReadLimits limits = {});
inline bool WellFormed(const uint8_t* data, size_t size, ReadLimits limits = {}) {
  return Reencode(data, size, limits).has_value();
}

}  // namespace net
