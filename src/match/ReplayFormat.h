#pragma once
// A device's recording of one match, in memory and as file bytes (docs/replays.md has the layout). The
// recording is a tape of everything the match scene took from outside the rules: each frame's room-service
// clock, every event the service delivered and every change of what it reports (room and player properties,
// the master, the flags), in the order the scene met them; the own runner's pads by frame; and the state
// hash of every 60th frame, which a playback must reproduce bit for bit.
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "platform/net/RoomSession.h"
#include "platform/net/Value.h"

namespace replay {

constexpr uint16_t kFormatVersion = 2;  // 2: the room-objects flag and the room-object requests
constexpr char kMagic[4] = {'K', 'R', 'P', 'L'};
constexpr int kHashEveryFrames = 60;
// The clock a match reads, in ticks: sixteen to a frame.
constexpr double kTicksPerSecond = 960;
constexpr int kTicksPerFrame = 16;

// What the service reports, as the scene last read it.
struct Mirror {
  bool connected = false, inRoom = false, inLobby = false, open = false, master = false, synced = false;
  bool roomObjects = false;  // the service takes room-owned objects (the bots)
  uint16_t actor = 0;
  net::Properties room;
  std::vector<rooms_api::Player> players;  // in actor order
};

// One player's change: gone, come (name and properties whole), or renamed / properties changed.
struct PlayerChange {
  enum class Op : uint8_t { Left = 0, Entered = 1, Changed = 2 };
  uint16_t actor = 0;
  Op op = Op::Changed;
  std::string name;
  net::Properties props;  // Entered: all of them; Changed: the changes (null removes)
};

// How the reported state moved since the last entry; empty for most entries.
struct Diff {
  std::optional<uint8_t> flags;  // the booleans of Mirror, bit 0 connected ... bit 5 synced, bit 6 roomObjects
  std::optional<uint16_t> actor;
  net::Properties room;  // changed keys (null: removed)
  std::vector<PlayerChange> players;
  bool empty() const { return !flags && !actor && room.empty() && players.empty(); }
};

// Diff that takes `from` to `to`, and applying one.
Diff Compare(const Mirror& from, const Mirror& to);
void Apply(Mirror& m, const Diff& d);

// The scene's requests to the service (each is a point on the tape: what it changed comes with it).
enum class Request : uint8_t {
  Connect, Disconnect, JoinLobby, JoinRandom, CreateRoom, LeaveRoom, SetRoomProps, SetRoomOpen, SetPlayerProps,
  SetName, Instantiate, Call, SetStreamRate, InstantiateRoomObject, DestroyObject, Count
};
// The service's events to the scene.
enum class Event : uint8_t {
  JoinedLobby, JoinRandomFailed, CreateRoomFailed, JoinedRoom, ConnectFailed, Disconnected, PlayerEntered,
  PlayerLeft, MasterSwitched, Instantiated, Destroyed, Call, Stream, StreamWrite, Refused, Count
};
const char* NameOf(Request r);
const char* NameOf(Event e);

struct Entry {
  enum class Kind : uint8_t {
    Frame = 1,       // a Service() call: a new frame, with the clock of that frame
    Clock = 2,       // the clock read before the first frame
    Request = 3,     // a request of the scene, with what it changed
    Event = 4,       // an event delivered, with what changed before it
    ServiceEnd = 5,  // the end of a Service() call, with what changed in it after the last event
  };
  Kind kind = Kind::Frame;
  uint8_t what = 0;        // Request or Event
  Diff diff;
  int64_t clockTicks = 0;  // Frame, Clock: the service's clock in ticks of 1/960 s
  bool flag = false;       // Connect: its result; Instantiated: mine; StreamWrite: whether it wrote
  int32_t cause = 0;       // ConnectFailed, Disconnected
  std::string text;        // failure reasons, Refused, Call's name
  rooms_api::Player player;  // PlayerEntered, PlayerLeft
  rooms_api::Object object;  // Instantiated, Destroyed
  uint16_t from = 0;         // MasterSwitched (the actor), Call, Stream
  uint32_t objectId = 0;     // Call, Stream, StreamWrite
  std::vector<net::Value> values;  // Call's arguments, Stream's record
};

// The state a match starts from, besides what the tape brings.
struct Header {
  std::string gameVersion;   // the application version the match was played with
  std::string scene;         // "PlayScene", "BattleScene", "TeamBattleScene"
  uint8_t runnerType = 0;
  int32_t practiceWorld = 0;  // a practice's map; 0 online
  int32_t randSeed = 0, engineRandSeed = 0;  // the shared and the engine generator when the session began
  std::vector<std::pair<std::string, std::string>> settings;  // the match settings in force
  int32_t teamBattleSec = 180, evaluateBP = 0;
  float hpCo = 1, dropCo = 1;
  std::string playerName;
  int64_t recordedAt = 0;  // Unix seconds, for lists (0: unknown)
};

struct Recording {
  Header header;
  int32_t frames = 0;  // Service() calls recorded
  std::vector<std::pair<int32_t, uint8_t>> pads;  // (frame, bits: 1 left, 2 right, 4 jump, 8 attack) when they changed
  std::vector<std::pair<int32_t, uint64_t>> hashes;  // (frame, state hash after it)
  std::optional<uint64_t> finalHash;  // the state when the session ended
  std::vector<Entry> tape;
  // The match as it ended for this device (shown in lists; not checked).
  int32_t place = 0, playFrames = 0;
};

// Bounds on what a file may make the reader build.
struct Limits {
  size_t maxFileBytes = 16u << 20;   // setting "replay.max_file_bytes"
  size_t maxBodyBytes = 64u << 20;   // uncompressed; setting "replay.max_body_bytes"
  size_t maxEntries = 4u << 20;
};

// The file's bytes.
std::vector<uint8_t> Encode(const Recording& r);
// The recording a file holds, or the reason it is refused ("not a replay file", "damaged: checksum", ...).
struct Decoded {
  std::optional<Recording> recording;
  std::string error;
};
Decoded Decode(const uint8_t* data, size_t size, const Limits& limits = {});
// The unpacked body alone (what the file packs and checks), for the fuzz target.
std::vector<uint8_t> EncodeBody(const Recording& r);
Decoded DecodeBody(const uint8_t* data, size_t size, const Limits& limits = {});

}  // namespace replay
