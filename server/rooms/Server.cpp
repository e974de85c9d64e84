#include "rooms/Server.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <random>
#include <thread>

#include "metrics/Endpoint.h"
#include "platform/Log.h"
#include "platform/SettingsTable.h"
#include "rooms/ServerMetrics.h"
#include "rooms/SocketCounters.h"

namespace rooms {

using namespace net;

namespace {

// ENet has one packet size limit for both ways: received packets are small, but a room snapshot or a room
// list we send may be larger. The send path lifts the limit for the call and puts ours back.
constexpr size_t kSendLimit = ENET_HOST_DEFAULT_MAXIMUM_PACKET_SIZE;

// Stall credit a peer may carry, in seconds of its rate: enough for any stall worth the name.
constexpr double kMaxStallCreditSec = 5;
// Work per pass that counts as ordinary, not as a stall.
constexpr double kBusyGraceSec = 0.01;
// Source addresses whose connection rate is tracked at once; past this, idle ones are forgotten first.
constexpr size_t kTrackedAddresses = 65536;

// The server whose host is being serviced on this thread, for ENet's receive callback.
thread_local Server* tServing = nullptr;

}  // namespace

const Settings::Table& SettingsTable() {
  static const Settings::Table table = [] {
    using namespace Settings;
    // The defaults are those of ServerConfig and Limits (Server.h); the ranges keep the server sound.
    const ServerConfig c;
    const Limits& l = c.limits;
    const LinkConditions& n = c.conditions;
    const PoolConfig& p = c.pool;
    constexpr Apply kLive = Apply::Live;  // SIGHUP applies it to the running server
    return Table("kestrova-rooms",
                 {
                     TextKey("rooms.address", c.address),
                     IntKey("rooms.port", c.port, 0, 65535),
                     TextKey("rooms.region", c.region),
                     NumberKey("rooms.status_interval", c.statusIntervalSec, 0, 86400, kLive),
                     IntKey("rooms.max_peers", int64_t(l.maxPeers), 1, 4095),
                     IntKey("rooms.max_pending", int64_t(l.maxPending), 1, 4094),
                     NumberKey("rooms.hello_timeout", l.helloTimeoutSec, 0.1, 3600, kLive),
                     IntKey("rooms.peers_per_address", int64_t(l.peersPerAddress), 1, 4095),
                     NumberKey("rooms.connect_rate", l.connectsPerSec, 1, 1e6, kLive),
                     IntKey("rooms.max_packet", int64_t(l.maxPacket), 64, 1 << 20),
                     IntKey("rooms.max_waiting", int64_t(l.maxWaiting), 1024, 1 << 26),
                     IntKey("rooms.socket_buffer", int64_t(l.socketBuffer), 65536, 1 << 28),
                     IntKey("rooms.receive_buffer", int64_t(l.receiveBuffer), 65536, 1 << 30),
                     IntKey("rooms.max_queued", int64_t(l.maxQueued), 4096, 1 << 30, kLive),
                     IntKey("rooms.max_string", int64_t(l.maxString), 8, 65536, kLive),
                     IntKey("rooms.max_elements", int64_t(l.maxElements), 1, 65536, kLive),
                     IntKey("rooms.max_room_props", int64_t(l.maxRoomPropsBytes), 16, 1 << 20, kLive),
                     IntKey("rooms.max_player_props", int64_t(l.maxPlayerPropsBytes), 16, 1 << 20, kLive),
                     IntKey("rooms.max_players", l.maxPlayersPerRoom, 1, 255, kLive),
                     IntKey("rooms.max_objects", int64_t(l.maxObjectsPerPeer), 0, 65536, kLive),
                     IntKey("rooms.max_lobby_keys", int64_t(l.maxLobbyKeys), 0, 256, kLive),
                     IntKey("rooms.max_listed_bytes", int64_t(l.maxListedBytes), 16, 1 << 20, kLive),
                     IntKey("rooms.creates_per_minute", int64_t(l.createsPerMinute), 1, 1 << 20, kLive),
                     IntKey("rooms.random_join_scan", int64_t(l.randomJoinScan), 1, 1 << 20, kLive),
                     NumberKey("rooms.rate", l.ratePerSec, 1, 1e9, kLive),
                     NumberKey("rooms.burst", l.burst, 1, 1e9, kLive),
                     NumberKey("rooms.flood_drops", l.floodDropsPerSec, 1, 1e9, kLive),
                     NumberKey("rooms.lobby_interval", l.lobbyIntervalSec, 0, 60, kLive),
                     IntKey("rooms.lobby_list_max", int64_t(l.lobbyListMax), 0, 100000, kLive),
                     IntKey("rooms.lobby_list_bytes", int64_t(l.lobbyListBytes), 256, 1 << 24, kLive),
                     BoolKey("rooms.stats_from_anywhere", l.statsFromAnywhere, kLive),
                     // Room-owned objects (the game's bots): the operator decides; the game's own server says on.
                     BoolKey("rooms.bot_fill", c.roomObjects),
                     // The program serves metrics unless told not to; a server made in code does not.
                     BoolKey("rooms.metrics", true),
                     TextKey("rooms.metrics_address", c.metrics.address),
                     IntKey("rooms.metrics_port", c.metrics.port, -1, 65535),
                     IntKey("rooms.metrics_connections", int64_t(c.metrics.limits.maxConnections), 1, 4096),
                     IntKey("rooms.metrics_request_bytes", int64_t(c.metrics.limits.maxRequestBytes), 256, 1 << 20),
                     NumberKey("rooms.metrics_timeout", c.metrics.limits.timeoutMs / 1000.0, 0.1, 600),
                     // The pool of servers that share one lobby (Pool.h); off while rooms.redis is empty.
                     TextKey("rooms.redis", p.redis),
                     TextKey("rooms.pool", p.name),  // empty: the region
                     TextKey("rooms.public_address", p.publicAddress),
                     TextKey("rooms.redis_password", p.password),  // a secret: never logged
                     NumberKey("rooms.pool_heartbeat", p.heartbeatSec, 0.05, 60),
                     NumberKey("rooms.pool_ttl", p.ttlSec, 0.1, 600),  // and at least twice the heartbeat
                     NumberKey("rooms.redis_timeout", p.redisTimeoutSec, 0.01, 10),
                     NumberKey("rooms.pool_read_interval", p.readIntervalSec, 0.02, 60),
                     NumberKey("rooms.pool_retry", p.retrySec, 0.05, 60),
                     IntKey("rooms.pool_max_hops", p.maxHops, 0, 8),
                     NumberKey("rooms.pool_seat_hold", p.seatHoldSec, 0.1, 60),
                     NumberKey("rooms.link.loss", n.loss, 0, 1),
                     NumberKey("rooms.link.delay_ms", n.delayMs, 0, 60000),
                     NumberKey("rooms.link.jitter_ms", n.jitterMs, 0, 60000),
                 });
  }();
  return table;
}

ServerConfig ServerConfig::FromSettings(bool roomObjectsDefault) {
  const Settings::Table& t = SettingsTable();
  auto count = [&](const char* key) { return size_t(Settings::Int(t, key)); };
  auto number = [&](const char* key) { return Settings::Number(t, key); };
  ServerConfig c;
  c.roomObjects = Settings::Given(t, "rooms.bot_fill") ? Settings::Flag(t, "rooms.bot_fill") : roomObjectsDefault;
  Limits& l = c.limits;
  c.address = Settings::Text(t, "rooms.address");
  c.port = uint16_t(Settings::Int(t, "rooms.port"));
  c.region = Settings::Text(t, "rooms.region");
  c.statusIntervalSec = number("rooms.status_interval");
  l.maxPeers = count("rooms.max_peers");
  l.maxPending = count("rooms.max_pending");
  l.helloTimeoutSec = number("rooms.hello_timeout");
  l.peersPerAddress = count("rooms.peers_per_address");
  l.connectsPerSec = number("rooms.connect_rate");
  l.maxPacket = count("rooms.max_packet");
  l.maxWaiting = count("rooms.max_waiting");
  l.socketBuffer = count("rooms.socket_buffer");
  // Unset, the receive buffer follows the socket buffer.
  l.receiveBuffer = Settings::Given(t, "rooms.receive_buffer") ? count("rooms.receive_buffer") : l.socketBuffer;
  l.maxQueued = count("rooms.max_queued");
  l.maxString = count("rooms.max_string");
  l.maxElements = count("rooms.max_elements");
  l.maxRoomPropsBytes = count("rooms.max_room_props");
  l.maxPlayerPropsBytes = count("rooms.max_player_props");
  l.maxPlayersPerRoom = uint8_t(count("rooms.max_players"));
  l.maxObjectsPerPeer = count("rooms.max_objects");
  l.maxLobbyKeys = count("rooms.max_lobby_keys");
  l.maxListedBytes = count("rooms.max_listed_bytes");
  l.createsPerMinute = count("rooms.creates_per_minute");
  l.randomJoinScan = count("rooms.random_join_scan");
  l.ratePerSec = number("rooms.rate");
  l.burst = number("rooms.burst");
  l.floodDropsPerSec = number("rooms.flood_drops");
  l.lobbyIntervalSec = number("rooms.lobby_interval");
  l.lobbyListMax = count("rooms.lobby_list_max");
  l.lobbyListBytes = count("rooms.lobby_list_bytes");
  l.statsFromAnywhere = Settings::Flag(t, "rooms.stats_from_anywhere");
  c.conditions.loss = number("rooms.link.loss");
  c.conditions.delayMs = number("rooms.link.delay_ms");
  c.conditions.jitterMs = number("rooms.link.jitter_ms");
  c.metrics.enabled = Settings::Flag(t, "rooms.metrics");
  c.metrics.address = Settings::Text(t, "rooms.metrics_address");
  c.metrics.port = int(Settings::Int(t, "rooms.metrics_port"));
  metrics::EndpointLimits& ml = c.metrics.limits;
  ml.maxConnections = count("rooms.metrics_connections");
  ml.maxRequestBytes = count("rooms.metrics_request_bytes");
  ml.timeoutMs = int(1000 * number("rooms.metrics_timeout"));
  c.pool = PoolConfig::FromSettings(c.region);
  return c;
}

Server::Server(ServerConfig config) : config_(std::move(config)) {}

Server::~Server() {
  Shutdown();
  if (wakeFd_ >= 0) close(wakeFd_);
}

void Server::EnableWake() {
  if (wakeFd_ < 0) wakeFd_ = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
}

void Server::Wake() {
  uint64_t one = 1;
  if (wakeFd_ >= 0 && write(wakeFd_, &one, sizeof one) < 0) {
    // Already signalled (the counter is full) or gone: either way the pass ends.
  }
}

double Server::Now() const { return MonotonicSeconds() - start_; }

size_t Server::slots() const { return std::min<size_t>(4095, config_.limits.maxPeers + config_.limits.maxPending); }

bool Server::Start(std::string* error) {
  if (!EnsureEnet()) {
    if (error) *error = "ENet did not start";
    return false;
  }
  ENetAddress a{};
  if (config_.address.find(':') != std::string::npos) {
    // ENet 1.3 (Debian's) has IPv4 addresses only: say so rather than "cannot resolve".
    const bool loopback = config_.address == "::1" || config_.address == "[::1]";
    if (error)
      *error = "cannot listen on " + config_.address + ": ENet 1.3 speaks IPv4 only (listen on " +
               (loopback ? "127.0.0.1" : "0.0.0.0") + ")";
    return false;
  }
  if (enet_address_set_host(&a, config_.address.c_str()) != 0) {
    if (error) *error = "cannot resolve address " + config_.address;
    return false;
  }
  a.port = config_.port;
  const Limits& l = config_.limits;
  host_ = enet_host_create(&a, slots(), kChannelCount, 0, 0);
  if (!host_) {
    if (error) *error = "cannot bind UDP " + config_.address + ":" + std::to_string(config_.port);
    return false;
  }
  // ENet's own limits, so nothing over ours is reassembled or held before we see it.
  host_->duplicatePeers = l.peersPerAddress;
  host_->maximumPacketSize = l.maxPacket;
  host_->maximumWaitingData = std::max(l.maxWaiting, l.maxPacket);
  // A burst that outruns one pass waits in the kernel instead of being lost and resent later. The kernel
  // reports twice what it grants (its bookkeeping), and quietly caps an unprivileged request.
  size_t granted = SetReceiveBuffer(host_->socket, l.receiveBuffer);
  if (granted / 2 < l.receiveBuffer)
    Log::Warning("rooms: the socket's receive buffer is " + std::to_string(granted / 2) + " bytes, not the " +
                 std::to_string(l.receiveBuffer) +
                 " of rooms.receive_buffer: raise net.core.rmem_max, or run with CAP_NET_ADMIN");
  enet_socket_set_option(host_->socket, ENET_SOCKOPT_SNDBUF, int(l.socketBuffer));

  ENetAddress bound{};
  enet_socket_get_address(host_->socket, &bound);
  port_ = bound.port;
  shaper_.Configure(config_.conditions, uint32_t(port_));
  shaper_.Attach(host_);
  host_->intercept = &Server::Intercept;  // connection attempts by address, then the shaper's loss
  start_ = MonotonicSeconds();
  lastStatus_ = Now();
  dropsAtStart_ = ReadSocketCounters(host_->socket).drops;
  ReadSocket(Now());
  if (!CreatePool(error) || (config_.metrics.enabled && !StartMetrics(error))) {
    enet_host_destroy(host_);
    host_ = nullptr;
    return false;
  }
  return true;
}

void Server::Reconfigure(const ServerConfig& fresh) {
  const Limits& old = config_.limits;
  Limits l = fresh.limits;
  // Fixed when the host was made.
  l.maxPeers = old.maxPeers;
  l.maxPending = old.maxPending;
  l.peersPerAddress = old.peersPerAddress;
  l.maxPacket = old.maxPacket;
  l.maxWaiting = old.maxWaiting;
  l.socketBuffer = old.socketBuffer;
  config_.limits = l;
  config_.statusIntervalSec = fresh.statusIntervalSec;
}

void Server::Shutdown() {
  // Out of the pool first, so no other server sends anyone here while we close.
  if (pool_.pool) pool_.pool->Stop();
  if (endpoint_) endpoint_->Stop();
  if (!host_) return;
  for (auto& [ep, peer] : peers_) enet_peer_disconnect(ep, uint32_t(Cause::ServerShutdown));
  // Give the disconnects a moment to leave; peers that do not answer are simply dropped.
  double until = MonotonicSeconds() + 0.3;
  ENetEvent ev;
  while (!peers_.empty() && MonotonicSeconds() < until) {
    if (enet_host_service(host_, &ev, 10) > 0) {
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT) OnDisconnect(ev.peer);
    }
  }
  for (auto it = peers_.begin(); it != peers_.end(); it = peers_.begin()) {
    enet_peer_reset(it->first);
    OnDisconnect(it->first);
  }
  dropList_.clear();
  pendingOrder_.clear();
  connectBuckets_.clear();
  enet_host_destroy(host_);
  host_ = nullptr;
  for (auto& [app, lobby] : lobbies_) {
    if (lobby.list && --lobby.list->referenceCount == 0) enet_packet_destroy(lobby.list);
    lobby.list = nullptr;
  }
}


int Server::Intercept(ENetHost* host, ENetEvent* event) {
  Server* s = tServing;
  // A datagram to no peer yet whose first command is a connect: a connection attempt. One over the
  // address's rate is swallowed before ENet takes a slot or answers, so a reconnecting flood costs little.
  const uint8_t* d = host->receivedData;
  size_t n = host->receivedDataLength;
  if (s && s->host_ == host && n >= 2) {
    uint16_t head = uint16_t(d[0] << 8 | d[1]);
    size_t at = (head & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) ? 4 : 2;
    bool toNobody = (head & ENET_PROTOCOL_MAXIMUM_PEER_ID) == ENET_PROTOCOL_MAXIMUM_PEER_ID;
    if (toNobody && !(head & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED) && n > at &&
        (d[at] & ENET_PROTOCOL_COMMAND_MASK) == ENET_PROTOCOL_COMMAND_CONNECT &&
        !s->AdmitConnect(host->receivedAddress.host)) {
      ++s->stats_.connectsRefused;
      return 1;
    }
  }
  return LinkShaper::Intercept(host, event);
}

bool Server::AdmitConnect(uint32_t address) {
  // The bucket holds two seconds' worth, so players coming together from behind one address get in.
  const double rate = config_.limits.connectsPerSec, depth = 2 * rate;
  double now = Now();
  if (connectBuckets_.size() >= kTrackedAddresses) {
    // Forget addresses whose bucket has filled up again: they are as good as new.
    for (auto it = connectBuckets_.begin(); it != connectBuckets_.end();)
      it = (now - it->second.at) * rate + it->second.tokens >= depth ? connectBuckets_.erase(it) : std::next(it);
    if (connectBuckets_.size() >= kTrackedAddresses) return true;
  }
  auto [it, fresh] = connectBuckets_.try_emplace(address, ConnectBucket{depth, now});
  ConnectBucket& b = it->second;
  b.tokens = std::min(depth, b.tokens + (now - b.at) * rate);
  b.at = now;
  if (b.tokens < 1) return false;
  b.tokens -= 1;
  return true;
}

void Server::Run(const std::atomic<bool>& stop) {
  while (!stop.load(std::memory_order_relaxed)) Service(50);
  Shutdown();
}

void Server::Service(int timeoutMs) {
  if (!host_) return;
  double now = Now();
  if (auto due = shaper_.NextDue(MonotonicSeconds())) timeoutMs = std::min(timeoutMs, int(*due * 1000) + 1);
  // Lobby lists and status lines must not wait on a quiet host.
  timeoutMs = std::min(timeoutMs, int(config_.limits.lobbyIntervalSec * 1000) + 1);
  // Silent connections are looked at several times a second.
  timeoutMs = std::min(timeoutMs, 100);
  ENetEvent ev;
  LinkShaper::Scope scope(&shaper_);
  // Every connect makes ENet tell every connected peer the host's bandwidth limits at its next throttle
  // tick: with thousands of peers and connections coming all the time, a burst of thousands of reliable
  // datagrams (and their acknowledgements) a second. The host has no limits to tell, so it never does.
  host_->recalculateBandwidthLimits = 0;
  Server* outer = tServing;
  tServing = this;
  int wait = std::max(0, timeoutMs);
  if (wakeFd_ >= 0 && wait > 0) {
    // Traffic or a wake, whichever comes first; then ENet takes what came without waiting again.
    pollfd fds[2] = {{int(host_->socket), POLLIN, 0}, {wakeFd_, POLLIN, 0}};
    if (poll(fds, 2, wait) > 0 && (fds[1].revents & POLLIN)) {
      uint64_t count;
      if (read(wakeFd_, &count, sizeof count) < 0) {
        // Nothing to clear: another pass took it.
      }
    }
    wait = 0;
  }
  int r = enet_host_service(host_, &ev, enet_uint32(wait));
  // Longer than the wait we asked for means we were not listening (or not running) for a while; what
  // was read just now waited on us, not on its sender.
  double serviced = Now();
  stalled_ += std::max(0.0, serviced - now - timeoutMs / 1000.0);
  while (r > 0) {
    switch (ev.type) {
      case ENET_EVENT_TYPE_CONNECT: OnConnect(ev.peer); break;
      case ENET_EVENT_TYPE_DISCONNECT: OnDisconnect(ev.peer); break;
      case ENET_EVENT_TYPE_RECEIVE:
        if (shaper_.delaying())
          shaper_.Hold(ev.peer, ev.channelID, ev.packet, MonotonicSeconds());
        else
          OnPacket(ev.peer, ev.channelID, ev.packet);
        break;
      default: break;
    }
    DropNow();
    r = enet_host_check_events(host_, &ev);
  }
  tServing = outer;
  if (shaper_.delaying())
    shaper_.Release(MonotonicSeconds(), [this](ENetPeer* p, uint8_t ch, ENetPacket* pk) {
      OnPacket(p, ch, pk);
      DropNow();
    });
  now = Now();
  DropSilentPeers();
  if (now - lastSweep_ >= 0.25) {
    // Estimates only grow; a look at ENet's lists now and then brings them back to the truth.
    lastSweep_ = now;
    for (auto& [ep, peer] : peers_) {
      if (peer->queued > config_.limits.maxQueued / 4) {
        peer->queued = QueuedBytes(ep);
        peer->measuredAt = now;
      }
    }
    for (auto it = connectBuckets_.begin(); it != connectBuckets_.end();)
      it = (now - it->second.at) * config_.limits.connectsPerSec + it->second.tokens >= 2 * config_.limits.connectsPerSec
               ? connectBuckets_.erase(it)
               : std::next(it);
    ReadSocket(now);
  }
  if (Live() && now - lastCensus_ >= 1.0) {
    lastCensus_ = now;
    TakeCensus(now);
  }
  PoolService();
  SendLobbies();
  DropNow();
  // Time spent on work rather than listening: what came in meanwhile is read in the next pass.
  stalled_ += std::max(0.0, Now() - serviced - kBusyGraceSec);
  if (config_.statusIntervalSec > 0 && now - lastStatus_ >= config_.statusIntervalSec) {
    lastStatus_ = now;
    ReadSocket(now);
    Log::Write("status " + StatusLine());
  }
  enet_host_flush(host_);
  if (auto* m = Live()) m->Pass(Now() - serviced);
}

std::string Server::StatusLine(const Peer* asking) const {
  // Players are the connections that said hello; the connection asking for the line (a `stats` command,
  // which never says hello) is not counted at all.
  const size_t connected = stats_.peers.load() - (asking ? 1 : 0);
  const size_t pending = std::min(pending_ - (asking ? 1 : 0), connected);
  char buf[640];
  std::snprintf(buf, sizeof buf,
                "rooms=%u peers=%zu pending=%zu; since start (%.0f s): packets_in=%" PRIu64 " packets_out=%" PRIu64
                " drops=%" PRIu64 " (malformed=%" PRIu64 " refused=%" PRIu64 " rate=%" PRIu64 " oversize=%" PRIu64
                ") socket_drops=%" PRIu64 " kicked=%" PRIu64 " no_hello=%" PRIu64 " slow=%" PRIu64 " skipped=%" PRIu64
                " connects_refused=%" PRIu64,
                stats_.rooms.load(), connected - pending, pending, Now(), stats_.packetsIn.load(),
                stats_.packetsOut.load(), stats_.drops(), stats_.dropsMalformed.load(), stats_.dropsRefused.load(),
                stats_.dropsRate.load(), stats_.dropsOversize.load(), stats_.socketDrops.load(), stats_.kicked.load(),
                stats_.noHello.load(), stats_.slow.load(), stats_.skipped.load(), stats_.connectsRefused.load());
  return buf + PoolStatus();
}

ReadLimits Server::readLimits() const { return ReadLimits{config_.limits.maxString, config_.limits.maxElements}; }

size_t Server::EncodedSize(const Properties& p) {
  Writer w;
  w.Props(p);
  return w.size();
}

// --- peers -----------------------------------------------------------------------------------------------

void Server::OnConnect(ENetPeer* p) {
  // A vanished client leaves its room within seconds, so the others see it go and a master takes over.
  enet_peer_timeout(p, 0, 4000, 8000);
  double now = Now();
  auto peer = std::make_unique<Peer>();
  peer->enet = p;
  peer->serial = nextPeerSerial_++;
  peer->connectedAt = now;
  peer->tokens = config_.limits.burst;
  peer->refilled = peer->windowStart = now;
  peer->loopback = (p->address.host & 0xff) == 127;  // ENet keeps the address in network order
  peer->stallSeen = stalled_;
  pendingOrder_.emplace_back(p, peer->serial);
  ++pending_;
  peers_[p] = std::move(peer);
  ++stats_.connects;
  stats_.peers = uint32_t(peers_.size());
  // Silent connections cannot hold the door shut: past the cap, the oldest of them makes room.
  while (pending_ > config_.limits.maxPending && !pendingOrder_.empty()) {
    auto [ep, serial] = pendingOrder_.front();
    pendingOrder_.pop_front();
    auto it = peers_.find(ep);
    if (it == peers_.end() || it->second->serial != serial || it->second->hello || it->second->dropping) continue;
    ++stats_.noHello;
    Drop(*it->second, Cause::Timeout);
  }
}

void Server::OnDisconnect(ENetPeer* p) {
  auto it = peers_.find(p);
  if (it == peers_.end()) return;
  Peer& peer = *it->second;
  if (peer.hello)
    --clients_;
  else if (!peer.dropping)
    --pending_;
  LeaveRoom(peer);
  LeaveLobby(peer);
  shaper_.Forget(p);
  peers_.erase(it);
  ++stats_.disconnects;
  stats_.peers = uint32_t(peers_.size());
}

void Server::Drop(Peer& peer, Cause cause) {
  if (peer.dropping) return;
  peer.dropping = true;
  if (!peer.hello) --pending_;
  dropList_.emplace_back(peer.enet, cause);
}

void Server::DropNow() {
  // Leaving a room sends to the others, which may put another peer on the list: go until it stays empty.
  while (!dropList_.empty()) {
    auto list = std::move(dropList_);
    dropList_.clear();
    for (auto [ep, cause] : list) {
      if (!peers_.count(ep)) continue;
      enet_peer_disconnect_now(ep, uint32_t(cause));  // frees what was queued for it; no event follows
      OnDisconnect(ep);
    }
  }
}

void Server::DropSilentPeers() {
  double now = Now();
  while (!pendingOrder_.empty()) {
    auto [ep, serial] = pendingOrder_.front();
    auto it = peers_.find(ep);
    if (it == peers_.end() || it->second->serial != serial || it->second->hello || it->second->dropping) {
      pendingOrder_.pop_front();
      continue;
    }
    if (now - it->second->connectedAt < config_.limits.helloTimeoutSec) break;
    pendingOrder_.pop_front();
    ++stats_.noHello;
    Drop(*it->second, Cause::Timeout);
  }
  DropNow();
}

bool Server::Admit(Peer& peer, ENetPacket* packet) {
  const Limits& l = config_.limits;
  // A peer is judged by its own traffic, not by the server's stalls: what it sent at the rate while the
  // server was busy or stopped arrives (or is sent by its ENet) in one lump afterwards, so the time the
  // server was not listening is credited to the bucket on top of its depth.
  double now = Now();
  if (peer.tokens < l.burst) peer.tokens = std::min(l.burst, peer.tokens + (now - peer.refilled) * l.ratePerSec);
  peer.tokens = std::min(peer.tokens + (stalled_ - peer.stallSeen) * l.ratePerSec,
                         std::max(peer.tokens, l.burst + kMaxStallCreditSec * l.ratePerSec));
  peer.stallSeen = stalled_;
  peer.refilled = now;
  if (now - peer.windowStart >= 1.0) {
    peer.windowStart = now;
    peer.windowDrops = 0;
  }
  if (peer.tokens < 1) {
    ++stats_.dropsRate;
    if (auto* m = Live(); m && peer.windowDrops == 0) m->Throttled();
    if (++peer.windowDrops > l.floodDropsPerSec) {
      ++stats_.kicked;
      Log::Warning("rooms: disconnecting " + FormatAddress(peer.enet->address) + ": flooding");
      Drop(peer, Cause::Flooding);
    }
    return false;
  }
  peer.tokens -= 1;
  if (packet->dataLength > l.maxPacket) {
    ++stats_.dropsOversize;
    auto id = PeekId(packet->data, packet->dataLength);
    if (id && ChannelOf(*id) != kStreamChannel) Fail(peer, *id, Cause::TooLarge, "packet over the size limit");
    return false;
  }
  return true;
}

void Server::OnPacket(ENetPeer* p, uint8_t channel, ENetPacket* packet) {
  auto it = peers_.find(p);
  if (it == peers_.end()) {
    enet_packet_destroy(packet);
    return;
  }
  Peer& peer = *it->second;
  ++stats_.packetsIn;
  stats_.bytesIn += packet->dataLength;
  if (peer.dropping || !Admit(peer, packet)) {
    enet_packet_destroy(packet);
    return;
  }
  auto id = PeekId(packet->data, packet->dataLength);
  if (!id || !IsToServer(*id) || ChannelOf(*id) != channel) {
    ++stats_.dropsMalformed;
    enet_packet_destroy(packet);
    return;
  }
  if (auto* m = Live()) m->Message(*id);
  Handle(peer, *id, channel, packet);
  // Forwarded packets are held by the peers they were queued for; ENet frees them once sent.
  if (packet->referenceCount == 0) enet_packet_destroy(packet);
}

void Server::Fail(Peer& peer, MsgId request, Cause cause, const std::string& detail) {
  if (auto* m = Live()) m->Failed(cause);
  Send(peer, Failed{uint8_t(request), uint8_t(cause), detail});
}

void Server::Refuse(Peer& peer, MsgId request, Cause cause, const std::string& detail) {
  ++stats_.dropsRefused;
  Fail(peer, request, cause, detail);
}

size_t Server::QueuedBytes(const ENetPeer* p) {
  size_t total = 0;
  for (const ENetList* list : {&p->outgoingCommands, &p->sentReliableCommands}) {
    auto* end = const_cast<ENetListNode*>(&list->sentinel);
    for (ENetListNode* it = end->next; it != end; it = it->next)
      total += reinterpret_cast<const ENetOutgoingCommand*>(it)->fragmentLength + sizeof(ENetOutgoingCommand);
  }
  return total;
}

bool Server::Queue(Peer& to, uint8_t channel, ENetPacket* packet) {
  if (to.dropping) return false;
  const size_t cap = config_.limits.maxQueued;
  const size_t bytes = packet->dataLength;
  const bool reliable = packet->flags & ENET_PACKET_FLAG_RELIABLE;
  if (to.queued > 0 && to.queued + bytes > cap) {
    // A stream record can wait for the next look at ENet's lists; a reliable message needs the truth now.
    double now = Now();
    if (reliable || now - to.measuredAt >= 0.01) {
      to.queued = QueuedBytes(to.enet);
      to.measuredAt = now;
    }
    if (to.queued > 0 && to.queued + bytes > cap) {
      if (!reliable) {
        ++stats_.skipped;
        return false;
      }
      // It takes nothing of what it is sent (or far too little): a reliable message cannot be left out, so
      // the peer goes, before it can grow the server.
      ++stats_.slow;
      Log::Warning("rooms: disconnecting " + FormatAddress(to.enet->address) + ": not taking what it is sent");
      Drop(to, Cause::Timeout);
      return false;
    }
  }
  host_->maximumPacketSize = kSendLimit;
  int r = enet_peer_send(to.enet, channel, packet);
  host_->maximumPacketSize = config_.limits.maxPacket;
  if (r != 0) return false;
  to.queued += bytes + sizeof(ENetOutgoingCommand);
  ++stats_.packetsOut;
  if (auto* m = Live()) m->Sent(bytes);
  return true;
}

bool Server::RefuseNonMaster(Peer& peer, MsgId request) {
  if (!peer.room || !peer.room->masterOnlyWrites || peer.actor == peer.room->master) return false;
  // A modified client may write in a loop: every refusal is counted, but the log grows with its logarithm.
  const uint64_t n = ++peer.refusedWrites;
  if ((n & (n - 1)) == 0)
    Log::Warning("rooms: refused " + std::string(MsgName(request)) + " from actor " + std::to_string(peer.actor) +
                 " (" + FormatAddress(peer.enet->address) + ") in room " + peer.room->name +
                 ": not the master client (" + std::to_string(n) + " refused from this peer)");
  Refuse(peer, request, Cause::NotAllowed, "only the master client writes this room");
  return true;
}

void Server::SendBytes(Peer& to, uint8_t channel, const std::vector<uint8_t>& bytes) {
  ENetPacket* pk = enet_packet_create(bytes.data(), bytes.size(),
                                      channel == kStreamChannel ? 0 : ENET_PACKET_FLAG_RELIABLE);
  Queue(to, channel, pk);
  if (pk->referenceCount == 0) enet_packet_destroy(pk);
}

template <class M>
void Server::Send(Peer& to, const M& m) {
  SendBytes(to, ChannelOf(IdOf<M>::value), Encode(m));
}

template <class M>
void Server::SendRoom(Room& room, const M& m, const Peer* except) {
  auto bytes = Encode(m);
  uint8_t channel = ChannelOf(IdOf<M>::value);
  ENetPacket* pk = enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE);
  for (Peer* member : room.members)
    if (member != except) Queue(*member, channel, pk);
  if (pk->referenceCount == 0) enet_packet_destroy(pk);
}

// --- messages --------------------------------------------------------------------------------------------

#define KESTROVA_DECODE(Type, var)                                              \
  auto var = Decode<net::Type>(d, n, readLimits());                                \
  if (!var) {                                                                   \
    ++stats_.dropsMalformed;                                                    \
    Fail(peer, MsgId::Type, Cause::BadRequest, "malformed " #Type);             \
    return;                                                                     \
  }

void Server::Handle(Peer& peer, MsgId id, uint8_t channel, ENetPacket* packet) {
  const uint8_t* d = packet->data;
  size_t n = packet->dataLength;
  if (id == MsgId::Hello) return HandleHello(peer, d, n);
  if (id == MsgId::StatsRequest) {
    if (!Decode<StatsRequest>(d, n)) {
      ++stats_.dropsMalformed;
      return;
    }
    if (!peer.loopback && !config_.limits.statsFromAnywhere) return Refuse(peer, id, Cause::NotAllowed);
    ReadSocket(Now());
    return Send(peer, Stats{StatusLine(peer.hello ? nullptr : &peer) + PoolServerLines()});
  }
  if (!peer.hello) {
    ++stats_.dropsMalformed;
    return Fail(peer, id, Cause::BadRequest, "hello first");
  }
  switch (id) {
    case MsgId::JoinLobby: {
      KESTROVA_DECODE(JoinLobby, m);
      if (peer.room) return Fail(peer, id, Cause::AlreadyInRoom);
      return JoinLobby(peer);
    }
    case MsgId::LeaveLobby: {
      KESTROVA_DECODE(LeaveLobby, m);
      return LeaveLobby(peer);
    }
    case MsgId::CreateRoom: return HandleCreate(peer, d, n);
    case MsgId::JoinRoom: return HandleJoin(peer, d, n);
    case MsgId::JoinRandom: return HandleJoinRandom(peer, d, n);
    case MsgId::LeaveRoom: {
      KESTROVA_DECODE(LeaveRoom, m);
      if (!peer.room) return Fail(peer, id, Cause::NotInRoom);
      LeaveRoom(peer);
      return Send(peer, RoomLeft{});
    }
    case MsgId::SetRoomProps: return HandleRoomProps(peer, d, n);
    case MsgId::SetRoomFlags: {
      KESTROVA_DECODE(SetRoomFlags, m);
      if (!peer.room) return Fail(peer, id, Cause::NotInRoom);
      if (RefuseNonMaster(peer, id)) return Send(peer, RoomFlagsChanged{peer.room->open, peer.room->visible});
      peer.room->open = m->open;
      peer.room->visible = m->visible;
      Reindex(*peer.room);
      SendRoom(*peer.room, RoomFlagsChanged{m->open, m->visible});
      return MarkDirty(peer.app);
    }
    case MsgId::SetPlayerProps: return HandlePlayerProps(peer, d, n);
    case MsgId::SetName: {
      KESTROVA_DECODE(SetName, m);
      peer.name = m->name;
      if (peer.room) SendRoom(*peer.room, PlayerRenamed{peer.actor, peer.name}, &peer);
      return;
    }
    case MsgId::Instantiate: return HandleInstantiate(peer, d, n);
    case MsgId::InstantiateRoomObject: return HandleInstantiateRoomObject(peer, d, n);
    case MsgId::Destroy: return HandleDestroy(peer, d, n);
    case MsgId::Call:
    case MsgId::Stream: return Forward(peer, id, channel, packet);
    case MsgId::Ping: {
      KESTROVA_DECODE(Ping, m);
      return Send(peer, Pong{m->clientTime, Now()});
    }
    default: ++stats_.dropsMalformed; return;
  }
}

void Server::HandleHello(Peer& peer, const uint8_t* d, size_t n) {
  KESTROVA_DECODE(Hello, m);
  if (peer.hello) return Fail(peer, MsgId::Hello, Cause::BadRequest, "hello twice");
  if (m->protocol != kProtocolVersion) {
    Fail(peer, MsgId::Hello, Cause::ProtocolMismatch,
         "server speaks protocol " + std::to_string(kProtocolVersion));
    enet_peer_disconnect_later(peer.enet, uint32_t(Cause::ProtocolMismatch));
    return;
  }
  if (m->appVersion.empty()) return Fail(peer, MsgId::Hello, Cause::BadRequest, "no application version");
  if (clients_ >= config_.limits.maxPeers) {
    Fail(peer, MsgId::Hello, Cause::ServerFull);
    return Drop(peer, Cause::ServerFull);
  }
  peer.hello = true;
  --pending_;
  ++clients_;
  peer.app = m->appVersion;
  peer.name = m->playerName;
  Send(peer, Welcome{kProtocolVersion, Now(), config_.region, config_.roomObjects});
}

bool Server::CheckProps(Peer& peer, MsgId request, const Properties& changes) {
  for (const auto& [k, v] : changes) {
    if (k.empty()) {
      Refuse(peer, request, Cause::BadRequest, "empty property key");
      return false;
    }
  }
  return true;
}

void Server::HandleCreate(Peer& peer, const uint8_t* d, size_t n) {
  KESTROVA_DECODE(CreateRoom, m);
  const Limits& l = config_.limits;
  if (peer.room) return Fail(peer, MsgId::CreateRoom, Cause::AlreadyInRoom);
  if (!CheckProps(peer, MsgId::CreateRoom, m->props) || !CheckProps(peer, MsgId::CreateRoom, m->playerProps)) return;
  if (m->lobbyKeys.size() > l.maxLobbyKeys) return Refuse(peer, MsgId::CreateRoom, Cause::TooLarge, "too many lobby keys");
  Properties props;
  Merge(props, m->props);
  if (EncodedSize(props) > l.maxRoomPropsBytes)
    return Refuse(peer, MsgId::CreateRoom, Cause::TooLarge, "room properties over the limit");
  if (ListedSize(m->lobbyKeys, props) > l.maxListedBytes)
    return Refuse(peer, MsgId::CreateRoom, Cause::TooLarge, "lobby-listed properties over the limit");
  // Every room is pushed to every lobby member: one peer cannot churn them out.
  double now = Now();
  if (now - peer.createWindow >= 60) {
    peer.createWindow = now;
    peer.creates = 0;
  }
  if (peer.creates >= l.createsPerMinute)
    return Refuse(peer, MsgId::CreateRoom, Cause::NotAllowed, "too many rooms created; try again in a minute");
  Lobby& lobby = lobbies_[peer.app];
  if (!m->name.empty() && TakenInPool(peer.app, m->name)) return Fail(peer, MsgId::CreateRoom, Cause::NameTaken);
  if (RedirectCreate(peer, *m)) return;
  std::string name = m->name;
  if (name.empty()) {
    static std::mt19937_64 rng{std::random_device{}()};
    do {
      char buf[32];
      std::snprintf(buf, sizeof buf, "room-%012" PRIx64, uint64_t(rng() & 0xffffffffffffULL));
      name = buf;
    } while (lobby.rooms.count(name) || TakenInPool(peer.app, name));
  } else if (lobby.rooms.count(name)) {
    return Fail(peer, MsgId::CreateRoom, Cause::NameTaken);
  }
  auto room = std::make_unique<Room>();
  room->serial = nextSerial_++;
  room->app = peer.app;
  room->name = name;
  room->maxPlayers = (m->maxPlayers == 0 || m->maxPlayers > l.maxPlayersPerRoom) ? l.maxPlayersPerRoom : m->maxPlayers;
  room->createdMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                        std::chrono::system_clock::now().time_since_epoch()).count();
  room->open = m->open;
  room->visible = m->visible;
  room->masterOnlyWrites = m->masterOnlyWrites;
  room->props = std::move(props);
  room->lobbyKeys = m->lobbyKeys;
  Room& r = *room;
  lobby.rooms[name] = std::move(room);
  ++peer.creates;
  stats_.rooms = stats_.rooms + 1;
  EnterRoom(peer, r, std::move(m->playerProps));
}

void Server::HandleJoin(Peer& peer, const uint8_t* d, size_t n) {
  KESTROVA_DECODE(JoinRoom, m);
  if (peer.room) return Fail(peer, MsgId::JoinRoom, Cause::AlreadyInRoom);
  if (!CheckProps(peer, MsgId::JoinRoom, m->playerProps)) return;
  Lobby& lobby = lobbies_[peer.app];
  auto it = lobby.rooms.find(m->name);
  if (it == lobby.rooms.end()) {
    if (RedirectJoin(peer, *m)) return;
    return Fail(peer, MsgId::JoinRoom, Cause::RoomNotFound);
  }
  Room& room = *it->second;
  if (!room.open) return Fail(peer, MsgId::JoinRoom, Cause::RoomClosed);
  if (room.members.size() >= room.maxPlayers) return Fail(peer, MsgId::JoinRoom, Cause::RoomFull);
  EnterRoom(peer, room, std::move(m->playerProps));
}

void Server::HandleJoinRandom(Peer& peer, const uint8_t* d, size_t n) {
  KESTROVA_DECODE(JoinRandom, m);
  if (peer.room) return Fail(peer, MsgId::JoinRandom, Cause::AlreadyInRoom);
  if (!CheckProps(peer, MsgId::JoinRandom, m->playerProps)) return;
  Lobby& lobby = lobbies_[peer.app];
  // This server's own rooms first (no redirect to pay), then the rest of the pool.
  auto local = [&]() -> Room* {
    // Start from the smallest indexed set that every match must be in: all joinable rooms, those of the
    // asked size, or those listing an expected key with its value. An expected key no joinable room lists
    // with that value means no match at once.
    const RoomSet* candidates = &lobby.joinable;
    if (m->maxPlayers) {
      auto it = lobby.bySize.find(m->maxPlayers);
      if (it == lobby.bySize.end()) return nullptr;
      candidates = &it->second;
    }
    for (const auto& [k, v] : m->expected) {
      auto it = lobby.byListed.find(IndexKey(k, v));
      if (it == lobby.byListed.end()) return nullptr;
      if (it->second.size() < candidates->size()) candidates = &it->second;
    }
    // Oldest first, so players gather instead of spreading out. The other conditions are checked on each
    // candidate, and only so many are looked at: a join never walks every room.
    size_t looked = 0;
    for (const auto& [serial, room] : *candidates) {
      if (++looked > config_.limits.randomJoinScan) break;
      if (m->maxPlayers && room->maxPlayers != m->maxPlayers) continue;
      bool fits = true;
      for (const auto& [k, v] : m->expected) {
        auto found = room->props.find(k);
        // Value equality compares the alternative first: an int32 1 does not match an int16 1.
        if (std::find(room->lobbyKeys.begin(), room->lobbyKeys.end(), k) == room->lobbyKeys.end() ||
            found == room->props.end() || !(found->second == v)) {
          fits = false;
          break;
        }
      }
      if (fits) return room;
    }
    return nullptr;
  };
  if (Room* room = local()) return EnterRoom(peer, *room, std::move(m->playerProps));
  if (RedirectRandom(peer, *m)) return;
  Fail(peer, MsgId::JoinRandom, Cause::NoMatch);
}

std::string Server::IndexKey(const std::string& key, const Value& value) {
  // The canonical encoding names the type and the value, so equal bytes mean an equal typed value.
  Writer w;
  w.Str(key);
  w.Val(value);
  return std::string(w.data().begin(), w.data().end());
}

size_t Server::ListedSize(const std::vector<std::string>& keys, const Properties& props) {
  Writer w;
  for (const auto& k : keys) {
    if (auto it = props.find(k); it != props.end()) {
      w.Str(k);
      w.Val(it->second);
    }
  }
  return w.size();
}

void Server::Unindex(Room& room) {
  if (!room.indexed) return;
  Lobby& lobby = lobbies_[room.app];
  auto entry = std::make_pair(room.serial, &room);
  lobby.joinable.erase(entry);
  if (auto it = lobby.bySize.find(room.maxPlayers); it != lobby.bySize.end()) {
    it->second.erase(entry);
    if (it->second.empty()) lobby.bySize.erase(it);
  }
  for (const auto& key : room.indexKeys) {
    if (auto it = lobby.byListed.find(key); it != lobby.byListed.end()) {
      it->second.erase(entry);
      if (it->second.empty()) lobby.byListed.erase(it);
    }
  }
  room.indexKeys.clear();
  room.indexed = false;
}

void Server::Reindex(Room& room) {
  Unindex(room);
  if (!room.open || !room.visible || room.members.empty() || room.members.size() >= room.maxPlayers) return;
  Lobby& lobby = lobbies_[room.app];
  auto entry = std::make_pair(room.serial, &room);
  lobby.joinable.insert(entry);
  lobby.bySize[room.maxPlayers].insert(entry);
  for (const auto& k : room.lobbyKeys) {
    auto it = room.props.find(k);
    if (it == room.props.end()) continue;
    room.indexKeys.push_back(IndexKey(k, it->second));
    lobby.byListed[room.indexKeys.back()].insert(entry);
  }
  room.indexed = true;
}

void Server::EnterRoom(Peer& peer, Room& room, Properties playerProps) {
  LeaveLobby(peer);
  peer.props.clear();
  Merge(peer.props, playerProps);
  if (EncodedSize(peer.props) > config_.limits.maxPlayerPropsBytes) {
    peer.props.clear();
    Refuse(peer, MsgId::SetPlayerProps, Cause::TooLarge, "player properties over the limit");
  }
  peer.room = &room;
  peer.actor = room.nextActor++;
  peer.objects = 0;
  if (room.members.empty()) room.master = peer.actor;
  room.members.push_back(&peer);
  Reindex(room);

  RoomJoined j;
  j.name = room.name;
  j.actor = peer.actor;
  j.master = room.master;
  j.maxPlayers = room.maxPlayers;
  j.open = room.open;
  j.visible = room.visible;
  j.lobbyKeys = room.lobbyKeys;
  j.props = room.props;
  for (Peer* m : room.members) j.players.push_back(PlayerInfo{m->actor, m->name, m->props});
  for (auto& [id, obj] : room.objects) j.objects.push_back(obj);
  Send(peer, j);
  SendRoom(room, PlayerJoined{PlayerInfo{peer.actor, peer.name, peer.props}}, &peer);
  MarkDirty(room.app);
}

void Server::RemoveObject(Room& room, uint32_t id) {
  room.objects.erase(id);
  SendRoom(room, Destroyed{id});
}

void Server::LeaveRoom(Peer& peer) {
  Room* room = peer.room;
  if (!room) return;
  peer.room = nullptr;
  room->members.erase(std::find(room->members.begin(), room->members.end(), &peer));
  std::string app = room->app;
  if (room->members.empty()) {
    Unindex(*room);
    lobbies_[app].rooms.erase(room->name);
    stats_.rooms = stats_.rooms - 1;
    MarkDirty(app);
    return;
  }
  // The leaver's objects go everywhere, then the leaver, then (if it was master) the new master.
  std::vector<uint32_t> gone;
  for (auto& [id, obj] : room->objects)
    if (obj.owner == peer.actor) gone.push_back(id);
  for (uint32_t id : gone) RemoveObject(*room, id);
  SendRoom(*room, PlayerLeft{peer.actor});
  if (room->master == peer.actor) {
    uint16_t lowest = room->members.front()->actor;
    for (Peer* m : room->members) lowest = std::min(lowest, m->actor);
    room->master = lowest;
    SendRoom(*room, MasterChanged{lowest});
  }
  Reindex(*room);
  MarkDirty(app);
}

void Server::HandleRoomProps(Peer& peer, const uint8_t* d, size_t n) {
  KESTROVA_DECODE(SetRoomProps, m);
  if (!peer.room) return Fail(peer, MsgId::SetRoomProps, Cause::NotInRoom);
  Room& room = *peer.room;
  if (!CheckProps(peer, MsgId::SetRoomProps, m->changes)) return;
  Properties next = room.props;
  Merge(next, m->changes);
  bool listed = false;
  for (const auto& key : room.lobbyKeys) listed = listed || m->changes.count(key);
  bool tooLarge = EncodedSize(next) > config_.limits.maxRoomPropsBytes;
  const bool notMaster = RefuseNonMaster(peer, MsgId::SetRoomProps);
  if (notMaster || tooLarge || (listed && ListedSize(room.lobbyKeys, next) > config_.limits.maxListedBytes)) {
    if (!notMaster)
      Refuse(peer, MsgId::SetRoomProps, Cause::TooLarge,
             tooLarge ? "room properties over the limit" : "lobby-listed properties over the limit");
    // The writer already changed its own copy: put the server's values back.
    Properties current;
    for (const auto& [k, v] : m->changes) {
      auto it = room.props.find(k);
      current[k] = it == room.props.end() ? Value{Null{}} : it->second;
    }
    return Send(peer, RoomPropsChanged{peer.actor, current});
  }
  room.props = std::move(next);
  SendRoom(room, RoomPropsChanged{peer.actor, m->changes}, &peer);
  if (listed) {
    Reindex(room);
    MarkDirty(room.app);
  }
}

void Server::HandlePlayerProps(Peer& peer, const uint8_t* d, size_t n) {
  KESTROVA_DECODE(SetPlayerProps, m);
  if (!peer.room) {
    // Outside a room a client keeps its own table and brings it along when it joins.
    return Fail(peer, MsgId::SetPlayerProps, Cause::NotInRoom);
  }
  if (m->actor != peer.actor)
    return Refuse(peer, MsgId::SetPlayerProps, Cause::NotAllowed, "another player's properties");
  if (!CheckProps(peer, MsgId::SetPlayerProps, m->changes)) return;
  Properties next = peer.props;
  Merge(next, m->changes);
  if (EncodedSize(next) > config_.limits.maxPlayerPropsBytes) {
    Refuse(peer, MsgId::SetPlayerProps, Cause::TooLarge, "player properties over the limit");
    Properties current;
    for (const auto& [k, v] : m->changes) {
      auto it = peer.props.find(k);
      current[k] = it == peer.props.end() ? Value{Null{}} : it->second;
    }
    return Send(peer, PlayerPropsChanged{peer.actor, current});
  }
  peer.props = std::move(next);
  SendRoom(*peer.room, PlayerPropsChanged{peer.actor, m->changes}, &peer);
}

void Server::HandleInstantiate(Peer& peer, const uint8_t* d, size_t n) {
  KESTROVA_DECODE(Instantiate, m);
  if (!peer.room) return Fail(peer, MsgId::Instantiate, Cause::NotInRoom);
  if (peer.objects >= config_.limits.maxObjectsPerPeer)
    return Refuse(peer, MsgId::Instantiate, Cause::TooLarge, "too many objects");
  if (m->object.templateName.empty()) return Refuse(peer, MsgId::Instantiate, Cause::BadRequest, "no template");
  Room& room = *peer.room;
  ObjectInfo obj = std::move(m->object);
  obj.id = nextObjectId_++;
  if (nextObjectId_ == 0) nextObjectId_ = 1;
  obj.owner = peer.actor;
  ++peer.objects;
  room.objects[obj.id] = obj;
  Send(peer, Instantiated{m->token, obj});
  SendRoom(room, Instantiated{0, obj}, &peer);
}

void Server::HandleInstantiateRoomObject(Peer& peer, const uint8_t* d, size_t n) {
  KESTROVA_DECODE(InstantiateRoomObject, m);
  const MsgId id = MsgId::InstantiateRoomObject;
  if (!peer.room) return Fail(peer, id, Cause::NotInRoom);
  if (!config_.roomObjects) return Refuse(peer, id, Cause::NotAllowed, "room objects are off on this server");
  Room& room = *peer.room;
  // The master speaks for the room: anyone else could fill it with objects nobody can take away.
  if (peer.actor != room.master) return Refuse(peer, id, Cause::NotAllowed, "only the master client makes room objects");
  if (room.roomObjects >= config_.limits.maxObjectsPerPeer) return Refuse(peer, id, Cause::TooLarge, "too many objects");
  if (m->object.templateName.empty()) return Refuse(peer, id, Cause::BadRequest, "no template");
  ObjectInfo obj = std::move(m->object);
  obj.id = nextObjectId_++;
  if (nextObjectId_ == 0) nextObjectId_ = 1;
  obj.owner = kRoomOwner;
  ++room.roomObjects;
  room.objects[obj.id] = obj;
  Send(peer, Instantiated{m->token, obj});
  SendRoom(room, Instantiated{0, obj}, &peer);
}

bool Server::Controls(const Peer& peer, const ObjectInfo& obj) {
  if (obj.owner == kRoomOwner) return peer.room && peer.actor == peer.room->master;
  return obj.owner == peer.actor;
}

void Server::HandleDestroy(Peer& peer, const uint8_t* d, size_t n) {
  KESTROVA_DECODE(Destroy, m);
  if (!peer.room) return Fail(peer, MsgId::Destroy, Cause::NotInRoom);
  auto it = peer.room->objects.find(m->objectId);
  if (it == peer.room->objects.end()) return Fail(peer, MsgId::Destroy, Cause::BadRequest, "no such object");
  if (!Controls(peer, it->second)) return Refuse(peer, MsgId::Destroy, Cause::NotAllowed, "not the owner");
  if (it->second.owner == kRoomOwner)
    --peer.room->roomObjects;
  else
    --peer.objects;
  RemoveObject(*peer.room, m->objectId);
}

void Server::Forward(Peer& peer, MsgId id, uint8_t channel, ENetPacket* packet) {
  // Check the whole message (sender, object, every value) before a single byte goes out.
  auto head = CheckRelay(packet->data, packet->dataLength, readLimits());
  if (!head || (id == MsgId::Call && head->callName.empty())) {
    ++stats_.dropsMalformed;
    return;
  }
  uint16_t from = head->from;
  uint32_t objectId = head->objectId;
  Room* room = peer.room;
  if (!room) {
    ++stats_.dropsRefused;
    return;
  }
  auto obj = room->objects.find(objectId);
  if (from != peer.actor || obj == room->objects.end() || !Controls(peer, obj->second)) {
    ++stats_.dropsRefused;
    if (id == MsgId::Call)
      Fail(peer, id, Cause::NotAllowed, from != peer.actor ? "forged sender" : "not the object's owner");
    return;
  }
  // Same layout as the delivered form: turn the id and pass the checked packet on, one copy for all.
  packet->data[0] = uint8_t(id == MsgId::Call ? MsgId::CallDelivered : MsgId::StreamDelivered);
  packet->flags = id == MsgId::Call ? ENET_PACKET_FLAG_RELIABLE : 0;
  for (Peer* m : room->members)
    if (m != &peer) Queue(*m, channel, packet);
}

// --- lobby -----------------------------------------------------------------------------------------------

void Server::JoinLobby(Peer& peer) {
  Lobby& lobby = lobbies_[peer.app];
  if (!peer.inLobby) {
    peer.inLobby = true;
    lobby.members.push_back(&peer);
  }
  Send(peer, LobbyJoined{});
  // The newcomer gets the list at once (the others keep their throttle): the one already built, shared,
  // unless rooms changed since and it is older than the interval.
  Queue(peer, kControlChannel, CurrentList(lobby, false));
}

void Server::LeaveLobby(Peer& peer) {
  if (!peer.inLobby) return;
  peer.inLobby = false;
  auto& members = lobbies_[peer.app].members;
  members.erase(std::find(members.begin(), members.end(), &peer));
}

void Server::MarkDirty(const std::string& app) {
  pool_.dirty = true;
  auto it = lobbies_.find(app);
  if (it != lobbies_.end()) it->second.dirty = true;
}

ENetPacket* Server::CurrentList(Lobby& lobby, bool fresh) {
  double now = Now();
  if (lobby.list && !fresh && (!lobby.dirty || now - lobby.listBuilt < config_.limits.lobbyIntervalSec))
    return lobby.list;
  const Limits& l = config_.limits;
  // Ours and the pool's, by name, so every server of a pool shows the same list.
  std::vector<RoomInfo> all;
  for (auto& [name, room] : lobby.rooms) {
    if (!room->visible) continue;
    RoomInfo info{room->name, uint8_t(room->members.size()), room->maxPlayers, room->open, {}};
    for (const auto& k : room->lobbyKeys)
      if (auto it = room->props.find(k); it != room->props.end()) info.listed[k] = it->second;
    all.push_back(std::move(info));
  }
  if (!lobby.members.empty()) {
    AddPoolRooms(lobby.members.front()->app, all);
    std::sort(all.begin(), all.end(), [](const RoomInfo& a, const RoomInfo& b) { return a.name < b.name; });
  }
  RoomList list;
  size_t bytes = 1 + 3;  // the id and the count
  for (RoomInfo& info : all) {
    if (list.rooms.size() >= l.lobbyListMax) break;
    Writer w;
    FieldWriter f{w};
    f(info);
    if (bytes + w.size() > l.lobbyListBytes) break;
    bytes += w.size();
    list.rooms.push_back(std::move(info));
  }
  auto encoded = Encode(list);
  if (lobby.list && --lobby.list->referenceCount == 0) enet_packet_destroy(lobby.list);
  lobby.list = enet_packet_create(encoded.data(), encoded.size(), ENET_PACKET_FLAG_RELIABLE);
  ++lobby.list->referenceCount;  // ours, so ENet never frees it while it is the current list
  lobby.listBuilt = now;
  return lobby.list;
}

void Server::SendRoomList(Lobby& lobby) {
  ENetPacket* pk = CurrentList(lobby, true);
  for (Peer* m : lobby.members) Queue(*m, kControlChannel, pk);
}

void Server::SendLobbies() {
  double now = Now();
  for (auto it = lobbies_.begin(); it != lobbies_.end();) {
    Lobby& lobby = it->second;
    if (lobby.dirty && now - lobby.lastSent >= config_.limits.lobbyIntervalSec) {
      lobby.dirty = false;
      lobby.lastSent = now;
      if (!lobby.members.empty()) {
        SendRoomList(lobby);
      } else if (lobby.list) {
        // Nobody to tell: the next one in builds a fresh list.
        if (--lobby.list->referenceCount == 0) enet_packet_destroy(lobby.list);
        lobby.list = nullptr;
      }
    }
    // An application version nobody uses any more leaves no trace.
    if (lobby.members.empty() && lobby.rooms.empty() && !lobby.dirty) {
      if (lobby.list && --lobby.list->referenceCount == 0) enet_packet_destroy(lobby.list);
      it = lobbies_.erase(it);
    } else
      ++it;
  }
}

}  // namespace rooms
