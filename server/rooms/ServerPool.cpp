// The room server's side of the pool (rooms/Pool.h): what it hands over, and the redirects it answers with.
#include <algorithm>
#include <cinttypes>
#include <cstdio>

#include "metrics/Registry.h"
#include "platform/Log.h"
#include "rooms/Server.h"

namespace rooms {

using namespace net;

namespace {
// Our rooms are handed to the pool's thread at most this often (it writes only what changed).
constexpr double kPublishIntervalSec = 0.1;
constexpr double kLoadIntervalSec = 0.25;

// The NUL bytes keep the parts apart: without them server "a" with app "bc" and server "ab" with
// app "c" would share a key.
std::string SeatKey(const PoolView& v, const PoolRoom& r) {
  return v.servers[r.server].id + '\0' + r.app + '\0' + r.name;
}
}  // namespace

// Reached only with a view from LivePool, which is null without a pool, so pool_.pool is set here.
// The request's id tells the client which of its requests this answers.
void Server::SendRedirect(Peer& peer, MsgId request, const std::string& address, const std::string& room) {
  ++pool_.pool->stats().redirects;
  SendBytes(peer, kControlChannel, Encode(Redirect{uint8_t(request), address, room}));
}

// A pool that is not enabled is a success that leaves pool_.pool null, and the other pool methods
// test for that. On failure nothing has been created.
bool Server::CreatePool(std::string* error) {
  // A copy, because the public address and record limits are filled in below. The finished values
  // are read back through the pool's own config(), not config_.pool.
  PoolConfig pc = config_.pool;
  if (!pc.enabled()) return true;
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    return false;
  };
  if (!SplitHostPort(pc.redis, nullptr, nullptr, 6379))
    return fail("rooms.redis '" + pc.redis + "' is not HOST:PORT");
  const bool given = !pc.publicAddress.empty();
  if (!given) {
    std::string host = config_.address;
    if (host.empty() || host == "0.0.0.0" || host == "::") {
      host = "127.0.0.1";
      Log::Warning("rooms pool " + pc.name + ": rooms.public_address is not set; the other servers send clients to " +
                   host + ":" + std::to_string(port_) + ", which only reaches this machine");
    }
    pc.publicAddress = host + ":" + std::to_string(port_);
  }
  // The others send clients there as it stands: what a client cannot reach must not start.
  if (!SendableAddress(pc.publicAddress))
    return fail(std::string(given ? "rooms.public_address '" : "the public address made from rooms.address '") +
                pc.publicAddress +
                "' is not a HOST:PORT the pool's clients can be sent to (a host name or IPv4 address, not 0.0.0.0, "
                "and a port)" + (given ? "" : "; set rooms.public_address"));
  pc.recordLimits = readLimits();
  // The pool gets the same key function that RedirectRandom uses to look up byListed; if the two
  // differed, the lookups would find nothing.
  pool_.pool = std::make_unique<Pool>(pc, &Server::IndexKey);
  pool_.pool->SetLoad(0, uint32_t(config_.limits.maxPeers));
  return true;
}

// The collector keeps a pointer into the pool's stats, so the pool has to live as long as the
// registry can be scraped.
void Server::AddPoolMetrics(metrics::Registry& r) const {
  if (!pool_.pool) return;
  const PoolStats* s = &pool_.pool->stats();
  r.AddCollector({"kestrova_rooms_pool_redis_up", "kestrova_rooms_pool_servers", "kestrova_rooms_pool_remote_rooms",
                  "kestrova_rooms_pool_redirects_total", "kestrova_rooms_pool_redis_outages_total",
                  "kestrova_rooms_pool_redis_errors_total"},
                 [s](metrics::Writer& w) {
                   auto one = [&w](const char* name, const char* help, const char* type, uint64_t v) {
                     w.Family(name, help, type);
                     w.Sample(name, {}, v);
                   };
                   one("kestrova_rooms_pool_redis_up", "1 while the pool's Redis answers, else 0.", "gauge",
                       s->up ? 1 : 0);
                   one("kestrova_rooms_pool_servers", "Live servers of the pool, this one included (0: Redis down).",
                       "gauge", s->servers);
                   one("kestrova_rooms_pool_remote_rooms", "Rooms of the pool's other servers, as last read.",
                       "gauge", s->rooms);
                   one("kestrova_rooms_pool_redirects_total", "Clients sent to another server of the pool.",
                       "counter", s->redirects);
                   one("kestrova_rooms_pool_redis_outages_total", "Times the pool's Redis became unreachable.",
                       "counter", s->outages);
                   one("kestrova_rooms_pool_redis_errors_total", "Failed Redis connects and commands.", "counter",
                       s->redisErrors);
                 });
}

// Null means acting as if this server were alone: no redirects, no foreign rooms listed, no names
// taken elsewhere. The pointer is borrowed from pool_.view and must not be kept past the next
// PoolService, which may replace the view.
const PoolView* Server::LivePool() const {
  if (!pool_.pool || !pool_.view || !pool_.view->up) return nullptr;
  // A view Redis has not confirmed within a registration's lifetime may name servers that are gone.
  double read = pool_.pool->lastReadAt();
  // With ttlSec at 10, a view last read 12 seconds ago is refused even though it is still marked
  // up. Zero or less counts as never read.
  if (read <= 0 || MonotonicSeconds() - read > config_.pool.ttlSec) return nullptr;
  return pool_.view.get();
}

// Run on each pass of the server. It takes in a new view first, then drops expired promises, and
// then hands over rooms and load, each on its own timer.
void Server::PoolService() {
  if (!pool_.pool) return;
  if (!pool_.started) {
    // Joined from the first pass, so the listening line comes first in the log.
    pool_.started = true;
    pool_.pool->Start();
  }
  double now = Now();
  auto view = pool_.pool->View();
  // Promises correct the player counts of one particular view, so a new view starts without any.
  // createsSent is resized along with it because RedirectCreate indexes it by a server's position
  // in the view, without a range check.
  if (view->generation != pool_.generation) {
    pool_.generation = view->generation;
    pool_.view = std::move(view);
    pool_.seatsPromised.clear();
    pool_.createsSent.assign(pool_.view->servers.size(), {});
    // Every lobby shows the pool: a change elsewhere is a change here.
    for (auto& [app, lobby] : lobbies_) lobby.dirty = true;
  }
  // Each new promise renews the time of its whole entry, so the count for a room or server expires
  // in one go, seatHoldSec after the latest promise.
  if (now - pool_.promisesSweptAt >= kPublishIntervalSec) {
    pool_.promisesSweptAt = now;
    const double hold = config_.pool.seatHoldSec;
    std::erase_if(pool_.seatsPromised, [&](const auto& kv) { return now - kv.second.at >= hold; });
    for (PoolLink::Promised& c : pool_.createsSent)
      if (c.count && now - c.at >= hold) c = {};
  }
  // Changes made within the interval gather behind the dirty mark and go out together as one full
  // list of rooms.
  if (pool_.dirty && now - pool_.publishedAt >= kPublishIntervalSec) {
    pool_.dirty = false;
    pool_.publishedAt = now;
    std::vector<PoolRoom> rooms;
    for (const auto& [app, lobby] : lobbies_) {
      for (const auto& [name, room] : lobby.rooms) {
        if (!room->visible || room->members.empty()) continue;
        PoolRoom r;
        r.app = app;
        r.name = name;
        r.players = uint8_t(room->members.size());
        r.maxPlayers = room->maxPlayers;
        r.open = room->open;
        r.createdMs = room->createdMs;
        // Only the properties the room shows in the lobby are handed over, so a random join from
        // another server can match on these alone. A key the room has no value for is skipped.
        for (const auto& k : room->lobbyKeys)
          if (auto it = room->props.find(k); it != room->props.end()) r.listed[k] = it->second;
        rooms.push_back(std::move(r));
      }
    }
    pool_.pool->Publish(std::move(rooms));
  }
  // Does not wait for the dirty mark, since players may come and go without any room changing.
  if (now - pool_.loadAt >= kLoadIntervalSec) {
    pool_.loadAt = now;
    pool_.pool->SetLoad(uint32_t(clients_), uint32_t(config_.limits.maxPeers));
  }
}

// Answers false when there is no live view, so a name is then unique only as far as this server
// can tell.
bool Server::TakenInPool(const std::string& app, const std::string& name) const {
  const PoolView* v = LivePool();
  const PoolView::AppIndex* a = v ? v->App(app) : nullptr;
  return a && a->byName.count(name);
}

// Appends to the caller's list and leaves what is there. byName holds positions in the view's
// rooms, not the rooms themselves.
void Server::AddPoolRooms(const std::string& app, std::vector<RoomInfo>& list) const {
  const PoolView* v = LivePool();
  const PoolView::AppIndex* a = v ? v->App(app) : nullptr;
  if (!a) return;
  for (const auto& [name, i] : a->byName) {
    const PoolRoom& r = v->rooms[i];
    list.push_back(RoomInfo{r.name, r.players, r.maxPlayers, r.open, r.listed});
  }
}

// Looks for a room on another server that fits and still has a seat, and sends the client there.
// False means nothing was sent. The hop limit stops a client from being passed around the pool
// without end.
bool Server::RedirectRandom(Peer& peer, const JoinRandom& m) {
  const PoolView* v = LivePool();
  if (!v || m.hops >= config_.pool.maxHops) return false;
  const PoolView::AppIndex* a = v->App(peer.app);
  if (!a) return false;
  // The same smallest-set start as our own rooms' index.
  const std::vector<uint32_t>* candidates = &a->joinable;
  for (const auto& [k, val] : m.expected) {
    // A property that no room has indexed rules out every room at once. Otherwise the shortest
    // list wins: with 500 joinable rooms, 40 for one property and 12 for another, only the 12 are
    // scanned.
    auto it = a->byListed.find(IndexKey(k, val));
    if (it == a->byListed.end()) return false;
    if (it->second.size() < candidates->size()) candidates = &it->second;
  }
  size_t looked = 0;
  for (uint32_t i : *candidates) {
    // Counts rooms that are rejected too, so the limit bounds the work for one request and not the
    // number of matches. A fitting room beyond it is not found.
    if (++looked > config_.limits.randomJoinScan) break;
    const PoolRoom& r = v->rooms[i];
    if (m.maxPlayers && r.maxPlayers != m.maxPlayers) continue;
    bool fits = true;
    // The chosen list vouches for one property at most, so all of them are compared here.
    for (const auto& [k, val] : m.expected) {
      auto found = r.listed.find(k);
      if (found == r.listed.end() || !(found->second == val)) {
        fits = false;
        break;
      }
    }
    if (!fits) continue;
    PoolLink::Promised& promised = pool_.seatsPromised[SeatKey(*v, r)];
    // The view lags behind the redirects just sent. A room with 3 of 4 players and 1 promised seat
    // counts as full, which keeps a burst of joins from all being sent to the same last seat.
    if (uint32_t(r.players) + promised.count >= r.maxPlayers) continue;
    ++promised.count;
    promised.at = Now();
    SendRedirect(peer, MsgId::JoinRandom, v->servers[r.server].address, r.name);
    return true;
  }
  return false;
}

// Redirects only a request that has not been redirected yet, so two servers with outdated views
// cannot send a client back and forth.
bool Server::RedirectJoin(Peer& peer, const JoinRoom& m) {
  const PoolView* v = LivePool();
  if (!v || m.hops > 0) return false;
  const PoolView::AppIndex* a = v->App(peer.app);
  if (!a) return false;
  auto it = a->byName.find(m.name);
  if (it == a->byName.end()) return false;
  // Whether a seat is free is for the room's own server to say.
  SendRedirect(peer, MsgId::JoinRoom, v->servers[v->rooms[it->second].server].address, m.name);
  return true;
}

bool Server::RedirectCreate(Peer& peer, const CreateRoom& m) {
  const PoolView* v = LivePool();
  // A creation that was sent here already is made here.
  if (!v || m.hops > 0 || v->servers.empty()) return false;
  // Load is players over capacity; the asker is about to leave us, so it does not count here. Ties stay.
  double best = double(clients_ > 0 ? clients_ - 1 : 0) / double(std::max<size_t>(1, config_.limits.maxPeers));
  // Stays -1 unless some server is strictly less loaded than this one, in which case the room is
  // made here.
  int target = -1;
  for (size_t i = 0; i < v->servers.size(); ++i) {
    const PoolServer& s = v->servers[i];
    // Creations already sent count as players until the view changes or they expire; otherwise
    // each creation in a burst would pick the same server. With 51 clients of 100 here the load to
    // beat is 0.5, and a server with 30 players and 5 sent of 100 wins with 0.35. The maximum with
    // 1 avoids dividing by zero.
    double load = double(s.players + pool_.createsSent[i].count) / double(std::max<uint32_t>(1, s.maxPeers));
    if (load < best) {
      best = load;
      target = int(i);
    }
  }
  if (target < 0) return false;
  PoolLink::Promised& sent = pool_.createsSent[size_t(target)];
  ++sent.count;
  sent.at = Now();
  // The room does not exist yet, so the redirect names none.
  SendRedirect(peer, MsgId::CreateRoom, v->servers[size_t(target)].address, {});
  return true;
}

std::string Server::PoolStatus() const {
  if (!pool_.pool) return {};
  const PoolStats& ps = pool_.pool->stats();
  const PoolView* v = LivePool();
  // The totals start from this server's own figures, as the view's list holds only the others.
  // Without a live view they describe this server alone.
  uint64_t players = clients_, rooms = stats_.rooms.load(), servers = 1;
  if (v) {
    for (const PoolServer& s : v->servers) {
      players += s.players;
      rooms += s.rooms;
    }
    servers += v->servers.size();
  }
  char buf[512];
  std::snprintf(buf, sizeof buf,
                " pool=%s redis=%s pool_servers=%" PRIu64 " pool_rooms=%" PRIu64 " pool_players=%" PRIu64
                " redirects=%" PRIu64 " redis_outages=%" PRIu64,
                pool_.pool->config().name.c_str(), ps.up ? "up" : "down", servers, rooms, players, ps.redirects.load(),
                ps.outages.load());
  return buf;
}

// Each line begins with a line break, so the result can follow directly after a status line. This
// server comes first with its current figures; the others follow as the view last had them.
std::string Server::PoolServerLines() const {
  if (!pool_.pool) return {};
  std::string out;
  char buf[512];
  auto line = [&](const std::string& id, const std::string& address, uint64_t p, uint64_t maxPeers, uint64_t r,
                  const char* self) {
    // The buffer is reused for every line, and a line too long for it is cut short, not written
    // past the end.
    std::snprintf(buf, sizeof buf, "\npool server %s %s players=%" PRIu64 "/%" PRIu64 " rooms=%" PRIu64 "%s",
                  id.c_str(), address.c_str(), p, maxPeers, r, self);
    out += buf;
  };
  line(pool_.pool->id(), pool_.pool->config().publicAddress, clients_, config_.limits.maxPeers, stats_.rooms.load(),
       " (this one)");
  if (const PoolView* v = LivePool())
    for (const PoolServer& s : v->servers) line(s.id, s.address, s.players, s.maxPeers, s.rooms, "");
  return out;
}

}  // namespace rooms
