/*
 * Runs a real server process and drives it over loopback, either through full clients or through a
 * bare ENet peer that can send arbitrary bytes. The server's constructor returns only after its
 * startup lines have been read, so its port is known before a client connects. Clients do nothing
 * on their own: PumpUntil services them in turn, and their callbacks record what happened into
 * plain fields that tests inspect. IntoRoom builds on this to bring several clients into one room
 * in a fixed order.
 */
#include "rooms/RoomsFixture.h"

#include <thread>

#include "platform/net/Link.h"
#include "support/TempDir.h"

namespace rooms_test {

using namespace net;

// The build names the program's path, so the tests find it whatever the environment holds.
std::string RoomsBinary() {
#ifdef KESTROVA_ROOMS_BIN
  return KESTROVA_ROOMS_BIN;
#else
  return testing_support::BinaryPath("kestrova-rooms").string();
#endif
}

ServerProcess::ServerProcess(std::vector<std::string> extra, int port) {
  std::vector<std::string> argv{RoomsBinary(), "--address", "127.0.0.1",
                                "--port", std::to_string(port), "--status-interval", "0"};
  // Extra arguments go last, after the fixture's own.
  argv.insert(argv.end(), extra.begin(), extra.end());
  child_ = std::make_unique<testing_support::ChildProcess>(argv, std::map<std::string, std::string>{
                                                                     {"KESTROVA_CONFIG", "/nonexistent"}});
  // A pool's server may say more first (its Redis, its public address).
  auto first = child_->WaitFor("listening on", std::chrono::seconds(10));
  // The child's output so far goes into the exception, since a server that failed to start usually
  // says why there.
  if (!first) throw std::runtime_error("kestrova-rooms did not start: " + child_->output());
  const std::string marker = "listening on 127.0.0.1:";
  size_t at = first->find(marker);
  if (at == std::string::npos) throw std::runtime_error("unexpected first line: " + *first);
  // The port is taken from the server's own line rather than from the argument. stoi stops at the
  // first non-digit, so text after the number does no harm.
  port_ = uint16_t(std::stoi(first->substr(at + marker.size())));
  // The metrics are on unless the test turned them off; their line comes next.
  bool metricsOff = false;
  // Only these two exact spellings count as off. With any other, the constructor expects a metrics
  // line and throws if the next line is not one.
  for (const auto& a : extra) metricsOff = metricsOff || a == "rooms.metrics=false" || a == "rooms.metrics=0";
  if (!metricsOff) {
    auto line = child_->ReadLine(std::chrono::seconds(10));
    const std::string m = "metrics on http://127.0.0.1:";
    size_t mat = line ? line->find(m) : std::string::npos;
    if (mat == std::string::npos) throw std::runtime_error("no metrics line: " + line.value_or("(none)"));
    metricsPort_ = uint16_t(std::stoi(line->substr(mat + m.size())));
  }
}

// Runs the same binary as a separate stats client and joins its lines with newlines, without a
// trailing one. Reading ends when no line comes, with up to five seconds allowed for each.
std::string ServerProcess::Stats() {
  testing_support::ChildProcess stats({RoomsBinary(), "stats", "--server",
                                       address()});
  // The status line, then (in a pool) a line per server.
  std::string out;
  while (auto line = stats.ReadLine(std::chrono::seconds(5))) out += (out.empty() ? "" : "\n") + *line;
  stats.Wait();
  return out;
}

// The callbacks capture this, so a Probe must stay at one address while its client can still call
// them. They run on the test's thread from within Service and need no locking here.
Probe::Probe(ClientOptions options) : c(options) {
  auto& cb = c.callbacks;
  cb.onConnected = [this] { events.push_back("connected"); };
  cb.onConnectFailed = [this](Cause x) { connectFailed = x; events.push_back("connect failed"); };
  cb.onDisconnected = [this](Cause x) { disconnected = x; events.push_back("disconnected"); };
  cb.onJoinedLobby = [this] { events.push_back("lobby"); };
  cb.onRoomList = [this](const std::vector<RoomInfo>& list) {
    rooms = list;
    // The list is replaced on each update, so the counter is what tells a repeated identical list
    // from no update.
    ++roomLists;
  };
  cb.onJoinRandomFailed = [this](Cause x) { joinRandomFailed = x; events.push_back("random failed"); };
  cb.onCreateRoomFailed = [this](Cause x) { createFailed = x; events.push_back("create failed"); };
  cb.onJoinRoomFailed = [this](Cause x) { joinFailed = x; events.push_back("join failed"); };
  cb.onJoinedRoom = [this] { events.push_back("joined"); };
  cb.onLeftRoom = [this] { events.push_back("left"); };
  cb.onPlayerEntered = [this](const Player& p) { events.push_back("entered " + std::to_string(p.actor)); };
  cb.onPlayerLeft = [this](const Player& p) { events.push_back("gone " + std::to_string(p.actor)); };
  cb.onMasterClientSwitched = [this](uint16_t a) { masters.push_back(a); };
  cb.onRoomPropertiesChanged = [this](const Properties& p) { roomChanges.push_back(p); };
  cb.onPlayerPropertiesChanged = [this](uint16_t a, const Properties& p) { playerChanges.emplace_back(a, p); };
  cb.onInstantiated = [this](const ObjectInfo& o, bool) { instantiated.push_back(o); };
  cb.onDestroyed = [this](const ObjectInfo& o) { destroyed.push_back(o); };
  cb.onCall = [this](uint16_t from, uint32_t id, const std::string& name, const std::vector<Value>& args) {
    calls.push_back({from, id, name, args});
  };
  cb.onStream = [this](uint16_t from, uint32_t id, const std::vector<Value>& v) { streams.push_back({from, id, v}); };
  cb.onError = [this](MsgId r, Cause x, const std::string&) { errors.emplace_back(r, x); };
}

bool Probe::Connect(uint16_t port, const std::string& app, const std::string& name) {
  return c.Connect("127.0.0.1:" + std::to_string(port), app, name);
}

// Searches the whole history for an exact match such as "entered 2". An event stays true once
// recorded, so it cannot tell a second occurrence from the first.
bool Probe::Has(const std::string& event) const {
  for (const auto& e : events)
    if (e == event) return true;
  return false;
}

RawPeer::RawPeer(const std::string& bindAddress) {
  EnsureEnet();
  ENetAddress a{};
  if (!bindAddress.empty()) enet_address_set_host(&a, bindAddress.c_str());
  // Without a bind address ENet gets null and makes a client-only host. With one, the port stays 0
  // and the system picks it. Either way there is room for one peer.
  host_ = enet_host_create(bindAddress.empty() ? nullptr : &a, 1, kChannelCount, 0, 0);
}

RawPeer::~RawPeer() {
  // Tells the server at once, without waiting for an acknowledgement. This must precede destroying
  // the host, which owns the peer's memory.
  if (peer_ && !disconnected_) enet_peer_disconnect_now(peer_, 0);
  if (host_) enet_host_destroy(host_);
}

bool RawPeer::Connect(uint16_t port, const std::string& appVersion) {
  auto addr = ParseAddress("127.0.0.1:" + std::to_string(port));
  peer_ = enet_host_connect(host_, &*addr, kChannelCount, 0);
  auto until = std::chrono::steady_clock::now() + std::chrono::seconds(3);
  // The state is polled because Pump does not report connect events. Pumping is also what moves
  // the handshake forward.
  while (peer_->state != ENET_PEER_STATE_CONNECTED) {
    if (std::chrono::steady_clock::now() >= until) return false;
    Pump(5);
  }
  // With an empty version the peer stops at the ENet connection and sends no Hello, so a test can
  // choose its own first message.
  if (appVersion.empty()) return true;
  Send(Hello{kProtocolVersion, appVersion, "raw"});
  return WaitFor<Welcome>().has_value();
}

void RawPeer::SendBytes(const std::vector<uint8_t>& bytes, uint8_t channel, bool reliable) {
  ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), reliable ? ENET_PACKET_FLAG_RELIABLE : 0);
  // ENet takes ownership of the packet only when the send succeeds, so a refused one has to be
  // freed here.
  if (enet_peer_send(peer_, channel, p) != 0) enet_packet_destroy(p);
}

void RawPeer::Pump(int ms) {
  ENetEvent ev;
  // Waits up to ms for the first event only; the loop then drains whatever is already queued
  // without waiting.
  int r = enet_host_service(host_, &ev, enet_uint32(ms));
  while (r > 0) {
    if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
      // The bytes are copied out because the packet is destroyed on the next line.
      received_.emplace_back(ev.packet->data, ev.packet->data + ev.packet->dataLength);
      enet_packet_destroy(ev.packet);
    } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
      disconnected_ = true;
      disconnectData_ = ev.data;
    }
    r = enet_host_check_events(host_, &ev);
  }
  // Sends what is queued now instead of at the next service call.
  enet_host_flush(host_);
}

// The condition is tested after servicing and before the deadline, so it is checked at least once,
// even with zero seconds.
bool PumpUntil(const std::vector<Probe*>& probes, const std::function<bool()>& done, double seconds,
               const std::vector<RawPeer*>& raws) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  for (;;) {
    for (Probe* p : probes) p->c.Service();
    for (RawPeer* r : raws) r->Pump(0);
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The condition never holds, so this runs for the full time and its false result is expected.
void PumpFor(const std::vector<Probe*>& probes, double seconds, const std::vector<RawPeer*>& raws) {
  PumpUntil(probes, [] { return false; }, seconds, raws);
}

// The first probe creates the room and the others join it one at a time. The time limit applies to
// each connect and each join separately, so the total wait can be much longer than seconds.
bool IntoRoom(const std::vector<Probe*>& probes, uint16_t port, const std::string& room, const RoomOptions& options,
              double seconds) {
  for (size_t i = 0; i < probes.size(); ++i) {
    Probe* p = probes[i];
    if (!p->c.connected()) {
      if (!p->Connect(port)) return false;
      if (!PumpUntil({p}, [p] { return p->c.connected(); }, seconds)) return false;
    }
    if (p->c.inRoom() && p->c.roomName() == room) continue;  // already there
    if (i == 0)
      p->c.CreateRoom(room, options);
    else
      p->c.JoinRoom(room);
    // Earlier members must see the newcomer before the next one comes, so actor order is join order.
    if (!PumpUntil(probes, [&] {
          if (!p->c.inRoom()) return false;
          // Compares player counts across all probes handled so far. When the second joins it sees
          // 2 players, and the wait goes on until the first probe also counts 2.
          for (size_t k = 0; k <= i; ++k)
            if (probes[k]->c.players().size() != p->c.players().size()) return false;
          return true;
        }, seconds))
      return false;
  }
  return true;
}

}  // namespace rooms_test
