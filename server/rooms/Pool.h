#pragma once
// Several room servers of one region sharing one lobby through Redis (docs/rooms-operations.md, "Pool").
// Each server registers itself (public address, load) with a heartbeat that expires, and publishes its
// visible rooms; it reads the others' back, so its lobby lists, random joins and room creations see the
// whole pool. All Redis work runs on the pool's own thread: the server's packet loop only hands over its
// rooms and reads the last view, so a slow or absent Redis never slows a room. Without `rooms.redis` there
// is no pool and the server runs alone.
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/net/Value.h"
#include "platform/net/Wire.h"

struct redisContext;

namespace rooms {

struct PoolConfig {
  std::string redis;           // "host:port" of the Redis server; empty: no pool
  std::string name;            // the pool (one per region): servers of one name share a lobby
  std::string publicAddress;   // "host:port" the pool's clients are sent to for this server
  std::string password;        // Redis AUTH; never logged
  double heartbeatSec = 1;     // how often the registration is renewed
  double ttlSec = 3;           // a registration not renewed for this long expires, with its rooms
  double redisTimeoutSec = 0.5;  // one Redis connect or command; past it Redis counts as unreachable
  double readIntervalSec = 0.25; // how often the others' rooms are read
  double retrySec = 1;         // how often an unreachable Redis is tried again
  uint8_t maxHops = 2;         // redirects one random join may follow
  net::ReadLimits recordLimits;  // the server's own, for the other servers' room records
  double seatHoldSec = 2;      // a seat (or a creation) a client was sent to counts as taken until the pool
                               //   shows it, or this long after, if that client never went there
  bool enabled() const { return !redis.empty(); }
  // rooms.redis, rooms.pool (default: the region), rooms.public_address (default: the bound address and
  // port, 127.0.0.1 for a wildcard), rooms.redis_password, rooms.pool_heartbeat, rooms.pool_ttl,
  // rooms.redis_timeout, rooms.pool_read_interval, rooms.pool_retry, rooms.pool_max_hops,
  // rooms.pool_seat_hold.
  static PoolConfig FromSettings(const std::string& region);
};

// Splits "host:port" (or "[v6]:port"; a missing port is `defaultPort`): false unless the host is there and
// the port is a number from 1 to 65535. Nothing is resolved.
bool SplitHostPort(const std::string& hostPort, std::string* host, int* port, int defaultPort = 0);
// True for a "host:port" clients can be sent to: a host name or IPv4 address that is not the wildcard.
bool SendableAddress(const std::string& hostPort);

// A room as the pool knows it.
struct PoolRoom {
  std::string app, name;
  uint8_t players = 0, maxPlayers = 0;
  bool open = true;
  net::Properties listed;      // its lobby-listed keys with their values
  int64_t createdMs = 0;       // wall clock, so rooms of different servers order by age
  uint32_t server = 0;         // index into PoolView::servers
};

struct PoolServer {
  std::string id, address;
  uint32_t players = 0, maxPeers = 1, rooms = 0;
};

// The other live servers of the pool and their rooms, as last read. Immutable once handed out.
struct PoolView {
  bool up = false;             // read from Redis (false: Redis is unreachable, nothing is known)
  uint64_t generation = 0;     // grows with every read that changed something
  std::vector<PoolServer> servers;
  std::vector<PoolRoom> rooms;
  struct AppIndex {
    std::map<std::string, uint32_t> byName;                        // every room, by name
    std::vector<uint32_t> joinable;                                // open with a seat, oldest first
    std::unordered_map<std::string, std::vector<uint32_t>> byListed; // joinable, by listed key and value
  };
  std::unordered_map<std::string, AppIndex> apps;
  const AppIndex* App(const std::string& app) const {
    auto it = apps.find(app);
    return it == apps.end() ? nullptr : &it->second;
  }
};

// Counters of the pool, readable from any thread.
struct PoolStats {
  std::atomic<uint64_t> outages{0};     // times Redis went from reachable to not
  std::atomic<uint64_t> redisErrors{0}; // failed connects and commands
  std::atomic<uint64_t> redirects{0};   // clients sent to another server (the server counts them)
  std::atomic<bool> up{false};
  std::atomic<uint32_t> servers{0};     // live servers of the pool, this one included (0 while Redis is down)
  std::atomic<uint32_t> rooms{0};       // the other servers' rooms as last read
};

class Pool {
 public:
  // The index key of a listed value: the same bytes for the same key, type and value.
  using IndexKeyFn = std::string (*)(const std::string& key, const net::Value& value);

  Pool(PoolConfig config, IndexKeyFn indexKey);
  ~Pool();
  Pool(const Pool&) = delete;
  Pool& operator=(const Pool&) = delete;

  void Start();
  // Leaves the pool (its registration and rooms are deleted at once if Redis answers) and ends the thread.
  void Stop();

  // From the server's thread: this server's visible rooms (all of them) and its load. Never blocks on Redis.
  void Publish(std::vector<PoolRoom> rooms);
  void SetLoad(uint32_t players, uint32_t maxPeers);
  // The last view (never null), and when Redis last answered a read (net::MonotonicSeconds(); 0: never).
  std::shared_ptr<const PoolView> View() const;
  double lastReadAt() const { return lastRead_.load(); }

  const PoolConfig& config() const { return config_; }
  const std::string& id() const { return id_; }
  PoolStats& stats() { return stats_; }
  const PoolStats& stats() const { return stats_; }

 private:
  void Run();
  bool Connect();
  void Disconnect();
  bool PublishRooms(bool full);
  bool Heartbeat();
  bool Read();
  void SkipServer(const std::string& id, const std::string& why);
  void SetView(std::shared_ptr<PoolView> v);
  std::string Key(const std::string& what, const std::string& id = {}) const;
  static std::string RoomField(const PoolRoom& r);
  static std::string EncodeRoom(const PoolRoom& r);
  bool DecodeRoom(const std::string& bytes, PoolRoom& r) const;

  PoolConfig config_;
  IndexKeyFn indexKey_;
  std::string id_;
  std::string host_;
  int port_ = 0;
  PoolStats stats_;

  // Handed over by the server's thread.
  mutable std::mutex mutex_;
  std::condition_variable wake_;
  bool stop_ = false;
  bool roomsChanged_ = false;
  std::vector<PoolRoom> pending_;
  uint32_t players_ = 0, maxPeers_ = 1;
  std::shared_ptr<const PoolView> view_;
  std::atomic<double> lastRead_{0};

  // The pool thread's own.
  std::thread thread_;
  redisContext* ctx_ = nullptr;
  bool wasUp_ = false, everUp_ = false, loggedDown_ = false;
  std::map<std::string, std::string> published_;  // field -> record, as Redis holds them
  uint64_t version_ = 0;                          // of our rooms, bumped on every change
  struct Cached {
    std::string address;
    uint32_t players = 0, maxPeers = 1, rooms = 0;
    std::string version;
    std::vector<PoolRoom> rooms_;
  };
  std::map<std::string, Cached> others_;          // by server id
  std::map<std::string, std::string> skipped_;    // servers left out of the pool, with why, as logged
  std::string why_;                               // why the last Redis work failed
  uint64_t generation_ = 0;
  int64_t startedMs_ = 0;
};

}  // namespace rooms
