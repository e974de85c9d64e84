#pragma once
// The realtime room server: one ENet host, serviced on one thread. It keeps the rooms of every application
// version apart, pushes lobby lists, owns the room and player property tables, numbers actors, moves the
// master client, keeps network objects for late joiners, forwards remote calls and object streams, and
// answers clock pings. Everything a client sends is checked: the server stamps the sender, and a packet
// that is malformed, oversized, over the peer's rate or not the sender's to send is dropped and counted.
#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/net/Link.h"
#include "platform/net/Protocol.h"

namespace rooms {

struct Limits {
  size_t maxPeers = 4095;            // ENet peer slots (per-call cost grows with them: size to the real need)
  size_t maxPacket = 4096;           // bytes of one received packet
  size_t maxString = 256;            // bytes of a name, key, template or string value
  size_t maxElements = 256;          // elements of one array, map or table
  size_t maxRoomPropsBytes = 8192;   // encoded size of a room's whole property table
  size_t maxPlayerPropsBytes = 2048; // encoded size of one player's table
  uint8_t maxPlayersPerRoom = 32;
  size_t maxObjectsPerPeer = 64;
  size_t maxLobbyKeys = 16;
  double ratePerSec = 400;           // token bucket: sustained packets per second per peer
  double burst = 800;                //   and the bucket's size
  double floodDropsPerSec = 400;     // over-rate packets in one second that get a peer disconnected
  double lobbyIntervalSec = 0.5;     // at most one room list per lobby per interval
  size_t lobbyListMax = 500;         // rooms in one list
  bool statsFromAnywhere = false;    // stats requests only from loopback unless set
};

struct ServerConfig {
  std::string address = "0.0.0.0";
  uint16_t port = 5055;
  std::string region = "default";
  double statusIntervalSec = 60;     // 0: no periodic status line
  Limits limits;
  net::LinkConditions conditions;
  // Every value from the settings (rooms.address, rooms.port, rooms.region, rooms.status_interval, rooms.max_*,
  // rooms.rate, rooms.burst, rooms.flood_drops, rooms.lobby_interval, rooms.lobby_list_max,
  // rooms.stats_from_anywhere, rooms.link.loss/delay_ms/jitter_ms), the defaults above where unset.
  static ServerConfig FromSettings();
};

// Counters, readable from any thread.
struct ServerStats {
  std::atomic<uint64_t> packetsIn{0}, packetsOut{0}, bytesIn{0};
  std::atomic<uint64_t> dropsMalformed{0}, dropsRefused{0}, dropsRate{0}, dropsOversize{0};
  std::atomic<uint64_t> kicked{0}, connects{0}, disconnects{0};
  std::atomic<uint32_t> rooms{0}, peers{0};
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
  // Tells every peer the server is going and flushes; the host is closed.
  void Shutdown();

  const ServerStats& stats() const { return stats_; }
  // "rooms=2 peers=5 packets_in=... packets_out=... drops=... (malformed=... refused=... rate=... oversize=...) kicked=..."
  std::string StatusLine() const;
  double Now() const;

 private:
  struct Room;
  struct Peer {
    ENetPeer* enet = nullptr;
    bool hello = false;
    bool loopback = false;
    std::string app, name;
    bool inLobby = false;
    Room* room = nullptr;
    uint16_t actor = 0;
    net::Properties props;
    size_t objects = 0;
    double tokens = 0, refilled = 0;
    double windowStart = 0;
    double windowDrops = 0;
  };
  struct Room {
    uint64_t serial = 0;
    std::string app, name;
    uint8_t maxPlayers = 0;
    bool open = true, visible = true;
    net::Properties props;
    std::vector<std::string> lobbyKeys;
    std::vector<Peer*> members;  // in join order, so actor numbers ascend
    uint16_t nextActor = 1;
    uint16_t master = 0;
    std::map<uint32_t, net::ObjectInfo> objects;  // by id: creation order
  };
  struct Lobby {
    std::vector<Peer*> members;
    std::map<std::string, std::unique_ptr<Room>> rooms;  // by name
    bool dirty = false;
    double lastSent = -1e9;
  };

  void OnConnect(ENetPeer* p);
  void OnDisconnect(ENetPeer* p);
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
  void HandleDestroy(Peer& peer, const uint8_t* d, size_t n);
  void Forward(Peer& peer, net::MsgId id, uint8_t channel, ENetPacket* packet);

  void EnterRoom(Peer& peer, Room& room, net::Properties playerProps);
  void LeaveRoom(Peer& peer);
  void RemoveObject(Room& room, uint32_t id);
  void JoinLobby(Peer& peer);
  void LeaveLobby(Peer& peer);
  void MarkDirty(const std::string& app);
  net::RoomList BuildList(const Lobby& lobby) const;
  void SendRoomList(Lobby& lobby);
  void SendLobbies();
  bool CheckProps(Peer& peer, net::MsgId request, const net::Properties& changes);

  void Fail(Peer& peer, net::MsgId request, net::Cause cause, const std::string& detail = {});
  void Refuse(Peer& peer, net::MsgId request, net::Cause cause, const std::string& detail = {});
  void SendBytes(ENetPeer* to, uint8_t channel, const std::vector<uint8_t>& bytes);
  template <class M> void Send(Peer& to, const M& m);
  template <class M> void SendRoom(Room& room, const M& m, const Peer* except = nullptr);
  net::ReadLimits readLimits() const;
  static size_t EncodedSize(const net::Properties& p);

  ServerConfig config_;
  ENetHost* host_ = nullptr;
  uint16_t port_ = 0;
  double start_ = 0;
  double lastStatus_ = 0;
  uint32_t nextObjectId_ = 1;
  uint64_t nextSerial_ = 1;
  std::unordered_map<std::string, Lobby> lobbies_;  // by application version
  std::unordered_map<ENetPeer*, std::unique_ptr<Peer>> peers_;
  net::LinkShaper shaper_;
  ServerStats stats_;
};

}  // namespace rooms
