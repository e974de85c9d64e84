#pragma once
// The client of `kestrova-rooms`. Instance-based (a test may hold several) and polled: Service() once per
// frame on the main thread pumps the network, and every callback runs inside it, never on another thread.
// Writes to room and player properties update the local copy at once (and run the change callback at once);
// the server applies them and tells the other members. Every failure arrives as a callback with a cause.
// A server of a pool may answer a random join, a room creation or a join by name with a redirect to another
// server of the pool: the client follows it by itself (connects there and asks again; a random join whose
// seat was taken meanwhile becomes a random join there) and only the outcome reaches the callbacks. A target
// that does not answer sends it back to where it came from, to ask again without being redirected.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Protocol.h"
#include "platform/net/RoomSession.h"
#include "platform/net/Value.h"

struct _ENetHost;
struct _ENetPeer;

namespace net {

struct LinkConditions;

// Region codes of the game's server selection. Code 4 is no region: the default entry.
constexpr int kDefaultRegion = 4;
// "eu", "us", ... for a known code (4: "default"); nullptr for an unknown one.
const char* RegionName(int code);
// The server address of a region from the settings: "rooms.region.<code>" (or "rooms.region.<name>"),
// falling back to "rooms.region.default". nullopt when neither is set or the code is unknown.
std::optional<std::string> RegionAddress(int code);
// True when the settings name a server for any region (the default entry included): the game then plays
// on the configured servers only and starts no room server of its own.
bool AnyRegionConfigured();

struct ClientOptions {
  double connectTimeoutSec = 5;
  double redirectTimeoutSec = 2;  // connecting to the server a redirect names
  double pingIntervalSec = 1;     // clock samples after the first few
  double streamRateHz = 10;       // how often onStreamWrite is asked for each owned object
  // While streaming, the acknowledgements of the server's reliable messages and the client's own room writes
  // wait for its next stream datagram, at most this long (0: each leaves at once, most in a datagram of its own).
  double batchMs = 100;
  double linkLoss = 0, linkDelayMs = 0, linkJitterMs = 0;  // shaping of what this client receives
  // Options with the link shaping read from rooms.client.link.loss/delay_ms/jitter_ms, the stream rate
  // from rooms.client.stream_rate and the batching from rooms.client.batch_ms.
  static ClientOptions FromSettings();
};

struct Player {
  uint16_t actor = 0;
  std::string name;
  Properties props;
};

struct RoomOptions {
  uint8_t maxPlayers = 0;  // 0: the server's limit
  bool visible = true;
  bool open = true;
  bool masterOnlyWrites = false;  // the server refuses room writes (properties, open/visible) but the master's
  bool onThisServer = false;      // made on the server asked, never sent on to a less loaded one of its pool
  Properties props;
  std::vector<std::string> lobbyKeys;
};

class RoomClient {
 public:
  enum class State { Disconnected, Connecting, Connected, InLobby, InRoom };

  struct Callbacks {
    std::function<void()> onConnected;
    std::function<void(Cause)> onConnectFailed;
    std::function<void(Cause)> onDisconnected;
    std::function<void()> onJoinedLobby;
    std::function<void(const std::vector<RoomInfo>&)> onRoomList;
    std::function<void(Cause)> onJoinRandomFailed;
    std::function<void(Cause)> onCreateRoomFailed;
    std::function<void(Cause)> onJoinRoomFailed;
    std::function<void()> onJoinedRoom;
    std::function<void()> onLeftRoom;
    std::function<void(const Player&)> onPlayerEntered;
    std::function<void(const Player&)> onPlayerLeft;
    std::function<void(uint16_t actor)> onMasterClientSwitched;
    std::function<void(const Properties& changes)> onRoomPropertiesChanged;
    std::function<void(uint16_t actor, const Properties& changes)> onPlayerPropertiesChanged;
    std::function<void(bool open, bool visible)> onRoomFlagsChanged;
    std::function<void(const ObjectInfo&, bool mine)> onInstantiated;
    std::function<void(const ObjectInfo&)> onDestroyed;
    std::function<void(uint16_t from, uint32_t objectId, const std::string& name, const std::vector<Value>& args)> onCall;
    std::function<void(uint16_t from, uint32_t objectId, const std::vector<Value>& values)> onStream;
    // Asked at the stream rate for each object this client owns; return false to send nothing this time.
    std::function<bool(uint32_t objectId, std::vector<Value>& out)> onStreamWrite;
    // A request the server refused (another player's properties, a size limit, ...).
    std::function<void(MsgId request, Cause cause, const std::string& detail)> onError;
    // Told when a redirect is followed (informational: the outcome still comes as joined or failed).
    std::function<void(const std::string& address)> onRedirected;
  };
  Callbacks callbacks;

  explicit RoomClient(ClientOptions options = {});
  ~RoomClient();
  RoomClient(const RoomClient&) = delete;
  RoomClient& operator=(const RoomClient&) = delete;

  // Connects to "host:port". False (and onConnectFailed at the next Service) if it cannot even start.
  bool Connect(const std::string& address, const std::string& appVersion, const std::string& playerName = {});
  // Connects to a region's server from the settings (kDefaultRegion: the default entry).
  bool ConnectToRegion(int regionCode, const std::string& appVersion, const std::string& playerName = {});
  // Leaves everything; onDisconnected(Cause::None) follows at a later Service.
  void Disconnect();
  // Pumps the network and runs callbacks. Never blocks.
  void Service();
  // The UDP socket, for a caller that waits on many clients with poll(); -1 when not connected.
  int pollHandle() const;

  // While a redirect is followed the client counts as connected.
  State state() const { return hop_ && state_ < State::Connected ? State::Connected : state_; }
  bool connected() const { return state() >= State::Connected; }
  // "host:port" of the server this client is connected (or connecting) to.
  const std::string& serverAddress() const { return address_; }
  // Redirects followed since the last request.
  int redirectsFollowed() const { return redirects_; }
  bool inRoom() const { return state_ == State::InRoom; }
  bool inLobby() const { return state_ == State::InLobby; }

  void JoinLobby();
  void LeaveLobby();
  const std::vector<RoomInfo>& roomList() const { return roomList_; }
  // Random join among open visible rooms whose properties include every expected key with the same type
  // and value; maxPlayers 0 means any size. onJoinRandomFailed(Cause::NoMatch) when none fits.
  void JoinRandomRoom(const Properties& expected = {}, uint8_t maxPlayers = 0);
  // An empty name lets the server make one.
  void CreateRoom(const std::string& name, const RoomOptions& options);
  void JoinRoom(const std::string& name);
  void LeaveRoom();

  // The room (valid while inRoom()).
  const std::string& roomName() const { return roomName_; }
  uint8_t roomMaxPlayers() const { return maxPlayers_; }
  bool roomOpen() const { return open_; }
  bool roomVisible() const { return visible_; }
  const Properties& roomProperties() const { return roomProps_; }
  void SetRoomProperties(const Properties& changes);
  void SetRoomOpen(bool open);
  void SetRoomVisible(bool visible);

  uint16_t localActor() const { return actor_; }
  uint16_t masterActor() const { return master_; }
  bool isMasterClient() const { return inRoom() && actor_ == master_; }
  // Players in actor order (the local one included).
  const std::map<uint16_t, Player>& players() const { return players_; }
  const Player* player(uint16_t actor) const;

  // The local player's own table: kept while outside a room and brought along into the next one.
  const Properties& localProperties() const { return localProps_; }
  void SetLocalPlayerProperties(const Properties& changes);
  const std::string& playerName() const { return name_; }
  void SetPlayerName(const std::string& name);

  // Asks the server to create an object owned by this player; it appears through onInstantiated
  // (for every member, this one included) with the server's id. Returns the request's token.
  uint32_t Instantiate(const std::string& templateName, std::array<float, 3> position,
                       std::array<float, 4> rotation = {0, 0, 0, 1}, uint8_t group = 0, std::vector<Value> data = {});
  // Asks for an object owned by the room (kRoomOwner): only the master client may, and only on a server
  // that allows them (roomObjectsAllowed). Whoever is master streams it and calls on it; it stays when its
  // creator leaves. Returns the request's token.
  uint32_t InstantiateRoomObject(const std::string& templateName, std::array<float, 3> position,
                                 std::array<float, 4> rotation = {0, 0, 0, 1}, uint8_t group = 0,
                                 std::vector<Value> data = {});
  // Whether the server said it takes room-owned objects (known from the welcome on).
  bool roomObjectsAllowed() const { return connected() && roomObjects_; }
  // Whether this client speaks for the object now: its owner, or the master of a room object.
  bool Controls(const ObjectInfo& o) const;
  void DestroyObject(uint32_t objectId);
  const std::map<uint32_t, ObjectInfo>& objects() const { return objects_; }
  // The id of the object made for an Instantiate token, once the server has answered.
  std::optional<uint32_t> ObjectForToken(uint32_t token) const;

  // A remote call on an object to every other member (not to this client).
  void Call(uint32_t objectId, const std::string& name, const std::vector<Value>& args);
  // A stream record of an owned object, sent now (onStreamWrite covers the usual rate-driven path).
  void SendStream(uint32_t objectId, const std::vector<Value>& values);
  void SetStreamRate(double hz) { options_.streamRateHz = hz; }

  // The server clock in seconds, as estimated from round-trip samples (the one with the shortest round
  // trip of the last few wins). 0 before the first sample.
  double ServerTime() const;
  bool clockSynced() const { return clockSamples_ > 0; }
  double roundTripSec() const { return bestRtt_; }

  // For tests that check the local copy: how many packets this client received and could not decode.
  uint64_t malformedReceived() const { return malformed_; }
  // Bytes this client sent and received at the transport (ENet headers and resends included), over every
  // connection it has made.
  uint64_t bytesSent() const;
  uint64_t bytesReceived() const;
  rooms_api::Traffic traffic() const;

 private:
  void Send(uint8_t channel, std::vector<uint8_t> bytes);
  // Instantiate or InstantiateRoomObject: the request with a fresh token.
  template <class M>
  uint32_t AskForObject(const std::string& templateName, std::array<float, 3> position, std::array<float, 4> rotation,
                        uint8_t group, std::vector<Value> data);
  template <class M> void Send(const M& m) { Send(ChannelOf(IdOf<M>::value), Encode(m)); }
  void OnPacket(const uint8_t* data, size_t size);
  void OnFailed(const Failed& f);
  void EnterRoom(RoomJoined& j);
  void ClearRoom();
  void Lost(Cause cause);
  void SendPing();
  // Asks for the owned objects' records when one is due; true when any was sent.
  bool StreamTick(double now);
  bool Batching(double now) const;
  double OldestHeld() const;
  void ReleaseHeld();
  void Queue(uint8_t channel, const std::vector<uint8_t>& bytes);
  // Joins a property write into a waiting one of its kind; false when it must be sent on its own.
  template <class M> bool MergeIntoHeld(const M& m);
  bool Open(const std::string& address);
  void CloseHost();
  void OnRedirect(const Redirect& r);
  void FollowRedirect();
  void AskAfterRedirect();
  bool HopFailed(Cause cause);

  ClientOptions options_;
  std::unique_ptr<struct ReceivePath> receive_;
  _ENetHost* host_ = nullptr;
  _ENetPeer* peer_ = nullptr;
  State state_ = State::Disconnected;
  bool disconnecting_ = false;
  bool roomObjects_ = false;
  double connectStarted_ = 0;
  std::string app_, name_;
  std::optional<Cause> pendingConnectFailure_;
  std::string address_;

  // The last room request, asked again wherever a redirect leads.
  struct Request {
    MsgId kind = MsgId::Hello;  // JoinRandom, CreateRoom or JoinRoom; Hello: none
    Properties expected;
    uint8_t maxPlayers = 0;
    std::string name;
    RoomOptions options;
    uint8_t hops = 0;
  };
  Request request_;
  int redirects_ = 0;
  struct Hop {
    std::string origin, target, room;
    bool back = false;      // the target did not answer: asking the origin again, with no redirect
    bool fellBack = false;  // the seat was gone: a random join on the target
  };
  std::optional<Hop> hop_;
  std::optional<std::string> switchTo_;  // a redirect to follow once the current pass over events ends

  std::vector<RoomInfo> roomList_;
  std::string roomName_;
  uint8_t maxPlayers_ = 0;
  bool open_ = true, visible_ = true;
  Properties roomProps_;
  Properties localProps_;
  uint16_t actor_ = 0, master_ = 0;
  std::map<uint16_t, Player> players_;
  std::map<uint32_t, ObjectInfo> objects_;
  std::map<uint32_t, uint32_t> tokens_;  // token -> object id
  uint32_t nextToken_ = 1;
  double nextStream_ = 0;
  double lastStreamSent_ = -1e9;
  std::vector<std::vector<uint8_t>> heldWrites_;  // control messages waiting for the next stream datagram
  double heldSince_ = 0;

  double nextPing_ = 0;
  int pingsSent_ = 0;
  struct Sample {
    double rtt, offset;
  };
  std::vector<Sample> samples_;
  double offset_ = 0, bestRtt_ = 0;
  int clockSamples_ = 0;
  uint64_t malformed_ = 0;
  std::vector<Failed> localFailures_;  // refused before sending, told at the next Service
  uint64_t sentBefore_ = 0, receivedBefore_ = 0;  // of hosts already closed
  uint64_t datagramsSentBefore_ = 0, datagramsReceivedBefore_ = 0;
};

}  // namespace net
