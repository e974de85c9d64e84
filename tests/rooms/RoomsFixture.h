#pragma once
// Helpers for tests against a real kestrova-rooms process: the server child, a client that records every
// callback, a raw ENet peer that speaks the protocol by hand (to forge and to break things), and a pump
// that services them all until a condition holds.
#include <enet/enet.h>

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/Protocol.h"
#include "platform/net/RoomClient.h"
#include "support/ChildProcess.h"

namespace rooms_test {

// The kestrova-rooms program's path.
std::string RoomsBinary();

// kestrova-rooms on 127.0.0.1, any free port unless one is given; extra arguments as on its command line.
class ServerProcess {
 public:
  explicit ServerProcess(std::vector<std::string> extra = {}, int port = 0);
  uint16_t port() const { return port_; }
  // The TCP port of its metrics (0 when they are off).
  uint16_t metricsPort() const { return metricsPort_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  testing_support::ChildProcess& process() { return *child_; }
  // The server's status line, asked for with `kestrova-rooms stats` (in a pool, a line per server follows).
  std::string Stats();

 private:
  std::unique_ptr<testing_support::ChildProcess> child_;
  uint16_t port_ = 0, metricsPort_ = 0;
};

struct CallRecord {
  uint16_t from;
  uint32_t objectId;
  std::string name;
  std::vector<net::Value> args;
};
struct StreamRecord {
  uint16_t from;
  uint32_t objectId;
  std::vector<net::Value> values;
};

// A RoomClient whose callbacks are written down.
struct Probe {
  net::RoomClient c;
  std::vector<std::string> events;  // in order: "connected", "lobby", "joined", "left", "entered 2", ...
  std::vector<net::RoomInfo> rooms;  // the last room list
  int roomLists = 0;
  std::optional<net::Cause> connectFailed, disconnected, joinRandomFailed, createFailed, joinFailed;
  std::vector<std::pair<net::MsgId, net::Cause>> errors;
  std::vector<uint16_t> masters;  // every master switch announced
  std::vector<net::Properties> roomChanges;
  std::vector<std::pair<uint16_t, net::Properties>> playerChanges;
  std::vector<net::ObjectInfo> instantiated, destroyed;
  std::vector<CallRecord> calls;
  std::vector<StreamRecord> streams;

  explicit Probe(net::ClientOptions options = {});
  bool Connect(uint16_t port, const std::string& app = "122", const std::string& name = "runner");
  bool Has(const std::string& event) const;
};

// A hand-driven ENet peer, from 127.0.0.1 or another loopback address.
class RawPeer {
 public:
  explicit RawPeer(const std::string& bindAddress = {});
  ~RawPeer();
  // Connects (and says hello with appVersion unless it is empty); false on timeout.
  bool Connect(uint16_t port, const std::string& appVersion = "122");
  void SendBytes(const std::vector<uint8_t>& bytes, uint8_t channel, bool reliable = true);
  template <class M>
  void Send(const M& m) {
    SendBytes(net::Encode(m), net::ChannelOf(net::IdOf<M>::value), net::ChannelOf(net::IdOf<M>::value) != net::kStreamChannel);
  }
  // Services the host once (up to ms), keeping what arrives.
  void Pump(int ms = 0);
  // Sends what is queued without reading anything, so nothing that arrived is acknowledged.
  void Flush() { enet_host_flush(host_); }
  // The first received message of type M (decoded), pumping up to the timeout.
  template <class M>
  std::optional<M> WaitFor(double seconds = 3) {
    auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
    for (;;) {
      for (size_t i = 0; i < received_.size(); ++i) {
        if (auto m = net::Decode<M>(received_[i].data(), received_[i].size())) {
          received_.erase(received_.begin() + long(i));
          return m;
        }
      }
      if (std::chrono::steady_clock::now() >= until) return std::nullopt;
      Pump(5);
    }
  }
  bool disconnected() const { return disconnected_; }
  uint32_t disconnectData() const { return disconnectData_; }
  ENetPeer* peer() { return peer_; }

 private:
  ENetHost* host_ = nullptr;
  ENetPeer* peer_ = nullptr;
  std::vector<std::vector<uint8_t>> received_;
  bool disconnected_ = false;
  uint32_t disconnectData_ = 0;
};

// Services every probe (and raw peer) until done() holds; false on timeout.
bool PumpUntil(const std::vector<Probe*>& probes, const std::function<bool()>& done, double seconds = 5,
               const std::vector<RawPeer*>& raws = {});
// Services for a while regardless (to show that something does not arrive).
void PumpFor(const std::vector<Probe*>& probes, double seconds, const std::vector<RawPeer*>& raws = {});

// Connects each probe and brings it into the named room (the first creates it with the options). Each step
// may take up to `seconds`: a lossy link retransmits with a growing back-off.
bool IntoRoom(const std::vector<Probe*>& probes, uint16_t port, const std::string& room,
              const net::RoomOptions& options = {}, double seconds = 5);

}  // namespace rooms_test
