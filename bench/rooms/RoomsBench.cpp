// kestrova-rooms-bench: a load generator for the room server. N rooms of C clients each stream an object at
// R Hz with remote calls mixed in; it reports forwarded packets per second and the latency the relay adds
// (p50, p99) and the relay's CPU, side by side with a bare ENet forwarder (receive, forward to the room's
// other peers, nothing else) run on the same machine in the same run. The defaults are a hundred team
// battles: 100 rooms of ten streaming at 20 Hz. Loopback only; bounded in time.
//
// With several servers of one pool (several --server, or --pool N to start a redis-server and N
// kestrova-rooms itself) it runs the same load on the first server alone and then spread over all of them,
// and measures what a random join costs through the pool (redirected to another server) against a local one.
//
//   kestrova-rooms-bench [--rooms N[,N...]] [--clients C] [--rate HZ] [--call-every K] [--seconds S]
//                        [--warmup S] [--threads T] [--server HOST:PORT]... [--pool N] [--joins J]
//                        [--no-baseline] [--library]
// Exits non-zero if any client failed (could not connect or join, or was disconnected).
#include <enet/enet.h>

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <unordered_map>
#include <vector>

#include "platform/Log.h"
#include "platform/net/Link.h"
#include "platform/net/RoomClient.h"
#include "rooms/Embedded.h"
#include "rooms/StatsClient.h"
#ifdef KESTROVA_BENCH_POOL
#include "rooms/PoolFixture.h"
#endif

namespace {

using net::MonotonicSeconds;

struct Options {
  std::vector<int> rooms{100};
  int clients = 10;
  double rate = 20;
  int callEvery = 10;  // one call per this many stream records
  double seconds = 5;
  double warmup = 1;
  int threads = 6;
  std::string server;  // empty: an embedded server in this process
  std::vector<std::string> servers;  // every --server; more than one: servers of one pool
  int pool = 0;                      // start a redis-server and this many kestrova-rooms of one pool
  int joins = 20;                    // random joins timed each way (pool mode)
  bool baseline = true;
  bool library = false;  // drive the real RoomClient instead of wire-level clients
  double settle = 30;    // against --server: seconds to wait at most for it to let an earlier run go
  enum class Metrics { Off, On, Both } metrics = Metrics::Off;  // the embedded server's metrics
  double scrapeHz = 1;   // scrapes of /metrics a second while they are on
  int repeat = 1;        // runs per room count
  double slice = 1;      // --metrics both: seconds of each slice, counting or not
};

// Shared between client threads: the measuring window and what was seen in it.
struct Window {
  // At 1e18 both bounds lie beyond any clock reading, so In() is false until Drive publishes the
  // real times. They are atomic because the main thread stores them while the client threads are
  // reading.
  std::atomic<double> start{1e18}, end{1e18};
  bool In(double sentAt) const { return sentAt >= start.load() && sentAt < end.load(); }
};

// Drive gives each thread its own tally, so counting needs no lock; the tallies are summed after
// the threads are joined.
struct ThreadTally {
  uint64_t sent = 0;       // stream records and calls sent in the window
  uint64_t received = 0;   // forwarded copies received whose send time was in the window
  std::vector<float> latencyUs;
};

struct Result {
  double forwardedPerSec = 0;
  double expectedPerSec = 0;
  double loss = 0;
  double p50Us = 0, p99Us = 0;
  int failed = 0;
  bool ran = false;
  double serverCpuSec = 0;  // embedded server: its threads' CPU in the measured window
  double measuredSec = 0;
  int scrapes = 0, badScrapes = 0;
};

// This value travels inside the packets as the send time. Sender and receiver live in one process
// and read the same steady clock, so the difference is the latency, with no clock offset to
// correct.
int64_t NowNs() {
  return std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now().time_since_epoch()).count();
}
double NsToSeconds(int64_t ns) { return double(ns) / 1e9; }
double NowSec() { return NsToSeconds(NowNs()); }

// One simulated player.
class LoadClient {
 public:
  virtual ~LoadClient() = default;
  virtual void Service(double now, const Window& w, ThreadTally& t) = 0;
  virtual bool ready() const = 0;
  virtual bool failed() const = 0;
  // Says goodbye; Leave services it until the server has let it go.
  virtual void Stop() = 0;
  virtual void Pump() = 0;
  virtual bool gone() const = 0;
  virtual int fd() const = 0;
  double nextService = 0;
};

// --- the real client against kestrova-rooms ---------------------------------------------------------------

class RoomsLoadClient : public LoadClient {
 public:
  RoomsLoadClient(const std::string& address, const std::string& room, bool creator, const Options& o)
      : room_(room), creator_(creator), opt_(o) {
    net::ClientOptions co;
    co.streamRateHz = o.rate;
    co.connectTimeoutSec = 10;
    c_ = std::make_unique<net::RoomClient>(co);
    auto& cb = c_->callbacks;
    cb.onConnected = [this] { Join(); };
    cb.onConnectFailed = [this](net::Cause) { failed_ = true; };
    cb.onDisconnected = [this](net::Cause) { failed_ = !stopping_; };
    cb.onJoinRoomFailed = [this](net::Cause c) {
      // The creator may not be there yet: try again shortly.
      if (c == net::Cause::RoomNotFound) retryAt_ = MonotonicSeconds() + 0.05;
      else failed_ = true;
    };
    cb.onCreateRoomFailed = [this](net::Cause) { failed_ = true; };
    cb.onJoinedRoom = [this] { token_ = c_->Instantiate("Bench/Runner", {0, 0, 0}); };
    c_->Connect(address, "bench", "bench");
  }
  void Join() {
    if (creator_) {
      net::RoomOptions ro;
      ro.onThisServer = true;  // each room where the bench put it
      ro.maxPlayers = uint8_t(opt_.clients);
      c_->CreateRoom(room_, ro);
    } else {
      c_->JoinRoom(room_);
    }
  }
  void Service(double now, const Window& w, ThreadTally& t) override {
    window_ = &w;
    tally_ = &t;
    if (!hooked_) Hook();
    if (retryAt_ > 0 && now >= retryAt_) {
      retryAt_ = 0;
      Join();
    }
    c_->Service();
  }
  bool ready() const override {
    return c_->inRoom() && int(c_->players().size()) == opt_.clients && int(c_->objects().size()) == opt_.clients &&
           c_->ObjectForToken(token_);
  }
  bool failed() const override { return failed_; }
  int fd() const override { return c_->pollHandle(); }
  void Stop() override {
    stopping_ = true;
    c_->Disconnect();
    c_->Service();
  }
  void Pump() override { c_->Service(); }
  bool gone() const override { return !c_->connected(); }

 private:
  // Installs the measuring callbacks once. The send time is the first value of every record and
  // call, which is where the receiving side looks for it.
  void Hook() {
    hooked_ = true;
    auto& cb = c_->callbacks;
    cb.onStreamWrite = [this](uint32_t, std::vector<net::Value>& out) {
      // Returning before ++ticks_ keeps the setup time out of the call rhythm.
      if (!ready()) return false;
      int64_t t = NowNs();
      out = {t, int16_t(1), int16_t(2), int16_t(3), int16_t(4), int16_t(5)};
      if (window_->In(NsToSeconds(t))) ++tally_->sent;
      // With callEvery at 10, the 10th, 20th and 30th records each bring a call along. The call
      // takes its own timestamp and counts as a separate send.
      if (++ticks_ % opt_.callEvery == 0) {
        auto id = c_->ObjectForToken(token_);
        int64_t tc = NowNs();
        c_->Call(*id, "NetProcItem", {tc, int16_t(7), int16_t(8)});
        if (window_->In(NsToSeconds(tc))) ++tally_->sent;
      }
      return true;
    };
    // Shared by streams and calls. A copy is counted by when it was sent, not by when it arrived,
    // so received covers the same packets as the sender's count even if a copy lands after the
    // window closes.
    auto seen = [this](const std::vector<net::Value>& v) {
      if (v.empty()) return;
      const int64_t* t = std::get_if<int64_t>(&v[0]);
      if (!t) return;
      int64_t now = NowNs();
      if (!window_->In(NsToSeconds(*t))) return;
      ++tally_->received;
      tally_->latencyUs.push_back(float(now - *t) / 1000.0f);
    };
    cb.onStream = [seen](uint16_t, uint32_t, const std::vector<net::Value>& v) { seen(v); };
    cb.onCall = [seen](uint16_t, uint32_t, const std::string&, const std::vector<net::Value>& v) { seen(v); };
  }

  std::unique_ptr<net::RoomClient> c_;
  std::string room_;
  bool creator_;
  const Options& opt_;
  uint32_t token_ = 0;
  bool failed_ = false, stopping_ = false, hooked_ = false;
  double retryAt_ = 0;
  uint64_t ticks_ = 0;
  const Window* window_ = nullptr;
  ThreadTally* tally_ = nullptr;
};

// --- wire-level clients ------------------------------------------------------------------------------------

// A light client that sends the very same bytes to either relay, so the two runs differ only in the relay:
// against kestrova-rooms it first says hello, joins its room and instantiates its object with the protocol,
// then sends pre-encoded stream records and calls with the send time patched in. The bare forwarder gets the
// same packets. (--library drives the real RoomClient instead.)
class WireLoadClient : public LoadClient {
 public:
  WireLoadClient(const ENetAddress& addr, bool rooms, const std::string& room, int roomIndex, bool creator,
                 const Options& o)
      : opt_(o), rooms_(rooms), room_(room), creator_(creator) {
    host_ = enet_host_create(nullptr, 1, net::kChannelCount, 0, 0);
    peer_ = enet_host_connect(host_, &addr, net::kChannelCount, uint32_t(roomIndex));
    phase_ = (std::rand() % 1000) / 1000.0;
    Prepare(0, 0);
  }
  ~WireLoadClient() override {
    if (peer_ && !gone()) enet_peer_disconnect_now(peer_, 0);
    if (host_) enet_host_destroy(host_);
  }
  void Service(double now, const Window& w, ThreadTally& t) override {
    ENetEvent ev;
    int r = enet_host_service(host_, &ev, 0);
    while (r > 0) {
      if (ev.type == ENET_EVENT_TYPE_CONNECT) OnConnect();
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT) failed_ = !stopping_;
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        OnPacket(ev.packet->data, ev.packet->dataLength, w, t);
        enet_packet_destroy(ev.packet);
      }
      r = enet_host_check_events(host_, &ev);
    }
    if (retry_ && now >= retryAt_) {
      retry_ = false;
      Join();
    }
    if (ready() && go_ && !started_) {
      // Each client keeps its own random phase from the start: a setup longer than one period would
      // otherwise line every sender up on the same instant and turn a steady load into bursts.
      started_ = true;
      next_ = now + phase_ / opt_.rate;
    }
    if (ready() && go_ && now >= next_) {
      double period = 1.0 / opt_.rate;
      next_ = now - next_ > period ? now + period : next_ + period;
      Send(stream_, net::kStreamChannel, 0, w, t);
      if (++ticks_ % opt_.callEvery == 0) Send(call_, net::kCallChannel, ENET_PACKET_FLAG_RELIABLE, w, t);
    }
    enet_host_flush(host_);
  }
  bool ready() const override { return rooms_ ? objects_ == opt_.clients && object_ != 0 : connected_; }
  bool failed() const override { return failed_; }
  int fd() const override { return int(host_->socket); }
  void Stop() override {
    stopping_ = true;
    enet_peer_disconnect(peer_, 0);
    enet_host_flush(host_);
  }
  void Pump() override {
    ENetEvent ev;
    int r = enet_host_service(host_, &ev, 0);
    while (r > 0) {
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT) gone_ = true;
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
      r = enet_host_check_events(host_, &ev);
    }
    if (r < 0) gone_ = true;
  }
  bool gone() const override { return gone_ || peer_->state == ENET_PEER_STATE_DISCONNECTED; }
  static std::atomic<bool> go_;

 private:
  // The stream record and the call as the room protocol spells them, send time first.
  void Prepare(uint16_t actor, uint32_t object) {
    stream_ = net::Encode(net::Stream{actor, object, {int64_t(0), int16_t(1), int16_t(2), int16_t(3), int16_t(4), int16_t(5)}});
    call_ = net::Encode(net::Call{actor, object, "NetProcItem", {int64_t(0), int16_t(7), int16_t(8)}});
  }
  static size_t TimeOffset(const uint8_t* d, size_t n) {
    // id, from, object, [call: name], count, tag: then the int64. A stream spells from and object in
    // LEB128 and its mixed record as the tagged form: type byte, count, tag.
    if (n < 8) return 0;
    if (d[0] == uint8_t(net::MsgId::StreamDelivered) || d[0] == uint8_t(net::MsgId::Stream)) {
      size_t at = 1;
      for (int field = 0; field < 2; ++field)
        while (at < n && (d[at++] & 0x80)) {
        }
      return at + 3;
    }
    size_t nameLen = d[7];  // names here are short: one length byte
    return 7 + 1 + nameLen + 2;
  }
  void OnConnect() {
    connected_ = true;
    if (!rooms_) return;
    SendControl(net::Encode(net::Hello{net::kProtocolVersion, "bench", "bench"}));
  }
  void SendControl(const std::vector<uint8_t>& b) {
    enet_peer_send(peer_, net::kControlChannel, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
  }
  void Join() {
    if (creator_) {
      net::CreateRoom m;
      m.name = room_;
      m.maxPlayers = uint8_t(opt_.clients);
      m.hops = 255;  // each room where the bench put it, never sent on by a pool
      SendControl(net::Encode(m));
    } else {
      SendControl(net::Encode(net::JoinRoom{room_, {}}));
    }
  }
  void OnPacket(const uint8_t* d, size_t n, const Window& w, ThreadTally& t) {
    if (n == 0) return;
    uint8_t id = d[0];
    bool data = rooms_ ? (id == uint8_t(net::MsgId::StreamDelivered) || id == uint8_t(net::MsgId::CallDelivered))
                       : (id == uint8_t(net::MsgId::Stream) || id == uint8_t(net::MsgId::Call));
    if (data) {
      size_t at = TimeOffset(d, n);
      if (at == 0 || at + 8 > n) return;
      int64_t sent;
      std::memcpy(&sent, d + at, 8);
      if (w.In(NsToSeconds(sent))) {
        ++t.received;
        t.latencyUs.push_back(float(NowNs() - sent) / 1000.0f);
      }
      return;
    }
    if (!rooms_) return;
    switch (net::MsgId(id)) {
      case net::MsgId::Welcome: Join(); break;
      case net::MsgId::Failed: {
        auto f = net::Decode<net::Failed>(d, n);
        if (f && net::Cause(f->cause) == net::Cause::RoomNotFound) {
          retry_ = true;  // the creator is not there yet
          retryAt_ = MonotonicSeconds() + 0.05;
        } else {
          failed_ = true;
        }
        break;
      }
      case net::MsgId::RoomJoined: {
        auto j = net::Decode<net::RoomJoined>(d, n, net::ReadLimits{1 << 16, 1 << 16});
        if (!j) break;
        actor_ = j->actor;
        objects_ += int(j->objects.size());
        net::Instantiate m;
        m.token = 1;
        m.object.templateName = "Bench/Runner";
        SendControl(net::Encode(m));
        break;
      }
      case net::MsgId::Instantiated: {
        auto m = net::Decode<net::Instantiated>(d, n, net::ReadLimits{1 << 16, 1 << 16});
        if (!m) break;
        ++objects_;
        if (m->token == 1 && m->object.owner == actor_) {
          object_ = m->object.id;
          Prepare(actor_, object_);
        }
        break;
      }
      default: break;
    }
  }
  void Send(std::vector<uint8_t>& bytes, uint8_t channel, uint32_t flags, const Window& w, ThreadTally& t) {
    int64_t now = NowNs();
    std::memcpy(bytes.data() + TimeOffset(bytes.data(), bytes.size()), &now, 8);
    enet_peer_send(peer_, channel, enet_packet_create(bytes.data(), bytes.size(), flags));
    if (w.In(NsToSeconds(now))) ++t.sent;
  }

  const Options& opt_;
  bool rooms_;
  std::string room_;
  bool creator_;
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  bool connected_ = false, failed_ = false, stopping_ = false, retry_ = false, started_ = false, gone_ = false;
  double phase_ = 0;  // of the send period, 0..1
  uint16_t actor_ = 0;
  uint32_t object_ = 0;
  int objects_ = 0;
  std::vector<uint8_t> stream_, call_;
  double next_ = 0, retryAt_ = 0;
  uint64_t ticks_ = 0;
};
std::atomic<bool> WireLoadClient::go_{false};

// Receive, forward to the other peers of the sender's room, nothing else.
class BareForwarder {
 public:
  bool Start(size_t peers) {
    ENetAddress a{};
    enet_address_set_host(&a, "127.0.0.1");
    a.port = 0;
    host_ = enet_host_create(&a, peers, 3, 0, 0);
    if (!host_) return false;
    enet_socket_get_address(host_->socket, &a);
    address_ = a;
    thread_ = std::thread([this] {
      pthread_setname_np(pthread_self(), "bare-forwarder");
      Run();
    });
    return true;
  }
  void Stop() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    if (host_) enet_host_destroy(host_);
    host_ = nullptr;
  }
  ~BareForwarder() { Stop(); }
  ENetAddress address() const { return address_; }
  // The forwarding thread's CPU seconds so far.
  double CpuSeconds() {
    clockid_t clock;
    timespec t{};
    if (!thread_.joinable() || pthread_getcpuclockid(thread_.native_handle(), &clock) != 0 ||
        clock_gettime(clock, &t) != 0)
      return 0;
    return double(t.tv_sec) + double(t.tv_nsec) / 1e9;
  }

 private:
  void Run() {
    ENetEvent ev;
    while (!stop_) {
      int r = enet_host_service(host_, &ev, 50);
      while (r > 0) {
        if (ev.type == ENET_EVENT_TYPE_CONNECT) {
          // The connect data is the sender's room index. It is kept in peer->data as well, because
          // later events of that peer no longer carry it.
          rooms_[ev.data].push_back(ev.peer);
          ev.peer->data = reinterpret_cast<void*>(uintptr_t(ev.data));
        } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
          auto& v = rooms_[uint32_t(reinterpret_cast<uintptr_t>(ev.peer->data))];
          // Takes the peer out of its room so that later packets are not forwarded to it.
          v.erase(std::remove(v.begin(), v.end(), ev.peer), v.end());
        } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          // All receivers share one packet, with no copying; ENet counts a reference for each peer
          // it is queued to.
          for (ENetPeer* p : rooms_[uint32_t(reinterpret_cast<uintptr_t>(ev.peer->data))])
            if (p != ev.peer) enet_peer_send(p, ev.channelID, ev.packet);
          // No references means nobody took the packet, as when the sender is alone in its room,
          // and then it must be freed here. Otherwise ENet frees it after the last send.
          if (ev.packet->referenceCount == 0) enet_packet_destroy(ev.packet);
        }
        r = enet_host_check_events(host_, &ev);
      }
      // Pushes the forwarded copies out at once, so the baseline does not carry an extra wait.
      enet_host_flush(host_);
    }
  }
  ENetHost* host_ = nullptr;
  ENetAddress address_{};
  std::thread thread_;
  std::atomic<bool> stop_{false};
  std::unordered_map<uint32_t, std::vector<ENetPeer*>> rooms_;
};

// --- the run ---------------------------------------------------------------------------------------------

double Percentile(std::vector<float>& v, double q) {
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, size_t(q * double(v.size())));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

// Every client says goodbye and waits for the server's answer, so the server is not left holding peers until
// their timeouts (an overloaded server loses many goodbyes: they are sent again). Bounded; whoever is left
// is dropped with a last unacknowledged goodbye.
void Leave(std::vector<std::unique_ptr<LoadClient>>& clients) {
  for (auto& c : clients) c->Stop();
  double until = MonotonicSeconds() + 3;
  for (;;) {
    size_t left = 0;
    for (auto& c : clients)
      if (!c->gone()) {
        c->Pump();
        left += c->gone() ? 0 : 1;
      }
    if (left == 0 || MonotonicSeconds() >= until) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
}

// serverCpu: read at the measured window's ends; during: runs through the window (until its end, given).
Result Drive(std::vector<std::unique_ptr<LoadClient>>& clients, const Options& o, int rooms,
             std::function<double()> serverCpu = {}, std::function<void(double)> during = {}) {
  Result res;
  Window window;
  std::atomic<int> phase{0};  // 0 setup, 1 running, 2 stop
  std::vector<ThreadTally> tallies(size_t(o.threads));
  std::vector<std::thread> threads;
  for (int t = 0; t < o.threads; ++t) {
    threads.emplace_back([&, t] {
      // Each thread waits on its clients' sockets and services a client when it has traffic or when its
      // next send may be due, so a pass costs one poll() rather than a receive call per client.
      std::vector<LoadClient*> mine;
      for (size_t i = size_t(t); i < clients.size(); i += size_t(o.threads)) mine.push_back(clients[i].get());
      std::vector<pollfd> fds(mine.size());
      double tick = std::min(0.005, 0.25 / o.rate);
      while (phase.load() < 2) {
        for (size_t i = 0; i < mine.size(); ++i) fds[i] = pollfd{mine[i]->fd(), POLLIN, 0};
        poll(fds.data(), fds.size(), 1);
        double now = MonotonicSeconds();
        for (size_t i = 0; i < mine.size(); ++i) {
          if (!(fds[i].revents & POLLIN) && now < mine[i]->nextService) continue;
          mine[i]->nextService = now + tick;
          mine[i]->Service(now, window, tallies[size_t(t)]);
        }
      }
    });
  }
  // Setup: everyone connected and in place, bounded.
  double deadline = MonotonicSeconds() + 30 + rooms * 0.05;
  auto count = [&](auto pred) {
    int n = 0;
    for (auto& c : clients) n += pred(*c) ? 1 : 0;
    return n;
  };
  while (MonotonicSeconds() < deadline) {
    if (count([](LoadClient& c) { return c.failed(); }) > 0) break;
    if (count([](LoadClient& c) { return c.ready(); }) == int(clients.size())) break;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  int ready = count([](LoadClient& c) { return c.ready(); });
  if (ready != int(clients.size())) {
    std::fprintf(stderr, "bench: only %d of %zu clients got ready\n", ready, clients.size());
  } else {
    WireLoadClient::go_ = true;
    double s = NowSec() + o.warmup;
    window.start = s;
    window.end = s + o.seconds;
    auto sleepUntil = [](double t) {
      for (double now = NowSec(); now < t; now = NowSec())
        std::this_thread::sleep_for(std::chrono::duration<double>(std::min(0.02, t - now)));
    };
    sleepUntil(s);
    double cpu0 = serverCpu ? serverCpu() : 0, t0 = NowSec();
    if (during) during(s + o.seconds);
    sleepUntil(s + o.seconds);
    if (serverCpu) {
      res.serverCpuSec = serverCpu() - cpu0;
      res.measuredSec = NowSec() - t0;
    }
    sleepUntil(s + o.seconds + 0.5);
    res.ran = true;
  }
  res.failed = count([](LoadClient& c) { return c.failed(); }) + int(clients.size()) - ready;
  phase = 2;
  for (auto& t : threads) t.join();
  WireLoadClient::go_ = false;
  Leave(clients);

  uint64_t sent = 0, received = 0;
  std::vector<float> all;
  for (auto& t : tallies) {
    sent += t.sent;
    received += t.received;
    all.insert(all.end(), t.latencyUs.begin(), t.latencyUs.end());
  }
  double expected = double(sent) * (o.clients - 1);
  res.forwardedPerSec = double(received) / o.seconds;
  res.expectedPerSec = expected / o.seconds;
  res.loss = expected > 0 ? 1.0 - double(received) / expected : 0;
  res.p50Us = Percentile(all, 0.50);
  res.p99Us = Percentile(all, 0.99);
  return res;
}

// Room names of this process: a server may still hold the rooms of an earlier run (whose goodbyes it lost)
// under names that a counter alone would give again.
std::string RunTag() {
  static const std::string tag = [] {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%x-%llx", unsigned(getpid()), (unsigned long long)(NowNs() & 0xffffffffffULL));
    return std::string(buf);
  }();
  return tag;
}

// Room r on server r mod the number of servers, all its players on that server.
Result RunRooms(const Options& o, int rooms, const std::vector<std::string>& addresses,
                std::function<double()> serverCpu = {}, std::function<void(double)> during = {}) {
  std::vector<std::unique_ptr<LoadClient>> clients;
  static int run = 0;
  ++run;
  // Creators first, so the others rarely have to wait for their room.
  for (int k = 0; k < o.clients; ++k) {
    for (int r = 0; r < rooms; ++r) {
      const std::string& address = addresses[size_t(r) % addresses.size()];
      auto addr = net::ParseAddress(address);
      std::string name = "bench-" + RunTag() + "-" + std::to_string(run) + "-" + std::to_string(r);
      if (o.library)
        clients.push_back(std::make_unique<RoomsLoadClient>(address, name, k == 0, o));
      else
        clients.push_back(std::make_unique<WireLoadClient>(*addr, true, name, r, k == 0, o));
    }
  }
  return Drive(clients, o, rooms, std::move(serverCpu), std::move(during));
}

// --- random join through the pool ----------------------------------------------------------------------------

struct JoinCost {
  std::vector<float> localMs, poolMs;
  int failed = 0;
};

// Services clients until done() holds; false on timeout.
bool Until(const std::vector<net::RoomClient*>& cs, const std::function<bool()>& done, double seconds = 10) {
  double until = MonotonicSeconds() + seconds;
  while (!done()) {
    if (MonotonicSeconds() > until) return false;
    for (auto* c : cs) c->Service();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// One timed random join from a player in the lobby of `from` into a room of its own kind held on `at`:
// local when both are the same server, through the pool (a redirect) otherwise. Milliseconds, or -1.
double TimeOneJoin(const std::string& from, const std::string& at, int tag) {
  net::RoomClient holder, joiner;
  bool failed = false;
  for (auto* c : {&holder, &joiner}) {
    c->callbacks.onConnectFailed = [&](net::Cause) { failed = true; };
    c->callbacks.onDisconnected = [&](net::Cause) { failed = true; };
    c->callbacks.onCreateRoomFailed = [&](net::Cause) { failed = true; };
    c->callbacks.onJoinRandomFailed = [&](net::Cause) { failed = true; };
  }
  const net::Properties want{{"BenchJoin", int32_t(tag)}};
  holder.Connect(at, "bench-join-" + RunTag(), "holder");
  joiner.Connect(from, "bench-join-" + RunTag(), "joiner");
  if (!Until({&holder, &joiner}, [&] { return failed || (holder.connected() && joiner.connected()); })) return -1;
  net::RoomOptions ro;
  ro.onThisServer = true;
  ro.maxPlayers = 2;
  ro.props = want;
  ro.lobbyKeys = {"BenchJoin"};
  holder.CreateRoom({}, ro);
  joiner.JoinLobby();
  // Timed from a player waiting in the lobby that already lists the room (the pool has heard of it).
  auto listed = [&] {
    for (const auto& r : joiner.roomList())
      if (r.listed == want) return true;
    return false;
  };
  if (!Until({&holder, &joiner}, [&] { return failed || (holder.inRoom() && joiner.inLobby() && listed()); })) return -1;
  if (failed) return -1;
  double t0 = MonotonicSeconds();
  joiner.JoinRandomRoom(want);
  if (!Until({&holder, &joiner}, [&] { return failed || joiner.inRoom(); })) return -1;
  double ms = (MonotonicSeconds() - t0) * 1000;
  if (failed || joiner.serverAddress() != at) return -1;
  for (auto* c : {&holder, &joiner}) c->Disconnect();
  Until({&holder, &joiner}, [&] { return !holder.connected() && !joiner.connected(); }, 2);
  return ms;
}

JoinCost MeasureJoins(const Options& o, const std::vector<std::string>& servers) {
  JoinCost jc;
  for (int i = 0; i < o.joins; ++i) {
    double local = TimeOneJoin(servers[1], servers[1], 2 * i);
    double pool = TimeOneJoin(servers[1], servers[0], 2 * i + 1);
    if (local < 0 || pool < 0) ++jc.failed;
    if (local >= 0) jc.localMs.push_back(float(local));
    if (pool >= 0) jc.poolMs.push_back(float(pool));
  }
  return jc;
}

Result RunBare(const Options& o, int rooms) {
  BareForwarder fwd;
  if (!fwd.Start(size_t(rooms * o.clients))) {
    Result r;
    r.failed = 1;
    return r;
  }
  std::vector<std::unique_ptr<LoadClient>> clients;
  for (int r = 0; r < rooms; ++r)
    for (int k = 0; k < o.clients; ++k) clients.push_back(std::make_unique<WireLoadClient>(fwd.address(), false, "", r, false, o));
  Result res = Drive(clients, o, rooms, [&fwd] { return fwd.CpuSeconds(); });
  fwd.Stop();
  return res;
}

void Print(const std::string& what, const Result& r) {
  std::printf("  %-12s forwarded/s %10.0f (expected %10.0f, loss %6.3f%%)  latency p50 %8.1f us  p99 %8.1f us%s\n",
              what.c_str(), r.forwardedPerSec, r.expectedPerSec, r.loss * 100, r.p50Us, r.p99Us,
              r.failed ? "  CLIENTS FAILED" : "");
}

// atoi stops at the comma, and anything below 1 or not a number becomes 1, so "10,,50" gives 10,
// 1, 50. An empty string gives an empty list and no runs.
std::vector<int> ParseList(const char* s) {
  std::vector<int> v;
  for (const char* p = s; *p;) {
    v.push_back(std::max(1, std::atoi(p)));
    while (*p && *p != ',') ++p;
    if (*p == ',') ++p;
  }
  return v;
}

// One GET of http://127.0.0.1:port/metrics; the status, 0 when there was no answer.
int Scrape(uint16_t port, size_t* bytes) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  if (fd < 0) return 0;
  timeval tv{2, 0};
  setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(port);
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  std::string in;
  if (connect(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0) {
    const char req[] = "GET /metrics HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
    if (send(fd, req, sizeof req - 1, MSG_NOSIGNAL) == ssize_t(sizeof req - 1)) {
      char buf[16384];
      for (ssize_t n; (n = recv(fd, buf, sizeof buf, 0)) > 0;) in.append(buf, size_t(n));
    }
  }
  close(fd);
  *bytes = in.size();
  return in.rfind("HTTP/1.1 ", 0) == 0 ? std::atoi(in.c_str() + 9) : 0;
}

// The load against a room server made for the run in this process, its metrics off or on (and scraped).
// A slice of the measured window with the server's metrics counting (and scraped) or paused.
struct Slice {
  bool on = false;
  double cpu = 0;        // the server's CPU seconds in it
  uint64_t packets = 0;  // packets it received and queued in it
};

Result RunEmbedded(const Options& o, int rooms, bool metrics, std::vector<Slice>* slices = nullptr) {
  int players = rooms * o.clients;
  rooms::EmbeddedServer server;
  rooms::ServerConfig cfg = rooms::ServerConfig::FromSettings();
  cfg.address = "127.0.0.1";
  cfg.port = 0;
  cfg.statusIntervalSec = 0;
  cfg.limits.maxPeers = size_t(std::min(4095, players + 16));
  cfg.limits.peersPerAddress = 4095;  // every load client comes from 127.0.0.1
  cfg.limits.connectsPerSec = 1e6;    // and they all connect at once
  cfg.limits.maxPlayersPerRoom = uint8_t(o.clients);
  cfg.metrics.enabled = metrics;
  cfg.metrics.address = "127.0.0.1";
  cfg.metrics.port = 0;
  std::string error;
  Result r;
  if (!server.Start(cfg, &error)) {
    std::fprintf(stderr, "bench: %s\n", error.c_str());
    r.failed = 1;
    return r;
  }
  std::atomic<bool> stop{false}, counting{true};
  std::atomic<int> scrapes{0}, bad{0};
  std::thread scraper;
  if (metrics)
    scraper = std::thread([&] {
      const uint16_t port = server.metricsPort();
      double next = MonotonicSeconds();
      while (!stop) {
        if (MonotonicSeconds() >= next && counting) {
          next += 1.0 / o.scrapeHz;
          size_t bytes = 0;
          (Scrape(port, &bytes) == 200 && bytes > 0 ? scrapes : bad) += 1;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
      }
    });
  // Slices of a second, counting in every other one, so the machine's changing load falls on both kinds.
  auto slicing = [&](double end) {
    const rooms::ServerStats& st = *server.stats();
    auto packets = [&st] { return st.packetsIn.load() + st.packetsOut.load(); };
    bool on = false;
    for (double t = NowSec(); t + 0.5 < end;) {
      counting = on;
      server.SetMetricsCounting(on);
      double cpu = server.CpuSeconds();
      uint64_t n = packets();
      double until = std::min(end, t + o.slice);
      while (NowSec() < until) std::this_thread::sleep_for(std::chrono::milliseconds(2));
      slices->push_back(Slice{on, server.CpuSeconds() - cpu, packets() - n});
      t = until;
      on = !on;
    }
    counting = true;
    server.SetMetricsCounting(true);
  };
  r = RunRooms(o, rooms, {server.address()}, [&server] { return server.CpuSeconds(); },
               slices ? std::function<void(double)>(slicing) : nullptr);
  stop = true;
  if (scraper.joinable()) scraper.join();
  r.scrapes = scrapes;
  r.badScrapes = bad;
  server.Stop();
  return r;
}

void PrintCpu(const Result& r, int rooms) {
  double forwarded = r.forwardedPerSec * r.measuredSec;
  // Also as a share of one core per hundred rooms: a hundred team battles of ten at the defaults.
  const double core = r.measuredSec > 0 ? r.serverCpuSec / r.measuredSec : 0;
  std::printf("  %-12s relay CPU %.3f s in the measured window (%.1f %% of a core, %.1f %% per 100 rooms), %.3f us "
              "per forwarded packet",
              "", r.serverCpuSec, core * 100, core * 100 * 100 / std::max(1, rooms),
              forwarded > 0 ? 1e6 * r.serverCpuSec / forwarded : 0);
  if (r.scrapes || r.badScrapes) std::printf(", %d scrapes (%d failed)", r.scrapes, r.badScrapes);
  std::printf("\n");
}

// A server that just carried an overloaded run may still hold that run's players (their goodbyes were
// lost, and it waits out their timeouts, up to 8 s) and still be reading what its socket queued. Waits until
// it holds no one but our question (or the same players for longer than any timeout: real ones) and its
// socket has stopped dropping, at most maxSec.
void Settle(const std::string& server, double maxSec) {
  const double start = MonotonicSeconds();
  double peersSince = start;
  uint64_t lastPeers = UINT64_MAX, lastDrops = UINT64_MAX;
  bool told = false;
  for (;;) {
    rooms::StatsAnswer a = rooms::AskStats(server, 2);
    double now = MonotonicSeconds();
    if (a.line.empty()) {
      std::printf("  (cannot ask the server how it is: %s)\n", a.error.c_str());
      return;
    }
    uint64_t peers = rooms::StatusField(a.line, "peers").value_or(0);
    uint64_t drops = rooms::StatusField(a.line, "socket_drops").value_or(0);
    if (peers != lastPeers) peersSince = now;
    bool quietSocket = drops == lastDrops;
    bool settled = (peers <= 1 || now - peersSince >= 9) && quietSocket;
    lastPeers = peers;
    lastDrops = drops;
    if (settled) {
      if (told) std::printf("  server settled after %.1f s: %s\n", now - start, a.line.c_str());
      return;
    }
    if (now - start >= maxSec) {
      std::printf("  server not settled after %.0f s, running anyway: %s\n", maxSec, a.line.c_str());
      return;
    }
    if (!told && lastDrops != UINT64_MAX && (peers > 1)) {
      std::printf("  waiting for the server to settle (%llu peers, %llu datagrams dropped at its socket so far)\n",
                  (unsigned long long)peers, (unsigned long long)drops);
      std::fflush(stdout);
      told = true;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(500));
  }
}

int Usage(FILE* to, int rc) {
  std::fprintf(to,
               "usage: kestrova-rooms-bench [--rooms N[,N...]] [--clients C] [--rate HZ] [--call-every K]\n"
               "                            [--seconds S] [--warmup S] [--threads T] [--server HOST:PORT]...\n"
               "                            [--pool N] [--joins J] [--no-baseline] [--library] [--settle S]\n"
               "                            [--metrics off|on|both] [--scrape HZ] [--repeat N] [--slice S]\n"
               "  --server      a running server on loopback instead of one made here; first waits up to\n"
               "                --settle seconds (30) for it to let go of an earlier run's players; several: servers\n"
               "                of one pool, the load on the first alone, then spread, and random joins timed\n"
               "  --pool N      start a redis-server and N kestrova-rooms of one pool, and run as with N --server\n"
               "  --joins J     random joins timed each way, local and through the pool (20)\n"
               "  --metrics     the made server's metrics: off (default), on (scraped --scrape times a second,\n"
               "                1), or both: on, but counting (and scraped) only in every other slice of\n"
               "                --slice seconds (1) of the measured window, and the server's CPU per packet\n"
               "                in the two kinds of slice compared; --repeat runs\n");
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    auto need = [&] {
      if (!v) {
        std::fprintf(stderr, "bench: %s needs a value\n", a.c_str());
        std::exit(2);
      }
      ++i;
      return v;
    };
    if (a == "--rooms") o.rooms = ParseList(need());
    else if (a == "--clients") o.clients = std::clamp(std::atoi(need()), 2, 32);
    else if (a == "--rate") o.rate = std::clamp(std::atof(need()), 1.0, 120.0);
    else if (a == "--call-every") o.callEvery = std::max(1, std::atoi(need()));
    else if (a == "--seconds") o.seconds = std::clamp(std::atof(need()), 0.5, 120.0);
    else if (a == "--warmup") o.warmup = std::clamp(std::atof(need()), 0.0, 30.0);
    else if (a == "--threads") o.threads = std::clamp(std::atoi(need()), 1, 64);
    else if (a == "--server") o.servers.push_back(need());
    else if (a == "--pool") o.pool = std::clamp(std::atoi(need()), 2, 16);
    else if (a == "--joins") o.joins = std::clamp(std::atoi(need()), 1, 10000);
    else if (a == "--no-baseline") o.baseline = false;
    else if (a == "--library") o.library = true;
    else if (a == "--settle") o.settle = std::clamp(std::atof(need()), 0.0, 300.0);
    else if (a == "--scrape") o.scrapeHz = std::clamp(std::atof(need()), 0.1, 100.0);
    else if (a == "--repeat") o.repeat = std::clamp(std::atoi(need()), 1, 20);
    else if (a == "--slice") o.slice = std::clamp(std::atof(need()), 0.1, 10.0);
    else if (a == "--metrics") {
      std::string m = need();
      if (m == "off") o.metrics = Options::Metrics::Off;
      else if (m == "on") o.metrics = Options::Metrics::On;
      else if (m == "both") o.metrics = Options::Metrics::Both;
      else return Usage(stderr, 2);
    } else if (a == "--help" || a == "-h") {
      return Usage(stdout, 0);
    } else {
      return Usage(stderr, 2);
    }
  }
  if (!o.servers.empty()) o.server = o.servers.front();
  if ((!o.server.empty() || o.pool) && o.metrics != Options::Metrics::Off) {
    std::fprintf(stderr, "bench: --metrics is for the server the bench makes, not with --server\n");
    return 2;
  }
  for (const auto& server : o.servers) {
    auto addr = net::ParseAddress(server);
    if (!addr || (addr->host & 0xff) != 127) {
      std::fprintf(stderr, "bench: --server must be a loopback address (127.x.x.x:port)\n");
      return 2;
    }
  }
  Log::SetEcho(false);
  net::EnsureEnet();
#ifdef KESTROVA_BENCH_POOL
  // A pool of our own: a redis-server and N kestrova-rooms processes on loopback, gone with the run.
  std::unique_ptr<rooms_test::RedisProcess> redis;
  std::vector<std::unique_ptr<rooms_test::ServerProcess>> spawned;
  if (o.pool > 0) {
    if (!o.servers.empty()) {
      std::fprintf(stderr, "bench: --pool starts its own servers; give it no --server\n");
      return 2;
    }
    redis = std::make_unique<rooms_test::RedisProcess>();
    const int peers = std::min(4095, o.clients * (*std::max_element(o.rooms.begin(), o.rooms.end())) + 64);
    std::vector<rooms_test::ServerProcess*> all;
    for (int i = 0; i < o.pool; ++i) {
      spawned.push_back(std::make_unique<rooms_test::ServerProcess>(rooms_test::PoolArgs(
          *redis, "bench",
          {"--set", "rooms.max_peers=" + std::to_string(peers), "--set", "rooms.peers_per_address=4095", "--set",
           "rooms.connect_rate=100000", "--set", "rooms.max_players=" + std::to_string(o.clients)})));
      o.servers.push_back(spawned.back()->address());
      all.push_back(spawned.back().get());
    }
    o.server = o.servers.front();
    if (!rooms_test::WaitForPool(all, o.pool)) {
      std::fprintf(stderr, "bench: the pool did not form\n");
      return 1;
    }
  }
#else
  if (o.pool > 0) {
    std::fprintf(stderr, "bench: this build cannot start a pool; give it --server for each\n");
    return 2;
  }
#endif
  int failures = 0;
  for (int rooms : o.rooms) {
    int players = rooms * o.clients;
    std::printf("%d rooms x %d clients x %.0f Hz (%d players), a call every %d records, %.1f s measured\n", rooms,
                o.clients, o.rate, players, o.callEvery, o.seconds);
    std::fflush(stdout);
    Result bare;
    if (o.baseline) {
      bare = RunBare(o, rooms);
      Print("bare ENet", bare);
      if (bare.ran) PrintCpu(bare, rooms);
      std::fflush(stdout);
    }
    Result rr;
    if (o.servers.size() > 1) {
      // The same load on one server of the pool, then spread over all of them.
      for (const auto& server : o.servers) Settle(server, o.settle);
      rr = RunRooms(o, rooms, {o.servers[0]});
      Print("1 server", rr);
      std::fflush(stdout);
      for (const auto& server : o.servers) Settle(server, o.settle);
      Result spread = RunRooms(o, rooms, o.servers);
      Print(std::to_string(o.servers.size()) + " servers", spread);
      if (rr.ran && spread.ran)
        std::printf("  pool         forwarded %.3f x one server; p99 %+.1f us against one server\n",
                    rr.forwardedPerSec > 0 ? spread.forwardedPerSec / rr.forwardedPerSec : 0, spread.p99Us - rr.p99Us);
      failures += spread.failed + (spread.ran ? 0 : 1);
    } else if (o.server.empty() && o.metrics == Options::Metrics::Both) {
      // One run, its measured window cut into slices with the server's metrics counting and scraped in every
      // other one: the cost is the server's CPU per packet (received and sent) in the counting slices over
      // that in the others.
      auto median = [](std::vector<double> v) {
        std::sort(v.begin(), v.end());
        return v.empty() ? 0 : v.size() % 2 ? v[v.size() / 2] : (v[v.size() / 2 - 1] + v[v.size() / 2]) / 2;
      };
      for (int k = 0; k < o.repeat; ++k) {
        std::vector<Slice> slices;
        Result r = RunEmbedded(o, rooms, true, &slices);
        Print("rooms", r);
        PrintCpu(r, rooms);
        failures += r.failed + (r.ran ? 0 : 1) + r.badScrapes;
        std::vector<double> off, on;
        double cpuOff = 0, cpuOn = 0, nOff = 0, nOn = 0;
        for (const Slice& x : slices) {
          if (x.packets == 0) continue;
          (x.on ? on : off).push_back(x.cpu / double(x.packets));
          (x.on ? cpuOn : cpuOff) += x.cpu;
          (x.on ? nOn : nOff) += double(x.packets);
        }
        if (!off.empty() && !on.empty() && nOff > 0 && nOn > 0) {
          double a = median(off), b = median(on), sa = cpuOff / nOff, sb = cpuOn / nOn;
          std::printf("  metrics cost  server CPU per packet, %zu slices of %.1f s each way: counting off %.4f us, "
                      "on %.4f us (medians): %+.2f %%; over all slices %.4f against %.4f us: %+.2f %% "
                      "(scraped %.1f times a second while on)\n",
                      off.size(), o.slice, a * 1e6, b * 1e6, (b / a - 1) * 100, sa * 1e6, sb * 1e6,
                      (sb / sa - 1) * 100, o.scrapeHz);
        }
        std::fflush(stdout);
        rr = r;
      }
    } else if (o.server.empty()) {
      rr = RunEmbedded(o, rooms, o.metrics == Options::Metrics::On);
      failures += rr.badScrapes;
    } else {
      Settle(o.server, o.settle);
      rr = RunRooms(o, rooms, {o.server});
    }
    if (o.servers.size() <= 1) Print("rooms", rr);
    // An outside server's CPU is not this process's to read.
    const bool cpu = rr.ran && o.server.empty();
    if (cpu && o.metrics != Options::Metrics::Both) PrintCpu(rr, rooms);
    if (o.baseline && bare.ran && rr.ran) {
      // CPU per forwarded packet, so that packets an overloaded machine lost do not count as saved work.
      const auto perPacket = [](const Result& r) {
        const double n = r.forwardedPerSec * r.measuredSec;
        return n > 0 ? r.serverCpuSec / n : 0;
      };
      std::printf("  ratio        forwarded %.3f x bare; added p99 %+.1f us over bare (p50 %+.1f us)",
                  bare.forwardedPerSec > 0 ? rr.forwardedPerSec / bare.forwardedPerSec : 0, rr.p99Us - bare.p99Us,
                  rr.p50Us - bare.p50Us);
      if (cpu && perPacket(bare) > 0) std::printf("; relay CPU per forwarded packet %.2f x bare", perPacket(rr) / perPacket(bare));
      std::printf("\n");
    }
    std::fflush(stdout);
    failures += rr.failed + (o.baseline ? bare.failed : 0);
    if (!rr.ran) ++failures;
  }
  if (o.servers.size() > 1) {
    JoinCost jc = MeasureJoins(o, o.servers);
    std::printf("random join, %d each way, from a player in the lobby of %s\n", o.joins, o.servers[1].c_str());
    auto show = [](const char* what, std::vector<float>& v) {
      double sum = 0;
      for (float x : v) sum += x;
      std::printf("  %-22s mean %7.2f ms  p50 %7.2f ms  p99 %7.2f ms  (%zu joins)\n", what,
                  v.empty() ? 0 : sum / double(v.size()), Percentile(v, 0.5), Percentile(v, 0.99), v.size());
    };
    show("local room", jc.localMs);
    show("through the pool", jc.poolMs);
    failures += jc.failed;
  }
  if (failures) std::printf("FAILED: %d client(s) failed\n", failures);
  return failures ? 1 : 0;
}
