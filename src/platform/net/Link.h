#pragma once
// ENet plumbing shared by the room server and its client: one-time library start, address parsing, and a
// link shaper that adds loss, delay and jitter to what a host receives, for tests and for trying the game
// on a bad link. Loss drops whole datagrams before ENet sees them (so ENet resends reliable traffic, as on a
// real link); delay and jitter hold received packets back, in order per peer and channel.
#include <enet/enet.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <optional>
#include <random>
#include <string>
#include <string_view>

namespace net {

// Starts ENet once per process; false if it cannot.
bool EnsureEnet();

// "host:port" (or "[v6]:port" is not supported; ENet here is IPv4). nullopt if it does not parse or resolve.
std::optional<ENetAddress> ParseAddress(std::string_view hostPort);
std::string FormatAddress(const ENetAddress& a);

// A monotonic clock in seconds since the first call in this process.
double MonotonicSeconds();

struct LinkConditions {
  double loss = 0;       // 0..1, share of received datagrams dropped
  double delayMs = 0;    // added to every received packet
  double jitterMs = 0;   // plus a uniform 0..jitter
  bool active() const { return loss > 0 || delayMs > 0 || jitterMs > 0; }
  // Reads <prefix>.loss, <prefix>.delay_ms, <prefix>.jitter_ms from the settings.
  static LinkConditions FromSettings(std::string_view prefix);
};

class LinkShaper {
 public:
  using Deliver = std::function<void(ENetPeer*, uint8_t channel, ENetPacket*)>;
  LinkShaper() = default;
  LinkShaper(const LinkShaper&) = delete;
  LinkShaper& operator=(const LinkShaper&) = delete;
  ~LinkShaper() {
    for (auto& h : held_) enet_packet_destroy(h.packet);
  }

  void Configure(const LinkConditions& c, uint32_t seed = 1);
  const LinkConditions& conditions() const { return cond_; }
  // Installs the loss on the host's receive path.
  void Attach(ENetHost* host);
  // Wraps one enet_host_service/check_events call so the host's loss callback finds this shaper.
  class Scope {
   public:
    explicit Scope(LinkShaper* s);
    ~Scope();

   private:
    LinkShaper* prev_;
  };

  bool delaying() const { return cond_.delayMs > 0 || cond_.jitterMs > 0; }
  // Takes a received packet to deliver later.
  void Hold(ENetPeer* peer, uint8_t channel, ENetPacket* packet, double now);
  // Delivers every held packet whose time has come.
  void Release(double now, const Deliver& deliver);
  // Forgets (and frees) what is held for a peer that went away.
  void Forget(ENetPeer* peer);
  // Seconds until the next held packet is due, or nullopt when nothing is held.
  std::optional<double> NextDue(double now) const;
  uint64_t dropped() const { return dropped_; }
  // The receive callback Attach() installs; a host with its own callback calls it from there.
  static int Intercept(ENetHost* host, ENetEvent* event);

 private:
  struct Held {
    double due;
    ENetPeer* peer;
    uint8_t channel;
    ENetPacket* packet;
  };
  LinkConditions cond_;
  std::mt19937 rng_{1};
  std::deque<Held> held_;
  uint64_t dropped_ = 0;
};

}  // namespace net
