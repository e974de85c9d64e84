/*
 * Keeps one server's rooms and load written in Redis and turns what the other servers wrote there
 * into a PoolView. Publish and SetLoad only leave data under mutex_; Run, on the pool thread, is
 * what talks to Redis, passing through Connect, PublishRooms, Heartbeat and Read. Read caches each
 * server's rooms by version number and builds a new view only when something changed, which View
 * then hands out. A failed command costs the whole connection, and the next one begins with a full
 * rewrite, so Redis and published_ agree again.
 */
#include "rooms/Pool.h"

#include <hiredis/hiredis.h>
#include <pthread.h>
#include <sys/time.h>

#include <algorithm>
#include <chrono>
#include <cinttypes>
#include <cstdio>
#include <optional>
#include <random>

#include "platform/Log.h"
#include "platform/SettingsTable.h"
#include "platform/net/Link.h"
#include "platform/net/Wire.h"
#include "rooms/Server.h"

namespace rooms {

namespace {

using Args = std::vector<std::string>;
// Lets ReplyPtr own a reply, so the early returns in Pipeline and Read leak nothing.
struct FreeReply {
  void operator()(redisReply* r) const { freeReplyObject(r); }
};
using ReplyPtr = std::unique_ptr<redisReply, FreeReply>;

int64_t WallMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::system_clock::now().time_since_epoch())
      .count();
}

// Splits seconds into whole seconds and microseconds: 2.25 gives 2 and 250000.
timeval ToTimeval(double sec) {
  timeval tv{};
  tv.tv_sec = time_t(sec);
  tv.tv_usec = suseconds_t((sec - double(tv.tv_sec)) * 1e6);
  return tv;
}

// Copies by length, so bytes such as the NUL inside a room's field survive. A null reply or one
// without text gives an empty string.
std::string Field(const redisReply* r) { return r && r->str ? std::string(r->str, r->len) : std::string(); }

// HGETALL's flat array of field, value, field, value.
std::map<std::string, std::string> Hash(const redisReply* r) {
  std::map<std::string, std::string> out;
  // A nil or error reply gives an empty map, which Read takes for a missing registration or a
  // server without rooms.
  if (!r || r->type != REDIS_REPLY_ARRAY) return out;
  for (size_t i = 0; i + 1 < r->elements; i += 2) out[Field(r->element[i])] = Field(r->element[i + 1]);
  return out;
}

// The whole string must be a number: "12x" and "" give the fallback, and a value past 32 bits is
// held at UINT32_MAX.
uint32_t ToU32(const std::string& s, uint32_t fallback) {
  char* end = nullptr;
  unsigned long v = std::strtoul(s.c_str(), &end, 10);
  return end && *end == 0 && !s.empty() ? uint32_t(std::min<unsigned long>(v, UINT32_MAX)) : fallback;
}

// A value from Redis fit for one log line.
std::string Printable(const std::string& s) {
  std::string out;
  // Bytes outside printable ASCII become '?', so a line break in another server's value cannot
  // start a log line of its own.
  for (char c : s.substr(0, 64)) out += (c >= 0x20 && c < 0x7f) ? c : '?';
  return s.size() > 64 ? out + "..." : out;
}

}  // namespace

// Writes *host and *port on success only; either may be null. "[::1]:7000" gives "::1" and 7000,
// while "redis" takes defaultPort.
bool SplitHostPort(const std::string& hostPort, std::string* host, int* port, int defaultPort) {
  std::string h, p;
  bool hasPort = false;
  if (!hostPort.empty() && hostPort.front() == '[') {
    size_t close = hostPort.find(']');
    if (close == std::string::npos) return false;
    h = hostPort.substr(1, close - 1);
    std::string rest = hostPort.substr(close + 1);
    if (!rest.empty() && rest.front() != ':') return false;
    hasPort = !rest.empty();
    if (hasPort) p = rest.substr(1);
  } else {
    size_t colon = hostPort.rfind(':');
    hasPort = colon != std::string::npos;
    h = hostPort.substr(0, colon);
    if (hasPort) p = hostPort.substr(colon + 1);
    if (h.find(':') != std::string::npos) return false;  // a bare v6 address needs its brackets
  }
  if (h.empty() || h.size() > 253) return false;
  long v = defaultPort;
  if (hasPort) {
    // Five digits at most, so std::stol cannot overflow; "host:" with nothing after the colon is
    // refused here too.
    if (p.empty() || p.size() > 5 || p.find_first_not_of("0123456789") != std::string::npos) return false;
    v = std::stol(p);
  }
  // This also makes the port mandatory for callers that leave defaultPort at 0, as SendableAddress
  // does.
  if (v < 1 || v > 65535) return false;
  if (host) *host = h;
  if (port) *port = int(v);
  return true;
}

bool SendableAddress(const std::string& hostPort) {
  std::string host;
  // The client library reaches IPv4 addresses and names only.
  if (hostPort.empty() || hostPort.front() == '[' || !SplitHostPort(hostPort, &host, nullptr)) return false;
  if (host == "0.0.0.0") return false;
  return host.find_first_not_of("0123456789abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ.-") ==
         std::string::npos;
}

PoolConfig PoolConfig::FromSettings(const std::string& region) {
  // The rows, their defaults and ranges are in rooms::SettingsTable (Server.cpp).
  const Settings::Table& t = SettingsTable();
  PoolConfig c;
  c.redis = Settings::Text(t, "rooms.redis");
  c.name = Settings::Text(t, "rooms.pool");
  if (c.name.empty()) c.name = region;
  c.publicAddress = Settings::Text(t, "rooms.public_address");
  c.password = Settings::Text(t, "rooms.redis_password");
  c.heartbeatSec = Settings::Number(t, "rooms.pool_heartbeat");
  // A ttl below two heartbeats would let one late renewal expire a live server. With a heartbeat
  // of 2 and a ttl of 3, the ttl becomes 4.
  c.ttlSec = std::max(Settings::Number(t, "rooms.pool_ttl"), 2 * c.heartbeatSec);
  c.redisTimeoutSec = Settings::Number(t, "rooms.redis_timeout");
  c.readIntervalSec = Settings::Number(t, "rooms.pool_read_interval");
  c.retrySec = Settings::Number(t, "rooms.pool_retry");
  c.maxHops = uint8_t(Settings::Int(t, "rooms.pool_max_hops"));
  c.seatHoldSec = Settings::Number(t, "rooms.pool_seat_hold");
  return c;
}

// The id is 16 random hex digits, new for each Pool, so a restarted server never takes up the keys
// of its former run; those expire by themselves.
Pool::Pool(PoolConfig config, IndexKeyFn indexKey) : config_(std::move(config)), indexKey_(indexKey) {
  std::random_device rd;
  char buf[32];
  std::snprintf(buf, sizeof buf, "%08x%08x", rd(), rd());
  id_ = buf;
  // The server checked it (rooms.redis); a bad one here only means Redis is never reached.
  SplitHostPort(config_.redis, &host_, &port_, 6379);
  // An empty view with up false, so View() has something to return before the first read.
  auto empty = std::make_shared<PoolView>();
  view_ = empty;
  startedMs_ = WallMs();
}

Pool::~Pool() { Stop(); }

// Does nothing while the thread exists. A Pool runs once: Stop leaves stop_ set, and a thread
// started after it would end at its first check.
void Pool::Start() {
  if (thread_.joinable()) return;
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "rooms-pool");
    Run();
  });
}

// stop_ is set under the mutex so that the wait in Run cannot miss it between testing its
// condition and going to sleep. The join can last as long as the Redis call under way, plus the
// farewell commands.
void Pool::Stop() {
  {
    std::lock_guard lk(mutex_);
    stop_ = true;
  }
  wake_.notify_all();
  if (thread_.joinable()) thread_.join();
}

// Replaces the whole list. Of two calls made before the thread wakes, only the second reaches
// Redis.
void Pool::Publish(std::vector<PoolRoom> rooms) {
  {
    std::lock_guard lk(mutex_);
    pending_ = std::move(rooms);
    roomsChanged_ = true;
  }
  wake_.notify_one();
}

// Wakes nobody: the load goes out with the next heartbeat.
void Pool::SetLoad(uint32_t players, uint32_t maxPeers) {
  std::lock_guard lk(mutex_);
  players_ = players;
  maxPeers_ = std::max<uint32_t>(1, maxPeers);
}

// The caller shares ownership, so a view it holds stays valid and unchanged after SetView replaces
// it.
std::shared_ptr<const PoolView> Pool::View() const {
  std::lock_guard lk(mutex_);
  return view_;
}

void Pool::SetView(std::shared_ptr<PoolView> v) {
  std::lock_guard lk(mutex_);
  view_ = std::move(v);
}

// For a pool named "eu", Key("servers") is "kestrova:rooms:eu:servers" and Key("server", "ab12")
// is "kestrova:rooms:eu:server:ab12".
std::string Pool::Key(const std::string& what, const std::string& id) const {
  std::string k = "kestrova:rooms:" + config_.name + ":" + what;
  if (!id.empty()) k += ":" + id;
  return k;
}

// The NUL keeps app "a" with name "bc" apart from app "ab" with name "c". It is built as a
// one-character string because appending the literal "\0" would add nothing.
std::string Pool::RoomField(const PoolRoom& r) { return r.app + std::string(1, '\0') + r.name; }

// The order and widths must match DecodeRoom, and servers sharing a pool must agree on them.
// PoolRoom::server is left out: it is an index that means something only within one view.
std::string Pool::EncodeRoom(const PoolRoom& r) {
  net::Writer w;
  w.Str(r.app);
  w.Str(r.name);
  w.U8(r.players);
  w.U8(r.maxPlayers);
  w.U8(r.open ? 1 : 0);
  w.Props(r.listed);
  w.U64(uint64_t(r.createdMs));
  return std::string(w.data().begin(), w.data().end());
}

bool Pool::DecodeRoom(const std::string& bytes, PoolRoom& r) const {
  // Held to this server's own limits: what it would not take from a client it does not list or send anyone to.
  net::Reader rd(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size(), config_.recordLimits);
  r.app = rd.Str();
  r.name = rd.Str();
  r.players = rd.U8();
  r.maxPlayers = rd.U8();
  r.open = rd.U8() != 0;
  r.listed = rd.Props();
  r.createdMs = int64_t(rd.U64());
  // Failure is tested once, after all the reads, so r may be half filled when this returns false
  // and must then be dropped. Trailing bytes refuse the record as well.
  return !rd.failed() && rd.AtEnd() && !r.name.empty() && r.maxPlayers > 0;
}

// --- Redis -----------------------------------------------------------------------------------------------

namespace {

// Sends every command at once and reads every reply: nullopt when the connection failed or Redis refused one,
// unless refusals are kept (reading the other servers' keys: one that is not what it should be is that
// server's fault, not Redis's).
std::optional<std::vector<ReplyPtr>> Pipeline(redisContext* ctx, const std::vector<Args>& cmds, std::string* why,
                                              bool keepRefusals = false) {
  // Queues all commands, then collects the replies in the same order, so out[i] answers cmds[i].
  // On nullopt some replies may still be unread; the caller has to drop the connection, or the
  // next command would be given an answer meant for an earlier one.
  for (const Args& a : cmds) {
    std::vector<const char*> argv;
    std::vector<size_t> lens;
    for (const auto& s : a) {
      argv.push_back(s.data());
      // Explicit lengths let fields and records hold any byte, NUL included.
      lens.push_back(s.size());
    }
    if (redisAppendCommandArgv(ctx, int(argv.size()), argv.data(), lens.data()) != REDIS_OK) {
      *why = ctx->errstr[0] ? ctx->errstr : "cannot queue a command";
      return std::nullopt;
    }
  }
  std::vector<ReplyPtr> out;
  for (size_t i = 0; i < cmds.size(); ++i) {
    void* r = nullptr;
    if (redisGetReply(ctx, &r) != REDIS_OK || !r) {
      *why = ctx->errstr[0] ? ctx->errstr : "no reply";
      return std::nullopt;
    }
    // Owned before it is examined, so a refusal is freed on the early return.
    ReplyPtr reply(static_cast<redisReply*>(r));
    if (reply->type == REDIS_REPLY_ERROR && !keepRefusals) {
      *why = "refused " + cmds[i][0] + ": " + Field(reply.get());
      return std::nullopt;
    }
    out.push_back(std::move(reply));
  }
  return out;
}

}  // namespace

bool Pool::Connect() {
  std::string why;
  redisContext* c = redisConnectWithTimeout(host_.c_str(), port_, ToTimeval(config_.redisTimeoutSec));
  if (!c || c->err) {
    why = c ? c->errstr : "out of memory";
    if (c) redisFree(c);
  } else {
    // The timeout given to the connect covers only the connect. Without this one, a Redis that
    // stops answering would hold the pool thread, and with it Stop().
    redisSetTimeout(c, ToTimeval(config_.redisTimeoutSec));
    redisEnableKeepAlive(c);
    // A listening socket is not yet a working Redis: one round trip (with the password, if any) tells.
    std::vector<Args> hello;
    // AUTH goes first, as a Redis with a password refuses PING until then.
    if (!config_.password.empty()) hello.push_back({"AUTH", config_.password});
    hello.push_back({"PING"});
    if (Pipeline(c, hello, &why)) {
      ctx_ = c;
      return true;
    }
    redisFree(c);
  }
  ++stats_.redisErrors;
  // One warning per outage, however many retries follow; Run clears the flag once the server has
  // joined.
  if (!loggedDown_) {
    loggedDown_ = true;
    Log::Warning("rooms pool " + config_.name + ": Redis at " + config_.redis + " unreachable (" + why +
                 "); serving this server's rooms alone until it answers");
  }
  return false;
}

void Pool::Disconnect() {
  if (ctx_) redisFree(ctx_);
  ctx_ = nullptr;
}

// Sends only the difference from published_. If that holds A and B, and now A has changed, B is
// gone and C is new, then A and C are set and B is deleted. With full, the key is deleted and
// every room is written.
bool Pool::PublishRooms(bool full) {
  std::vector<PoolRoom> rooms;
  {
    std::lock_guard lk(mutex_);
    if (!roomsChanged_ && !full) return true;
    // Copied, not moved: a full rewrite after an outage needs the list again even if no new
    // Publish came.
    rooms = pending_;
    roomsChanged_ = false;
  }
  std::map<std::string, std::string> now;
  for (const PoolRoom& r : rooms) now[RoomField(r)] = EncodeRoom(r);
  const std::string roomsKey = Key("rooms", id_);
  Args set{"HSET", roomsKey}, del{"HDEL", roomsKey};
  for (const auto& [f, v] : now) {
    auto it = published_.find(f);
    if (full || it == published_.end() || it->second != v) {
      set.push_back(f);
      set.push_back(v);
    }
  }
  if (!full)
    for (const auto& [f, v] : published_)
      if (!now.count(f)) del.push_back(f);
  std::vector<Args> cmds;
  if (full) cmds.push_back({"DEL", roomsKey});
  // The command name and the key are the first two entries, so more than two means there is at
  // least one field to send.
  if (set.size() > 2) cmds.push_back(set);
  if (del.size() > 2) cmds.push_back(del);
  if (cmds.empty()) return true;
  ++version_;
  // The version follows the room changes in the pipeline. Were it first, another server could read
  // the old rooms, file them under the new version and not look again until the next change.
  cmds.push_back({"HSET", Key("server", id_), "version", std::to_string(version_), "rooms", std::to_string(now.size())});
  // HSET on a deleted or missing key creates it without an expiry, so one is set with every write.
  cmds.push_back({"PEXPIRE", roomsKey, std::to_string(int64_t(config_.ttlSec * 1000))});
  std::string why;
  if (!Pipeline(ctx_, cmds, &why)) {
    std::lock_guard lk(mutex_);
    roomsChanged_ = true;  // written again in full once Redis is back
    Log::Debug("rooms pool: publishing failed: " + why);
    why_ = why;
    return false;
  }
  // Only after Redis took everything; on failure the old map stays until a full write replaces it.
  published_ = std::move(now);
  return true;
}

bool Pool::Heartbeat() {
  uint32_t players, maxPeers;
  {
    std::lock_guard lk(mutex_);
    players = players_;
    maxPeers = maxPeers_;
  }
  const std::string ttl = std::to_string(int64_t(config_.ttlSec * 1000));
  const std::string serverKey = Key("server", id_);
  // Writes the whole registration, not just its expiry, so one that has lapsed is complete again
  // after one beat. SADD is repeated because another server may have removed this id while it was
  // lapsed.
  std::vector<Args> cmds{
      {"HSET", serverKey, "address", config_.publicAddress, "players", std::to_string(players), "max_peers",
       std::to_string(maxPeers), "rooms", std::to_string(published_.size()), "version", std::to_string(version_),
       "started", std::to_string(startedMs_)},
      {"PEXPIRE", serverKey, ttl},
      {"PEXPIRE", Key("rooms", id_), ttl},
      {"SADD", Key("servers"), id_}};
  std::string why;
  if (!Pipeline(ctx_, cmds, &why)) {
    Log::Debug("rooms pool: heartbeat failed: " + why);
    why_ = why;
    return false;
  }
  return true;
}

void Pool::SkipServer(const std::string& id, const std::string& why) {
  // Left out of the pool (its rooms unlisted, nobody sent there), and said so once.
  auto [at, fresh] = skipped_.try_emplace(id, why);
  // Read comes by several times a second, so the same reason is logged once; a different reason is
  // logged anew.
  if (!fresh && at->second == why) return;
  at->second = why;
  Log::Warning("rooms pool " + config_.name + ": server " + Printable(id) + " " + why + "; nobody is sent there");
}

// Lists the ids, fetches each registration with its remaining life, then fetches rooms only for
// servers whose version moved. Returns false when Redis failed; one server's bad data only leaves
// that server or that room out.
bool Pool::Read() {
  std::string& why = why_;
  auto members = Pipeline(ctx_, {{"SMEMBERS", Key("servers")}}, &why);
  if (!members) return false;
  std::vector<std::string> ids;
  const redisReply* m = (*members)[0].get();
  if (m->type == REDIS_REPLY_ARRAY)
    for (size_t i = 0; i < m->elements; ++i)
      if (std::string id = Field(m->element[i]); id != id_) ids.push_back(id);
  std::sort(ids.begin(), ids.end());
  bool changed = false;
  std::vector<std::string> live, stale;
  if (!ids.empty()) {
    std::vector<Args> cmds;
    // Two commands for each id, so the replies for ids[i] sit at 2 * i and 2 * i + 1.
    for (const auto& id : ids) {
      cmds.push_back({"HGETALL", Key("server", id)});
      cmds.push_back({"PTTL", Key("server", id)});
    }
    auto replies = Pipeline(ctx_, cmds, &why, true);
    if (!replies) return false;
    // A server that missed two heartbeats is taken for dead before its registration expires: fewer
    // clients are sent to a server that is not there.
    const long long ttlMs = (long long)(config_.ttlSec * 1000), missedMs = (long long)(2 * config_.heartbeatSec * 1000);
    std::vector<Args> roomReads, prune;
    for (size_t i = 0; i < ids.size(); ++i) {
      const redisReply* reg = (*replies)[2 * i].get();
      const redisReply* pttl = (*replies)[2 * i + 1].get();
      if (reg->type == REDIS_REPLY_ERROR) {
        SkipServer(ids[i], "cannot be read (" + Printable(Field(reg)) + ")");
        continue;
      }
      auto h = Hash(reg);
      if (h.empty() || h["address"].empty()) {
        // Its registration expired: it died (or lost Redis) and is no longer sent anyone.
        prune.push_back({"SREM", Key("servers"), ids[i]});
        continue;
      }
      // A registration without an expiry is none of ours (ours always expire): it could outlive its server.
      if (pttl->type != REDIS_REPLY_INTEGER || pttl->integer < 0 || ttlMs - pttl->integer > missedMs) continue;
      if (!SendableAddress(h["address"])) {
        // Nobody could reach it there.
        SkipServer(ids[i], "gives the address '" + Printable(h["address"]) + "', which is no HOST:PORT a client can reach");
        continue;
      }
      // Fit again, so a later fault is logged even if its reason is the same.
      skipped_.erase(ids[i]);
      Cached& c = others_[ids[i]];
      uint32_t players = ToU32(h["players"], 0), maxPeers = std::max<uint32_t>(1, ToU32(h["max_peers"], 1));
      // A server seen for the first time has an empty cached address and so always counts as
      // changed.
      if (c.address != h["address"] || c.players != players || c.maxPeers != maxPeers) changed = true;
      c.address = h["address"];
      c.players = players;
      c.maxPeers = maxPeers;
      live.push_back(ids[i]);
      // A registration without a version has its rooms read every time. The new version is stored
      // before those rooms arrive; that holds only because a failed Read makes Run clear others_.
      if (c.version != h["version"] || c.version.empty()) {
        c.version = h["version"];
        roomReads.push_back({"HGETALL", Key("rooms", ids[i])});
        stale.push_back(ids[i]);
      }
    }
    if (!prune.empty() && !Pipeline(ctx_, prune, &why)) return false;
    if (!roomReads.empty()) {
      auto rr = Pipeline(ctx_, roomReads, &why, true);
      if (!rr) return false;
      // stale and roomReads grew together, so reply i belongs to stale[i].
      for (size_t i = 0; i < stale.size(); ++i) {
        Cached& c = others_[stale[i]];
        c.rooms_.clear();
        if ((*rr)[i]->type == REDIS_REPLY_ERROR)
          Log::Warning("rooms pool " + config_.name + ": the rooms of server " + Printable(stale[i]) +
                       " cannot be read (" + Printable(Field((*rr)[i].get())) + "); none of them is listed");
        for (const auto& [field, bytes] : Hash((*rr)[i].get())) {
          PoolRoom r;
          // A record that does not decode is left out alone; the server's other rooms stay listed.
          if (DecodeRoom(bytes, r)) c.rooms_.push_back(std::move(r));
        }
        c.rooms = uint32_t(c.rooms_.size());
      }
      changed = true;
    }
  }
  // Forgets every server passed over above, whatever the reason. Should it return, its cached
  // version is empty and its rooms are read afresh.
  for (auto it = others_.begin(); it != others_.end();) {
    if (std::find(live.begin(), live.end(), it->first) == live.end()) {
      it = others_.erase(it);
      changed = true;
    } else {
      ++it;
    }
  }
  lastRead_ = net::MonotonicSeconds();
  // After a start or an outage the view is not up, so one is built even if no other server exists;
  // otherwise up would stay false for a server alone in its pool.
  if (!changed && View()->up) return true;

  auto v = std::make_shared<PoolView>();
  v->up = true;
  v->generation = ++generation_;
  for (const auto& [id, c] : others_) {
    uint32_t index = uint32_t(v->servers.size());
    v->servers.push_back(PoolServer{id, c.address, c.players, c.maxPeers, c.rooms});
    // A copy, since the index set here fits this view only and the cached room serves later ones.
    for (PoolRoom r : c.rooms_) {
      r.server = index;
      v->rooms.push_back(std::move(r));
    }
  }
  // Oldest first, as a server's own random join goes, so players gather instead of spreading out.
  std::vector<uint32_t> order(v->rooms.size());
  // Sorts positions instead of rooms, as the indexes below refer to places in v->rooms. Equal ages
  // keep the order of server ids.
  for (uint32_t i = 0; i < order.size(); ++i) order[i] = i;
  std::stable_sort(order.begin(), order.end(),
                   [&](uint32_t a, uint32_t b) { return v->rooms[a].createdMs < v->rooms[b].createdMs; });
  for (uint32_t i : order) {
    const PoolRoom& r = v->rooms[i];
    PoolView::AppIndex& app = v->apps[r.app];
    // Full and closed rooms are entered too, so their names count as taken. If two servers hold
    // the same name, the newer room is the one found.
    app.byName[r.name] = i;
    if (!r.open || r.players >= r.maxPlayers) continue;
    app.joinable.push_back(i);
    for (const auto& [k, val] : r.listed) app.byListed[indexKey_(k, val)].push_back(i);
  }
  // Taken before SetView, which moves v away. The added one is this server, which others_ never
  // holds.
  stats_.servers = uint32_t(v->servers.size() + 1);
  stats_.rooms = uint32_t(v->rooms.size());
  SetView(std::move(v));
  return true;
}

// Each pass connects if needed, writes, beats, reads and then sleeps. fresh marks a connection on
// which the full write has not yet succeeded.
void Pool::Run() {
  double nextConnect = 0, nextBeat = 0, nextRead = 0;
  bool fresh = false;
  auto down = [&](const std::string& why) {
    ++stats_.redisErrors;
    if (wasUp_) {
      ++stats_.outages;
      Log::Warning("rooms pool " + config_.name + ": lost Redis at " + config_.redis + " (" + why +
                   "); serving this server's rooms alone until it is back");
      // Keeps the retries in Connect from warning again about the same outage.
      loggedDown_ = true;
    }
    wasUp_ = false;
    stats_.up = false;
    stats_.servers = 0;
    stats_.rooms = 0;
    lastRead_ = 0;
    Disconnect();
    // Nothing read before the outage is trusted: random joins and lists fall back to this server's rooms.
    auto v = std::make_shared<PoolView>();
    v->generation = ++generation_;
    SetView(std::move(v));
    others_.clear();
  };
  for (;;) {
    {
      std::lock_guard lk(mutex_);
      if (stop_) break;
    }
    double now = net::MonotonicSeconds();
    if (!ctx_ && now >= nextConnect) {
      if (Connect()) {
        fresh = true;
      } else {
        nextConnect = now + config_.retrySec;
        if (wasUp_) down("cannot connect");
      }
    }
    if (ctx_) {
      std::string why;
      bool ok = true;
      if (fresh) {
        // Joining (or rejoining after an outage): everything we hold is written anew.
        ok = PublishRooms(true) && Heartbeat();
        if (ok) {
          fresh = false;
          nextBeat = now + config_.heartbeatSec;
          // Zero makes the read below run in this same pass.
          nextRead = 0;
          others_.clear();
          Log::Write("rooms pool " + config_.name + ": " + (everUp_ ? "Redis at " + config_.redis + " is back; rejoined" : "joined through Redis at " + config_.redis) +
                     " as " + id_ + " (clients are sent to " + config_.publicAddress + ")");
          // Set after the log line, which uses everUp_ to tell a first join from a return.
          wasUp_ = everUp_ = true;
          loggedDown_ = false;
          stats_.up = true;
        }
      } else {
        ok = PublishRooms(false);
        if (ok && now >= nextBeat) {
          ok = Heartbeat();
          nextBeat = now + config_.heartbeatSec;
        }
      }
      if (ok && now >= nextRead) {
        ok = Read();
        nextRead = now + config_.readIntervalSec;
      }
      if (!ok) {
        // Copied before down() or Disconnect() frees ctx_, where errstr lives, and before why_ is
        // cleared for the next failure.
        const std::string err = !why_.empty() ? why_ : ctx_ && ctx_->errstr[0] ? ctx_->errstr : "a command failed";
        why_.clear();
        if (wasUp_) {
          down(err);
        } else {
          ++stats_.redisErrors;
          Disconnect();
        }
        nextConnect = now + config_.retrySec;
      }
    }
    std::unique_lock lk(mutex_);
    // Wakes early for Stop or for changed rooms, otherwise after 50 ms, so a beat or read can be
    // that much late. The ctx_ test matters during an outage: roomsChanged_ then stays true, and
    // without the test this loop would spin without sleeping.
    wake_.wait_for(lk, std::chrono::milliseconds(50), [&] { return stop_ || (roomsChanged_ && ctx_ && !fresh); });
  }
  if (ctx_) {
    // Leaving: the others stop sending anyone here at their next read, not after the expiry.
    std::string why;
    // The result is ignored: if this fails, both keys run out by their expiry and the other
    // servers then remove the id from the set.
    Pipeline(ctx_, {{"DEL", Key("server", id_), Key("rooms", id_)}, {"SREM", Key("servers"), id_}}, &why);
  }
  Disconnect();
}

}  // namespace rooms
