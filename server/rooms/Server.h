#pragma once
// The realtime room server: one ENet host, serviced on one thread. It keeps the rooms of every application
// version apart, pushes lobby lists, owns the room and player property tables, numbers actors, moves the
// master client, keeps network objects for late joiners, forwards remote calls and object streams, and
// answers clock pings. Everything a client sends is checked: the server stamps the sender, and a packet
// that is malformed, oversized, over the peer's rate or not the sender's to send is dropped and counted.
#include <atomic>
#include <cstdint>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <unordered_map>
#include <vector>

#include "metrics/Endpoint.h"
#include "platform/net/Link.h"
#include "platform/net/Protocol.h"
#include "rooms/Pool.h"

namespace metrics {
class Registry;
}

namespace Settings {
class Table;
}

namespace rooms {

class ServerMetrics;

struct Limits {
  // ENet's host gets maxPeers + maxPending slots (at most 4095): its per-call cost grows with them.
  size_t maxPeers = 2000;            // players at once (peers that said hello)
  size_t maxPending = 256;           // connections that have not said hello yet; the oldest goes for a newcomer
  double helloTimeoutSec = 5;        // a connection that has not said hello by then is dropped
  size_t peersPerAddress = 64;       // connections from one IP address (ENet refuses more at the handshake)
  double connectsPerSec = 20;        // connection attempts one IP address may make a second (and at once)
  size_t maxPacket = net::kMaxPacket; // bytes of one received packet (also ENet's own reassembly limit)
  size_t maxWaiting = 65536;         // bytes ENet may hold for one peer's received, undelivered packets
  size_t socketBuffer = 4 << 20;     // the UDP socket's kernel send buffer (capped by net.core.wmem_max)
  size_t receiveBuffer = 4 << 20;    // and its receive buffer (past net.core.rmem_max where the process may)
  size_t maxQueued = 1 << 20;        // bytes queued for one peer and not yet acknowledged: over it, a peer is
                                     //   dropped (reliable traffic) or skipped (object streams)
  size_t maxString = 256;            // bytes of a name, key, template or string value
  size_t maxElements = 256;          // elements of one array, map or table
  size_t maxRoomPropsBytes = 8192;   // encoded size of a room's whole property table
  size_t maxPlayerPropsBytes = 2048; // encoded size of one player's table
  uint8_t maxPlayersPerRoom = 32;
  size_t maxObjectsPerPeer = 64;
  size_t maxLobbyKeys = 16;
  size_t maxListedBytes = 512;       // encoded bytes of a room's lobby-listed keys and values
  size_t createsPerMinute = 30;      // rooms one peer may create in a minute
  size_t randomJoinScan = 256;       // candidate rooms one random join looks at, at most
  double ratePerSec = 400;           // token bucket: sustained packets per second per peer
  double burst = 800;                //   and the bucket's size
  double floodDropsPerSec = 400;     // over-rate packets in one second that get a peer disconnected
  double lobbyIntervalSec = 0.5;     // at most one room list per lobby per interval
  size_t lobbyListMax = 500;         // rooms in one list
  size_t lobbyListBytes = 65536;     // encoded bytes of one list
  bool statsFromAnywhere = false;    // stats requests only from loopback unless set
};

// The Prometheus metrics over HTTP (GET /metrics). The program's settings turn them on; a server made in
// code (the game's, tests) has them off unless asked.
struct MetricsConfig {
  bool enabled = false;
  std::string address = "127.0.0.1";
  int port = -1;  // TCP; -1: the room server's own port number (or any free one if that is taken); 0: any
  metrics::EndpointLimits limits;
};

struct ServerConfig {
  std::string address = "0.0.0.0";
  uint16_t port = 5055;
  std::string region = "default";
  double statusIntervalSec = 60;     // 0: no periodic status line
  // Room-owned objects (the game's bots that fill a thin room): off on an operator's server unless set
  // (rooms.bot_fill); the game's embedded server turns them on.
  bool roomObjects = false;
  Limits limits;
  MetricsConfig metrics;
  net::LinkConditions conditions;
  PoolConfig pool;                   // empty rooms.redis: no pool, the server runs alone
  // Every value from the settings (the keys of SettingsTable), the defaults above where unset (metrics: on;
  // rooms.receive_buffer: as rooms.socket_buffer; rooms.bot_fill: roomObjectsDefault).
  static ServerConfig FromSettings(bool roomObjectsDefault = false);
};

// Every setting kestrova-rooms reads, with its type, range and default (the defaults above); a server's
// config is checked against it before it starts. A new setting gets its row there (docs/developing.md).
const Settings::Table& SettingsTable();

// Counters, readable from any thread.
struct ServerStats {
  std::atomic<uint64_t> packetsIn{0}, packetsOut{0}, bytesIn{0};
  std::atomic<uint64_t> dropsMalformed{0}, dropsRefused{0}, dropsRate{0}, dropsOversize{0};
  std::atomic<uint64_t> kicked{0}, connects{0}, disconnects{0};
  std::atomic<uint64_t> noHello{0};   // dropped for not saying hello in time (or to make room for a newcomer)
  std::atomic<uint64_t> slow{0};      // dropped for not taking what was queued for them
  std::atomic<uint64_t> skipped{0};   // stream records not queued for a peer that does not keep up
  std::atomic<uint64_t> connectsRefused{0};  // connection attempts over an address's rate, never answered
  std::atomic<uint32_t> rooms{0}, peers{0};
  // The kernel's counters for the UDP socket, read a few times a second (SocketCounters.h).
  std::atomic<uint64_t> socketDrops{0};    // datagrams dropped at the socket: never seen by the counters above
  std::atomic<uint64_t> receiveBuffer{0}, receiveQueued{0};
  uint64_t drops() const { return dropsMalformed + dropsRefused + dropsRate + dropsOversize; }
};

class Server {
 public:
  explicit Server(ServerConfig config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Binds the port (0: any free one). False with the reason in *error.
  bool Start(std::string* error = nullptr);
  uint16_t port() const { return port_; }
  const ServerConfig& config() const { return config_; }

  // One pass: waits up to timeoutMs for traffic, handles all of it, sends lobby lists and the status line.
  void Service(int timeoutMs);
  // Services until stop is set, then shuts down.
  void Run(const std::atomic<bool>& stop);
  // After EnableWake, Wake (from any thread) ends the wait of the Service pass in progress at once, so a
  // Run told to stop does not wait out its pass: the game's own server, whose quit waits on it. The
  // program's server does not enable it, and its passes stay ENet's own wait.
  void EnableWake();
  void Wake();
  // Tells every peer the server is going and flushes; the host is closed.
  void Shutdown();
  // Takes the settings a running server can change (those marked Apply::Live in SettingsTable); the
  // address, port, slots, ENet's packet limits, socket buffers and link conditions stay until a restart.
  // Call it between passes, on the thread that services the host.
  void Reconfigure(const ServerConfig& fresh);

  const ServerStats& stats() const { return stats_; }
  // "rooms=2 peers=5 pending=0; since start (3600 s): packets_in=... packets_out=... drops=... (malformed=...
  //  refused=... rate=... oversize=...) socket_drops=... kicked=... no_hello=... slow=... skipped=... connects_refused=..."
  std::string StatusLine() const { return StatusLine(nullptr); }
  double Now() const;
  // ENet's slots: players plus connections still to say hello.
  size_t slots() const;
  // The metrics' TCP port, 0 when they are off.
  uint16_t metricsPort() const;
  // CPU seconds the metrics endpoint's thread has used (0 when off).
  double metricsCpuSeconds() const;
  const ServerMetrics* metrics() const { return metrics_.get(); }
  // The pool this server belongs to (nullptr without rooms.redis).
  const Pool* pool() const { return pool_.pool.get(); }
  // " pool=NAME redis=up pool_servers=3 ..." (empty without a pool): StatusLine() ends with it.
  std::string PoolStatus() const;
  // "\npool server ID ADDRESS players=P/MAX rooms=R" for each server of the pool, this one first.
  std::string PoolServerLines() const;
  // The random-join index key of a listed value: the same bytes for the same key, type and value.
  static std::string IndexKey(const std::string& key, const net::Value& value);
  // Pauses and resumes the counting (not the endpoint), from any thread: the metrics-cost bench compares
  // slices of one run with and without it.
  void SetMetricsCounting(bool on) { live_.store(on ? metrics_.get() : nullptr, std::memory_order_relaxed); }

 private:
  struct Room;
  struct Peer;
  std::string StatusLine(const Peer* asking) const;
  struct Peer {
    ENetPeer* enet = nullptr;
    uint64_t serial = 0;           // tells a reused ENet slot from the peer that had it
    double connectedAt = 0;
    bool hello = false;
    bool loopback = false;
    bool dropping = false;         // on the drop list: nothing more is queued for it
    std::string app, name;
    bool inLobby = false;
    Room* room = nullptr;
    uint16_t actor = 0;
    net::Properties props;
    size_t objects = 0;
    double tokens = 0, refilled = 0;
    double windowStart = 0;
    double windowDrops = 0;
    double stallSeen = 0;          // the server's stalled_ when its bucket was last filled
    double createWindow = -1e9;    // room creations in the minute from createWindow
    size_t creates = 0;
    uint64_t refusedWrites = 0;    // room writes refused to a non-master: logged on the 1st, 2nd, 4th, 8th, ...
    size_t queued = 0;             // estimate of the bytes ENet holds for it: grows with each send,
    double measuredAt = -1e9;      //   set from ENet's lists when it looks too large
  };
  struct Room {
    uint64_t serial = 0;
    std::string app, name;
    uint8_t maxPlayers = 0;
    int64_t createdMs = 0;          // wall clock, for the pool's oldest-first order
    bool open = true, visible = true;
    bool masterOnlyWrites = false;  // the room's own rule: only the master writes properties and flags
    net::Properties props;
    std::vector<std::string> lobbyKeys;
    std::vector<Peer*> members;  // in join order, so actor numbers ascend
    uint16_t nextActor = 1;
    uint16_t master = 0;
    std::map<uint32_t, net::ObjectInfo> objects;  // by id: creation order
    size_t roomObjects = 0;                   // of them owned by the room
    bool indexed = false;                     // in its lobby's joinable sets
    std::vector<std::string> indexKeys;       //   and under these listed key=value entries
  };
  // Joinable rooms (open, visible, not full), oldest first.
  using RoomSet = std::set<std::pair<uint64_t, Room*>>;
  struct Lobby {
    std::vector<Peer*> members;
    std::map<std::string, std::unique_ptr<Room>> rooms;  // by name
    bool dirty = false;
    double lastSent = -1e9;
    // The last list, encoded once and shared by everyone it goes to (we hold one reference).
    ENetPacket* list = nullptr;
    double listBuilt = -1e9;
    // The random-join index: every joinable room, by size, and by each lobby-listed key with its value.
    RoomSet joinable;
    std::map<uint8_t, RoomSet> bySize;
    std::unordered_map<std::string, RoomSet> byListed;
  };

  void OnConnect(ENetPeer* p);
  void OnDisconnect(ENetPeer* p);
  // Puts a peer on the drop list; it is disconnected (with the cause) once the current event is handled.
  void Drop(Peer& peer, net::Cause cause);
  void DropNow();
  void DropSilentPeers();
  void OnPacket(ENetPeer* p, uint8_t channel, ENetPacket* packet);
  bool Admit(Peer& peer, ENetPacket* packet);
  void Handle(Peer& peer, net::MsgId id, uint8_t channel, ENetPacket* packet);

  void HandleHello(Peer& peer, const uint8_t* d, size_t n);
  void HandleCreate(Peer& peer, const uint8_t* d, size_t n);
  void HandleJoin(Peer& peer, const uint8_t* d, size_t n);
  void HandleJoinRandom(Peer& peer, const uint8_t* d, size_t n);
  void HandleRoomProps(Peer& peer, const uint8_t* d, size_t n);
  void HandlePlayerProps(Peer& peer, const uint8_t* d, size_t n);
  void HandleInstantiate(Peer& peer, const uint8_t* d, size_t n);
  void HandleInstantiateRoomObject(Peer& peer, const uint8_t* d, size_t n);
  void HandleDestroy(Peer& peer, const uint8_t* d, size_t n);
  // Whether the peer may stream, call on or destroy the object: its owner, or the master of a room object.
  static bool Controls(const Peer& peer, const net::ObjectInfo& obj);
  void Forward(Peer& peer, net::MsgId id, uint8_t channel, ENetPacket* packet);

  void EnterRoom(Peer& peer, Room& room, net::Properties playerProps);
  void LeaveRoom(Peer& peer);
  void RemoveObject(Room& room, uint32_t id);
  void JoinLobby(Peer& peer);
  void LeaveLobby(Peer& peer);
  void MarkDirty(const std::string& app);
  ENetPacket* CurrentList(Lobby& lobby, bool fresh);
  void SendRoomList(Lobby& lobby);
  void Reindex(Room& room);
  void Unindex(Room& room);
  static size_t ListedSize(const std::vector<std::string>& keys, const net::Properties& props);
  void SendLobbies();
  bool CheckProps(Peer& peer, net::MsgId request, const net::Properties& changes);
  // In a master-only room, refuses (answers, counts, logs) a write by anyone but the master; true if refused.
  bool RefuseNonMaster(Peer& peer, net::MsgId request);

  void Fail(Peer& peer, net::MsgId request, net::Cause cause, const std::string& detail = {});
  void Refuse(Peer& peer, net::MsgId request, net::Cause cause, const std::string& detail = {});
  // Queues a packet for a peer unless what it already holds would go over rooms.max_queued.
  bool Queue(Peer& to, uint8_t channel, ENetPacket* packet);
  static size_t QueuedBytes(const ENetPeer* p);
  void SendBytes(Peer& to, uint8_t channel, const std::vector<uint8_t>& bytes);
  template <class M> void Send(Peer& to, const M& m);
  template <class M> void SendRoom(Room& room, const M& m, const Peer* except = nullptr);
  net::ReadLimits readLimits() const;
  static size_t EncodedSize(const net::Properties& p);

  ServerConfig config_;
  ENetHost* host_ = nullptr;
  int wakeFd_ = -1;  // an eventfd, with EnableWake
  uint16_t port_ = 0;
  double start_ = 0;
  double lastStatus_ = 0;
  double lastSweep_ = 0;
  uint32_t nextObjectId_ = 1;
  uint64_t nextSerial_ = 1;
  uint64_t nextPeerSerial_ = 1;
  std::unordered_map<std::string, Lobby> lobbies_;  // by application version
  std::unordered_map<ENetPeer*, std::unique_ptr<Peer>> peers_;
  size_t clients_ = 0;                              // peers that said hello
  size_t pending_ = 0;                              // peers that have not
  std::deque<std::pair<ENetPeer*, uint64_t>> pendingOrder_;  // by connect time (slot, peer serial)
  std::vector<std::pair<ENetPeer*, net::Cause>> dropList_;
  double stalled_ = 0;                              // seconds the server was busy or stopped, not listening
  // Connection attempts by source address, judged before ENet does any work for them.
  struct ConnectBucket {
    double tokens = 0, at = 0;
  };
  std::unordered_map<uint32_t, ConnectBucket> connectBuckets_;
  bool AdmitConnect(uint32_t address);
  static int Intercept(ENetHost* host, ENetEvent* event);
  net::LinkShaper shaper_;
  ServerStats stats_;

  // Metrics and the kernel's socket counters (ServerMetrics.cpp).
  bool StartMetrics(std::string* error);
  void TakeCensus(double now);
  // Reads the socket's counters into stats_, and logs when the kernel begins and stops dropping.
  void ReadSocket(double now);
  std::unique_ptr<ServerMetrics> metrics_;
  std::atomic<ServerMetrics*> live_{nullptr};  // metrics_ while counting, else null: what the hot paths read
  ServerMetrics* Live() const { return live_.load(std::memory_order_relaxed); }
  std::unique_ptr<metrics::Endpoint> endpoint_;
  double lastCensus_ = -1e9;
  uint64_t dropsAtStart_ = 0;      // the socket's drops when it was made (0, unless the kernel says otherwise)
  uint64_t dropsLogged_ = 0;       // drops when the current episode was logged
  double dropsSeen_ = -1e9;        // when drops last rose
  bool dropping_ = false;          // in an episode of drops
  // The pool (ServerPool.cpp): publishing our rooms, reading the others', and sending clients on.
  struct PoolLink {
    std::unique_ptr<Pool> pool;
    std::shared_ptr<const PoolView> view;
    uint64_t generation = 0;
    bool started = false;
    bool dirty = true;                 // our rooms changed since they were last handed over
    double publishedAt = -1e9, loadAt = -1e9;
    // Seats and creations we sent clients to since the view was read, so a burst does not all go to the
    // last seat or to the same server. Each is held for seatHoldSec after its latest promise at most: a
    // client that never went there does not keep a seat from everyone else.
    struct Promised {
      uint32_t count = 0;
      double at = 0;  // Now() of the latest promise
    };
    std::unordered_map<std::string, Promised> seatsPromised;
    std::vector<Promised> createsSent;
    double promisesSweptAt = 0;
  };
  PoolLink pool_;
  bool CreatePool(std::string* error);  // false for pool settings that cannot work
  void AddPoolMetrics(metrics::Registry& r) const;
  void PoolService();
  // The pool's view if it is current (Redis answered within the registration's lifetime), else nullptr.
  const PoolView* LivePool() const;
  bool RedirectRandom(Peer& peer, const net::JoinRandom& m);
  bool RedirectJoin(Peer& peer, const net::JoinRoom& m);
  bool RedirectCreate(Peer& peer, const net::CreateRoom& m);
  void SendRedirect(Peer& peer, net::MsgId request, const std::string& address, const std::string& room);
  bool TakenInPool(const std::string& app, const std::string& name) const;
  void AddPoolRooms(const std::string& app, std::vector<net::RoomInfo>& list) const;
};

}  // namespace rooms
