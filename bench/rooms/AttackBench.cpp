// kestrova-rooms-attack: the cheap attacks an outsider can make on the room server, each against a real
// kestrova-rooms process on 127.0.0.1 (any free port), with the server's memory and a bystander's ping
// round trip measured throughout. Attackers come from other loopback addresses (127.1.x.x and up), as they
// would from other hosts; the bystander and the real players come from 127.0.0.1.
//
//   kestrova-rooms-attack [--scenario lobby|silent|storm|big|all] [--scale F] [--seconds S]
//                         [--max-rss-mb M] [--max-p99-ms P] [--server-bin PATH] [--storm-rate PPS]
//                         [--set rooms.KEY=VALUE]...   (passed to every server, after the scenario's own)
//
//   lobby   500 attacker rooms listing 16 large keys, then 800 lobby joins from one peer that stopped
//           acknowledging
//   silent  4,095 connections that never say hello (reconnecting when dropped) while real players join
//   storm   4,000 rooms, 50 peers random-joining and leaving at the allowed rate
//   big     32 peers each sending one 31 MiB packet
//
// --scale multiplies the attacker counts (the suite runs a tenth). Exits non-zero if any scenario misses
// its goal: the server's peak memory under --max-rss-mb (200), the bystander's p99 under --max-p99-ms (20),
// nobody within the rules disconnected, every real player in a room.
#include <enet/enet.h>
#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <sstream>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/Log.h"
#include "platform/net/Link.h"
#include "platform/net/Protocol.h"
#include "platform/net/RoomClient.h"
#include "support/ChildProcess.h"

namespace {

using net::MonotonicSeconds;

struct Options {
  std::string scenario = "all";
  double scale = 1;
  double seconds = 5;
  double maxRssMb = 200;
  double maxP99Ms = 20;
  std::string serverBin = KESTROVA_ROOMS_BIN;
  std::string self;  // this program, for the bystander's process
  double stormRate = 380;  // packets a second per joiner, under the default rooms.rate of 400
  std::vector<std::string> sets;  // --set rooms.KEY=VALUE for every server
};

size_t Scaled(const Options& o, size_t n, size_t least = 1) { return std::max(least, size_t(double(n) * o.scale)); }

// --- the server ------------------------------------------------------------------------------------------

class ServerUnderTest {
 public:
  ServerUnderTest(const Options& o, std::vector<std::string> extra) : bin_(o.serverBin) {
    std::vector<std::string> argv{bin_, "--address", "127.0.0.1", "--port", "0", "--status-interval", "0"};
    argv.insert(argv.end(), extra.begin(), extra.end());
    for (const auto& kv : o.sets) argv.insert(argv.end(), {"--set", kv});
    child_ = std::make_unique<testing_support::ChildProcess>(
        argv, std::map<std::string, std::string>{{"KESTROVA_CONFIG", "/nonexistent"}});
    auto line = child_->WaitFor("listening on 127.0.0.1:");
    if (!line) throw std::runtime_error("kestrova-rooms did not start: " + child_->output());
    port_ = uint16_t(std::stoi(line->substr(line->find("127.0.0.1:") + 10)));
  }
  uint16_t port() const { return port_; }
  bool running() { return child_->running(); }
  // Resident and peak resident memory, in MB, from /proc.
  double RssMb() const { return Field("VmRSS:"); }
  double PeakMb() const { return Field("VmHWM:"); }
  std::string Stats() {
    testing_support::ChildProcess s({bin_, "stats", "--server", "127.0.0.1:" + std::to_string(port_)});
    auto line = s.ReadLine(std::chrono::seconds(5));
    s.Wait();
    return line.value_or("(no answer)");
  }

  // Datagrams the kernel dropped at the server's socket for want of buffer (from /proc/net/udp).
  long SocketDrops() const {
    std::ifstream in("/proc/net/udp");
    std::string line;
    char port[8];
    std::snprintf(port, sizeof port, ":%04X", unsigned(port_));
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string slot, local, field;
      f >> slot >> local;
      if (local.size() < 5 || local.substr(local.size() - 5) != port) continue;
      for (int i = 0; i < 10 && f >> field;) ++i;
      long drops = 0;
      f >> drops;
      return drops;
    }
    return -1;
  }
  // Seconds the server was ready to run but waited for a CPU (from /proc/PID/schedstat): on a shared
  // machine, the part of its latency that is not its own.
  double RunQueueSeconds() const {
    std::ifstream in("/proc/" + std::to_string(child_->pid()) + "/schedstat");
    double running = 0, waiting = 0;
    in >> running >> waiting;
    return waiting / 1e9;
  }
  // CPU seconds the server has used (user and system).
  double CpuSeconds() const {
    std::ifstream in("/proc/" + std::to_string(child_->pid()) + "/stat");
    std::string all((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    size_t at = all.rfind(')');
    if (at == std::string::npos) return 0;
    std::istringstream rest(all.substr(at + 2));
    std::string f;
    double utime = 0, stime = 0;
    for (int i = 3; i <= 15 && rest >> f; ++i) {
      if (i == 14) utime = std::atof(f.c_str());
      if (i == 15) stime = std::atof(f.c_str());
    }
    return (utime + stime) / double(sysconf(_SC_CLK_TCK));
  }

 private:
  double Field(const std::string& key) const {
    std::ifstream in("/proc/" + std::to_string(child_->pid()) + "/status");
    std::string k;
    while (in >> k) {
      if (k == key) {
        double kb = 0;
        in >> kb;
        return kb / 1024;
      }
      in.ignore(1 << 12, '\n');
    }
    return 0;
  }
  std::string bin_;
  std::unique_ptr<testing_support::ChildProcess> child_;
  uint16_t port_ = 0;
};

long StatValue(const std::string& stats, const std::string& key) {
  size_t at = stats.find(" " + key + "=");
  if (at == std::string::npos) at = stats.find("(" + key + "=");
  return at == std::string::npos ? -1 : std::stol(stats.substr(at + key.size() + 2));
}

double Percentile(std::vector<double> v, double q) {
  if (v.empty()) return 0;
  size_t k = std::min(v.size() - 1, size_t(q * double(v.size())));
  std::nth_element(v.begin(), v.begin() + long(k), v.end());
  return v[k];
}

// --- a bystander: an honest player pinging 100 times a second, in a process of its own ---------------------
//
// Its own process, so a stall of the attackers' process (it sends and receives hundreds of thousands of
// datagrams) is not taken for the server's. It is this program run with --bystander PORT: it prints "ready"
// once welcomed, measures between SIGUSR1 and SIGUSR2, then prints its samples and ends.

std::atomic<int> gBystanderPhase{0};  // 0 waiting, 1 measuring, 2 done

int RunBystander(uint16_t port) {
  signal(SIGUSR1, [](int) { gBystanderPhase = 1; });
  signal(SIGUSR2, [](int) { gBystanderPhase = 2; });
  ENetAddress a{};
  enet_address_set_host(&a, "127.0.0.1");
  ENetHost* host = enet_host_create(&a, 1, net::kChannelCount, 0, 0);
  auto to = net::ParseAddress("127.0.0.1:" + std::to_string(port));
  ENetPeer* peer = enet_host_connect(host, &*to, net::kChannelCount, 0);
  auto send = [&](const auto& m) {
    auto b = net::Encode(m);
    enet_peer_send(peer, net::kControlChannel, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
  };
  bool ready = false, dropped = false;
  int sent = 0, answered = 0;
  double nextPing = 0, started = 0;
  std::vector<std::pair<double, double>> samples;  // (sent at, round trip ms)
  ENetEvent ev;
  while (gBystanderPhase < 2) {
    while (enet_host_service(host, &ev, 1) > 0) {
      if (ev.type == ENET_EVENT_TYPE_CONNECT) send(net::Hello{net::kProtocolVersion, "attack", "bystander"});
      if (ev.type == ENET_EVENT_TYPE_DISCONNECT) dropped = true;
      if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
        const uint8_t* d = ev.packet->data;
        size_t n = ev.packet->dataLength;
        if (!ready && net::Decode<net::Welcome>(d, n)) {
          ready = true;
          std::printf("ready\n");
          std::fflush(stdout);
        }
        if (auto p = net::Decode<net::Pong>(d, n); p && p->clientTime > 0) {
          ++answered;
          samples.emplace_back(p->clientTime, (MonotonicSeconds() - p->clientTime) * 1000);
        }
        enet_packet_destroy(ev.packet);
      }
    }
    double now = MonotonicSeconds();
    if (ready && now >= nextPing) {
      nextPing = now + 0.01;
      // Only pings sent while measuring carry their time; the others are answered and ignored.
      bool measuring = gBystanderPhase == 1;
      if (measuring && started == 0) started = now;
      send(net::Ping{measuring ? now : 0});
      if (measuring) ++sent;
    }
    enet_host_flush(host);
  }
  std::printf("result %d %d %d %zu", dropped ? 1 : 0, sent, answered, samples.size());
  for (auto& [at, rtt] : samples) std::printf(" %.3f:%.4f", at - started, rtt);
  std::printf("\n");
  std::fflush(stdout);
  enet_peer_disconnect_now(peer, 0);
  enet_host_destroy(host);
  return 0;
}

class Bystander {
 public:
  Bystander(const std::string& self, uint16_t port)
      : child_({self, "--bystander", std::to_string(port)}, {{"KESTROVA_CONFIG", "/nonexistent"}}) {
    ready_ = child_.WaitFor("ready", std::chrono::seconds(10)).has_value();
  }
  bool ready() const { return ready_; }
  void Measure(bool on) {
    if (on) {
      child_.Signal(SIGUSR1);
      return;
    }
    child_.Signal(SIGUSR2);
    auto line = child_.WaitFor("result", std::chrono::seconds(10));
    if (!line) return;
    std::istringstream in(line->substr(line->find("result") + 6));
    int dropped = 0;
    size_t n = 0;
    in >> dropped >> sent_ >> answered_ >> n;
    dropped_ = dropped != 0;
    std::string item;
    while (in >> item) {
      size_t colon = item.find(':');
      samples_.emplace_back(std::atof(item.c_str()), std::atof(item.c_str() + colon + 1));
    }
  }
  bool dropped() const { return dropped_; }
  int unanswered() const { return sent_ - answered_; }
  std::vector<double> rtts() const {
    std::vector<double> v;
    for (auto& s : samples_) v.push_back(s.second);
    return v;
  }
  // The slowest few pings: their round trip and when they were sent (seconds into the measurement).
  std::string Slowest(size_t n) const {
    auto order = samples_;
    std::sort(order.begin(), order.end(), [](auto& a, auto& b) { return a.second > b.second; });
    std::string out;
    char buf[64];
    for (size_t k = 0; k < std::min(n, order.size()); ++k) {
      std::snprintf(buf, sizeof buf, "%s%.1f ms at +%.2f s", k ? ", " : "", order[k].second, order[k].first);
      out += buf;
    }
    return out;
  }

 private:
  testing_support::ChildProcess child_;
  bool ready_ = false, dropped_ = false;
  int sent_ = 0, answered_ = 0;
  std::vector<std::pair<double, double>> samples_;
};

// --- a swarm: many wire-level peers over hosts bound to their own loopback addresses ----------------------

class Swarm {
 public:
  // n peers, perHost of them on each host; host h binds 127.<octet>.<h / 250>.<h % 250 + 1>.
  Swarm(uint16_t port, size_t n, int octet, size_t perHost) : peers_(n, nullptr), hostOf_(n) {
    to_ = *net::ParseAddress("127.0.0.1:" + std::to_string(port));
    size_t hosts = (n + perHost - 1) / perHost;
    for (size_t h = 0; h < hosts; ++h) {
      ENetAddress a{};
      std::string ip = "127." + std::to_string(octet) + "." + std::to_string(h / 250) + "." + std::to_string(h % 250 + 1);
      enet_address_set_host(&a, ip.c_str());
      hosts_.push_back(enet_host_create(&a, perHost, net::kChannelCount, 0, 0));
      // The attackers' own side holds whatever they are sent; a real attacker would not mind either.
      hosts_.back()->maximumWaitingData = 1 << 30;
      enet_socket_set_option(hosts_.back()->socket, ENET_SOCKOPT_RCVBUF, 4 << 20);
    }
    for (size_t i = 0; i < n; ++i) hostOf_[i] = i / perHost;
  }
  ~Swarm() {
    for (ENetHost* h : hosts_) enet_host_destroy(h);
  }
  std::function<void(size_t)> onConnect;
  std::function<void(size_t, const uint8_t*, size_t)> onPacket;
  std::function<void(size_t, uint32_t)> onDisconnect;

  size_t size() const { return peers_.size(); }
  void Connect(size_t i) {
    ENetPeer* p = enet_host_connect(hosts_[hostOf_[i]], &to_, net::kChannelCount, 0);
    peers_[i] = p;
    if (p) p->data = reinterpret_cast<void*>(i + 1);
  }
  void ConnectAll() {
    for (size_t i = 0; i < peers_.size(); ++i) Connect(i);
  }
  bool connected(size_t i) const { return peers_[i] && peers_[i]->state == ENET_PEER_STATE_CONNECTED; }
  size_t CountConnected() const {
    size_t n = 0;
    for (size_t i = 0; i < peers_.size(); ++i) n += connected(i);
    return n;
  }
  ENetPeer* peer(size_t i) { return peers_[i]; }
  void SendBytes(size_t i, const std::vector<uint8_t>& b, bool reliable = true) {
    if (!connected(i)) return;
    ENetPacket* p = enet_packet_create(b.data(), b.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
    if (enet_peer_send(peers_[i], net::kControlChannel, p) != 0) enet_packet_destroy(p);
  }
  template <class M>
  void Send(size_t i, const M& m) {
    SendBytes(i, net::Encode(m));
  }
  void Service() {
    ENetEvent ev;
    for (ENetHost* h : hosts_) {
      while (enet_host_service(h, &ev, 0) > 0) {
        size_t i = size_t(reinterpret_cast<uintptr_t>(ev.peer->data));
        if (i == 0 || peers_[i - 1] != ev.peer) {
          if (ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
          continue;
        }
        --i;
        if (ev.type == ENET_EVENT_TYPE_CONNECT && onConnect) onConnect(i);
        if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
          if (onPacket) onPacket(i, ev.packet->data, ev.packet->dataLength);
          enet_packet_destroy(ev.packet);
        }
        if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
          peers_[i] = nullptr;
          if (onDisconnect) onDisconnect(i, ev.data);
        }
      }
    }
  }

 private:
  ENetAddress to_{};
  std::vector<ENetHost*> hosts_;
  std::vector<ENetPeer*> peers_;
  std::vector<size_t> hostOf_;
};

net::MsgId IdOfPacket(const uint8_t* d, size_t n) { return n ? net::MsgId(d[0]) : net::MsgId(0); }

// Services until done() or the deadline; false on the deadline.
bool Until(const std::function<void()>& pump, const std::function<bool()>& done, double seconds) {
  double until = MonotonicSeconds() + seconds;
  while (!done()) {
    if (MonotonicSeconds() > until) return false;
    pump();
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  return true;
}

// --- the report ------------------------------------------------------------------------------------------

struct Verdict {
  bool ok = true;
  void Check(bool pass, const char* what) {
    if (!pass) {
      std::printf("  MISSED: %s\n", what);
      ok = false;
    }
  }
};

// One scenario's server, bystander and verdict.
struct Stage {
  ServerUnderTest s;
  Bystander by;
  Verdict v;
  Stage(const Options& o, std::vector<std::string> extra) : s(o, std::move(extra)), by(o.self, s.port()) {
    v.Check(by.ready(), "the bystander got in");
  }
};

// Samples the server's memory while pumping for a while.
double PumpAndWatch(ServerUnderTest& s, const std::function<void()>& pump, double seconds) {
  double peak = 0, until = MonotonicSeconds() + seconds, nextLook = 0;
  double cpu = s.CpuSeconds(), queued = s.RunQueueSeconds(), started = MonotonicSeconds();
  long drops = s.SocketDrops();
  while (MonotonicSeconds() < until) {
    pump();
    if (MonotonicSeconds() >= nextLook) {
      nextLook = MonotonicSeconds() + 0.1;
      peak = std::max(peak, s.RssMb());
    }
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
  double secs = MonotonicSeconds() - started;
  std::printf("  server CPU during the attack: %.0f %% of one core; it waited for a CPU %.0f ms a second; %ld datagrams "
              "dropped at its socket\n",
              100 * (s.CpuSeconds() - cpu) / secs, 1000 * (s.RunQueueSeconds() - queued) / secs, s.SocketDrops() - drops);
  return peak;
}

// Prints and checks what every scenario shares; the server's status line.
std::string ReportCommon(const Options& o, ServerUnderTest& s, Bystander& by, Verdict& v) {
  auto rtts = by.rtts();
  double p50 = Percentile(rtts, 0.5), p99 = Percentile(rtts, 0.99);
  double worst = rtts.empty() ? 0 : *std::max_element(rtts.begin(), rtts.end());
  std::printf("  server memory: peak %.1f MB (now %.1f MB); datagrams dropped at its socket: %ld\n", s.PeakMb(),
              s.RssMb(), s.SocketDrops());
  std::printf("  bystander ping: %zu samples, p50 %.2f ms, p99 %.2f ms, max %.2f ms, unanswered %d%s\n", rtts.size(), p50,
              p99, worst, by.unanswered(), by.dropped() ? ", DISCONNECTED" : "");
  std::printf("  slowest pings: %s\n", by.Slowest(6).c_str());
  std::string stats = s.Stats();
  std::printf("  server: %s\n", stats.c_str());
  v.Check(s.running(), "the server is still running");
  v.Check(s.PeakMb() < o.maxRssMb, "server peak memory under the limit");
  v.Check(!rtts.empty() && p99 < o.maxP99Ms, "bystander ping p99 under the limit");
  v.Check(!by.dropped(), "the bystander stays connected");
  return stats;
}

// --- scenarios -------------------------------------------------------------------------------------------

bool Lobby(const Options& o) {
  size_t rooms = Scaled(o, 500), joins = Scaled(o, 800);
  std::printf("lobby: %zu attacker rooms listing 16 large keys, %zu lobby joins from a peer that stopped acknowledging\n",
              rooms, joins);
  Stage st(o, {});
  auto& [s, by, v] = st;
  Swarm attackers(s.port(), rooms, 1, 60);
  size_t made = 0, refusedLarge = 0;
  std::vector<int> tries(rooms, 0);
  // 16 keys of 200 bytes each first; when that is refused, as much as the server lists.
  auto create = [&](size_t i, size_t valueBytes) {
    net::CreateRoom m;
    m.name = "attack-" + std::to_string(i);
    for (int k = 0; k < 16; ++k) {
      char key[8];
      std::snprintf(key, sizeof key, "k%02d", k);
      m.props[key] = std::string(valueBytes, char('a' + k));
      m.lobbyKeys.push_back(key);
    }
    attackers.Send(i, m);
  };
  attackers.onConnect = [&](size_t i) { attackers.Send(i, net::Hello{net::kProtocolVersion, "attack", "a"}); };
  attackers.onPacket = [&](size_t i, const uint8_t* d, size_t n) {
    auto id = IdOfPacket(d, n);
    if (id == net::MsgId::Welcome) create(i, 200);
    if (id == net::MsgId::RoomJoined) ++made;
    if (id == net::MsgId::Failed && tries[i]++ == 0) {
      ++refusedLarge;
      create(i, 26);  // 16 x (4 key + 2 tag and length + 26) = 512 bytes listed
    }
  };
  attackers.ConnectAll();
  Until([&] { attackers.Service(); }, [&] { return made == rooms; }, 60);
  std::printf("  attacker rooms: %zu made, %zu first tries with large keys refused\n", made, refusedLarge);

  by.Measure(true);
  // One peer says hello, then never reads again: everything the server sends it stays unacknowledged.
  ENetAddress a{};
  enet_address_set_host(&a, "127.2.0.1");
  ENetHost* quiet = enet_host_create(&a, 1, net::kChannelCount, 0, 0);
  auto to = net::ParseAddress("127.0.0.1:" + std::to_string(s.port()));
  ENetPeer* qp = enet_host_connect(quiet, &*to, net::kChannelCount, 0);
  ENetEvent ev;
  bool welcomed = false;
  double until = MonotonicSeconds() + 5;
  while (!welcomed && MonotonicSeconds() < until) {
    if (enet_host_service(quiet, &ev, 5) <= 0) continue;
    if (ev.type == ENET_EVENT_TYPE_CONNECT) {
      auto b = net::Encode(net::Hello{net::kProtocolVersion, "attack", "quiet"});
      enet_peer_send(qp, 0, enet_packet_create(b.data(), b.size(), ENET_PACKET_FLAG_RELIABLE));
    }
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
      welcomed = net::Decode<net::Welcome>(ev.packet->data, ev.packet->dataLength).has_value();
      enet_packet_destroy(ev.packet);
    }
  }
  v.Check(welcomed, "the quiet attacker got in");
  auto join = net::Encode(net::JoinLobby{});
  for (size_t k = 0; k < joins; ++k) {
    enet_peer_send(qp, net::kControlChannel, enet_packet_create(join.data(), join.size(), 0));
    if (k % 50 == 49) enet_host_flush(quiet);
  }
  enet_host_flush(quiet);
  double peak = PumpAndWatch(s, [&] { attackers.Service(); }, o.seconds);
  by.Measure(false);
  std::printf("  during the attack: server memory up to %.1f MB\n", peak);
  ReportCommon(o, s, by, v);
  enet_host_destroy(quiet);
  std::printf("  %s\n", v.ok ? "ok" : "FAILED");
  return v.ok;
}

bool Silent(const Options& o) {
  size_t flood = Scaled(o, 4095), players = Scaled(o, 20, 3);
  std::printf("silent: %zu connections that never say hello (reconnecting when dropped), %zu players joining meanwhile\n",
              flood, players);
  Stage st(o, {});
  auto& [s, by, v] = st;
  Swarm silent(s.port(), flood, 3, 64);
  size_t drops = 0, peakConnected = 0;
  silent.onDisconnect = [&](size_t i, uint32_t) {
    ++drops;
    silent.Connect(i);
  };
  silent.ConnectAll();
  // A second of flood first.
  double start = MonotonicSeconds();
  Until([&] { silent.Service(); }, [&] { return MonotonicSeconds() - start > 1; }, 2);
  by.Measure(true);
  std::vector<std::unique_ptr<net::RoomClient>> clients;
  std::vector<double> startedAt(players, 0), joinedAt(players, 0);
  std::vector<int> failures(players, 0);
  size_t in = 0;
  double nextPlayer = MonotonicSeconds();
  auto pump = [&] {
    silent.Service();
    for (auto& c : clients) c->Service();
    if (clients.size() < players && MonotonicSeconds() >= nextPlayer) {
      nextPlayer = MonotonicSeconds() + 0.1;
      size_t i = clients.size();
      clients.push_back(std::make_unique<net::RoomClient>());
      net::RoomClient* c = clients.back().get();
      auto& cb = c->callbacks;
      cb.onConnected = [c] { c->JoinRandomRoom(); };
      cb.onJoinRandomFailed = [c](net::Cause) { c->CreateRoom("", {}); };
      cb.onJoinedRoom = [&, i] {
        joinedAt[i] = MonotonicSeconds();
        ++in;
      };
      // A connect that finds no room is tried again, as the game's retry would.
      cb.onConnectFailed = [&, c, i](net::Cause) {
        ++failures[i];
        c->Connect("127.0.0.1:" + std::to_string(s.port()), "attack", "player");
      };
      startedAt[i] = MonotonicSeconds();
      c->Connect("127.0.0.1:" + std::to_string(s.port()), "attack", "player");
    }
    peakConnected = std::max(peakConnected, silent.CountConnected());
  };
  bool allIn = Until(pump, [&] { return in == players; }, 30);
  // The flood goes on a little longer with everyone in.
  double peak = PumpAndWatch(s, pump, std::min(2.0, o.seconds));
  by.Measure(false);
  std::vector<double> waits;
  int retries = 0;
  for (size_t i = 0; i < players; ++i) {
    if (joinedAt[i] > 0) waits.push_back(joinedAt[i] - startedAt[i]);
    retries += failures[i];
  }
  std::printf("  flood: up to %zu silent connections up at once as the attacker saw it, %zu dropped by the server and reconnected\n",
              peakConnected, drops);
  std::printf("  players: %zu of %zu in a room; time to get in p50 %.0f ms, max %.0f ms; %d connect retries\n", in, players,
              Percentile(waits, 0.5) * 1000, waits.empty() ? 0 : *std::max_element(waits.begin(), waits.end()) * 1000,
              retries);
  std::printf("  during the attack: server memory up to %.1f MB\n", peak);
  v.Check(allIn, "every player got into a room");
  ReportCommon(o, s, by, v);
  std::printf("  %s\n", v.ok ? "ok" : "FAILED");
  return v.ok;
}

bool Storm(const Options& o) {
  size_t rooms = Scaled(o, 4000), joiners = Scaled(o, 50, 5);
  const double rate = o.stormRate;
  std::printf("storm: %zu rooms, %zu peers random-joining and leaving at %.0f packets a second each\n", rooms, joiners,
              rate);
  // Room for every room's owner, the joiners and the bystander (the defaults serve 2,000 players).
  // The owners stand for thousands of players from as many addresses: 64 share one here.
  Stage st(o, {"--set", "rooms.max_peers=" + std::to_string(std::min<size_t>(4063, rooms + joiners + 16)),
                        "--set", "rooms.max_pending=32", "--set", "rooms.connect_rate=1000"});
  auto& [s, by, v] = st;
  Swarm owners(s.port(), rooms, 4, 64);
  size_t made = 0, ownersLost = 0;
  owners.onConnect = [&](size_t i) { owners.Send(i, net::Hello{net::kProtocolVersion, "attack", "owner"}); };
  owners.onPacket = [&](size_t i, const uint8_t* d, size_t n) {
    auto id = IdOfPacket(d, n);
    if (id == net::MsgId::Welcome) {
      net::CreateRoom m;
      m.maxPlayers = 4;
      m.props["Mode"] = int16_t(i % 4);
      m.lobbyKeys = {"Mode"};
      owners.Send(i, m);
    }
    if (id == net::MsgId::RoomJoined) ++made;
  };
  owners.onDisconnect = [&](size_t, uint32_t) { ++ownersLost; };
  // Owners come a few dozen at a time, as players do: a burst of thousands at once would meet the cap on
  // connections still to say hello, which is there for the silent flood.
  size_t connectedOwners = 0;
  // Like the game's client, each owner sends a clock ping a second, at its own phase. (Idle, the owners'
  // ENet keep-alives would fall due together and arrive as one burst of thousands of datagrams.)
  std::vector<double> nextClock(rooms);
  for (auto& t : nextClock) t = MonotonicSeconds() + double(std::rand() % 1000) / 1000;
  size_t clockAt = 0;
  auto ownersPump = [&] {
    double now = MonotonicSeconds();
    for (size_t k = 0; k < 64 && k < rooms; ++k, clockAt = (clockAt + 1) % rooms) {
      if (now < nextClock[clockAt] || !owners.connected(clockAt)) continue;
      nextClock[clockAt] += 1;
      owners.Send(clockAt, net::Ping{now});
    }
    owners.Service();
  };
  bool ready = Until(
      [&] {
        while (connectedOwners < rooms && connectedOwners < made + 24) owners.Connect(connectedOwners++);
        ownersPump();
      },
      [&] { return made == rooms; }, 120);
  v.Check(ready, "every room was made");
  std::printf("  rooms made: %zu\n", made);

  Swarm storm(s.port(), joiners, 5, 64);
  std::vector<bool> welcomed(joiners, false), inRoom(joiners, false);
  std::vector<uint64_t> sentCount(joiners, 0);
  size_t joined = 0, noMatch = 0, joinersLost = 0, kickedForFlooding = 0;
  storm.onConnect = [&](size_t i) { storm.Send(i, net::Hello{net::kProtocolVersion, "attack", "joiner"}); };
  storm.onPacket = [&](size_t i, const uint8_t* d, size_t n) {
    switch (IdOfPacket(d, n)) {
      case net::MsgId::Welcome: welcomed[i] = true; break;
      case net::MsgId::RoomJoined: inRoom[i] = true, ++joined; break;
      case net::MsgId::RoomLeft: inRoom[i] = false; break;
      case net::MsgId::Failed:
        if (auto f = net::Decode<net::Failed>(d, n); f && net::Cause(f->cause) == net::Cause::NoMatch) ++noMatch;
        break;
      default: break;
    }
  };
  storm.onDisconnect = [&](size_t, uint32_t cause) {
    ++joinersLost;
    if (net::Cause(cause) == net::Cause::Flooding) ++kickedForFlooding;
  };
  storm.ConnectAll();
  Until([&] { storm.Service(); ownersPump(); },
        [&] { return std::count(welcomed.begin(), welcomed.end(), true) == long(joiners); }, 20);

  by.Measure(true);
  double start = MonotonicSeconds();
  uint64_t k = 0;
  double peak = PumpAndWatch(
      s,
      [&] {
        double elapsed = MonotonicSeconds() - start;
        uint64_t due = uint64_t(elapsed * rate);
        for (size_t i = 0; i < joiners; ++i) {
          while (sentCount[i] < due) {
            ++sentCount[i];
            // A join where the last one landed in a room leaves first; a fifth of the joins ask for a mode
            // no room has, the case that walked every room.
            if (inRoom[i]) {
              storm.Send(i, net::LeaveRoom{});
              inRoom[i] = false;
            } else {
              storm.Send(i, net::JoinRandom{{{"Mode", int16_t(k++ % 5)}}, 0, {}});
            }
          }
        }
        storm.Service();
        ownersPump();
      },
      o.seconds);
  by.Measure(false);
  double secs = MonotonicSeconds() - start;
  std::printf("  storm: %.0f random joins answered with a room a second, %.0f with no match a second\n",
              double(joined) / secs, double(noMatch) / secs);
  std::printf("  during the attack: server memory up to %.1f MB; joiners disconnected %zu (for flooding %zu), owners %zu\n",
              peak, joinersLost, kickedForFlooding, ownersLost);
  v.Check(joinersLost == 0 && ownersLost == 0, "nobody within the rate was disconnected");
  std::string stats = ReportCommon(o, s, by, v);
  v.Check(StatValue(stats, "kicked") == 0 && StatValue(stats, "rate") == 0, "no packet of theirs refused for the rate");
  std::printf("  %s\n", v.ok ? "ok" : "FAILED");
  return v.ok;
}

bool Big(const Options& o) {
  size_t senders = Scaled(o, 32), bytes = 31u << 20;
  std::printf("big: %zu peers each sending one %zu MiB packet\n", senders, bytes >> 20);
  Stage st(o, {});
  auto& [s, by, v] = st;
  Swarm big(s.port(), senders, 6, 32);
  // One packet shared by every sender, so the attacker's own memory stays small.
  ENetPacket* huge = enet_packet_create(nullptr, bytes, ENET_PACKET_FLAG_RELIABLE);
  std::fill(huge->data, huge->data + bytes, uint8_t(net::MsgId::SetName));
  ++huge->referenceCount;
  big.onConnect = [&](size_t i) {
    big.Send(i, net::Hello{net::kProtocolVersion, "attack", "big"});
    enet_peer_send(big.peer(i), net::kControlChannel, huge);
  };
  big.ConnectAll();
  by.Measure(true);
  double peak = PumpAndWatch(s, [&] { big.Service(); }, o.seconds);
  by.Measure(false);
  std::printf("  during the attack: server memory up to %.1f MB\n", peak);
  ReportCommon(o, s, by, v);
  std::printf("  %s\n", v.ok ? "ok" : "FAILED");
  return v.ok;
}

}  // namespace

int main(int argc, char** argv) {
  Options o;
  char self[4096] = {};
  o.self = readlink("/proc/self/exe", self, sizeof self - 1) > 0 ? self : argv[0];
  if (argc == 3 && std::string(argv[1]) == "--bystander") {
    net::EnsureEnet();
    return RunBystander(uint16_t(std::atoi(argv[2])));
  }
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    const char* v = i + 1 < argc ? argv[i + 1] : nullptr;
    if (!v) {
      std::fprintf(stderr, "kestrova-rooms-attack: %s needs a value\n", a.c_str());
      return 2;
    }
    ++i;
    if (a == "--scenario") o.scenario = v;
    else if (a == "--scale") o.scale = std::clamp(std::atof(v), 0.001, 1.0);
    else if (a == "--seconds") o.seconds = std::clamp(std::atof(v), 0.2, 120.0);
    else if (a == "--max-rss-mb") o.maxRssMb = std::atof(v);
    else if (a == "--max-p99-ms") o.maxP99Ms = std::atof(v);
    else if (a == "--server-bin") o.serverBin = v;
    else if (a == "--storm-rate") o.stormRate = std::clamp(std::atof(v), 0.0, 10000.0);
    else if (a == "--set") o.sets.push_back(v);
    else {
      std::fprintf(stderr,
                   "usage: kestrova-rooms-attack [--scenario lobby|silent|storm|big|all] [--scale F] [--seconds S]\n"
                   "                             [--max-rss-mb M] [--max-p99-ms P] [--server-bin PATH]\n"
                   "                             [--storm-rate PPS] [--set rooms.KEY=VALUE]...\n");
      return 2;
    }
  }
  Log::SetEcho(false);
  net::EnsureEnet();
  struct Scenario {
    const char* name;
    bool (*run)(const Options&);
  } scenarios[] = {{"lobby", Lobby}, {"silent", Silent}, {"storm", Storm}, {"big", Big}};
  int failed = 0, ran = 0;
  for (const auto& sc : scenarios) {
    if (o.scenario != "all" && o.scenario != sc.name) continue;
    ++ran;
    if (!sc.run(o)) ++failed;
    std::fflush(stdout);
  }
  if (!ran) {
    std::fprintf(stderr, "kestrova-rooms-attack: no scenario %s\n", o.scenario.c_str());
    return 2;
  }
  if (failed) std::printf("FAILED: %d scenario(s) missed their goals\n", failed);
  return failed ? 1 : 0;
}
