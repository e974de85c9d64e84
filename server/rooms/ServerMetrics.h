#pragma once
// The room server's Prometheus metrics (docs/rooms-operations.md): its counters (read from ServerStats when
// scraped, so they cost the server nothing more), messages by type, failures by cause, the work of each
// pass, and, refreshed once a second from the server's thread, rooms and players by mode, throttled peers
// and the players' round trips. The kernel's counters for the socket come from ServerStats too.
#include <array>
#include <cstdint>
#include <string>

#include "metrics/Registry.h"
#include "platform/net/Protocol.h"

namespace rooms {

struct ServerStats;

// What the "Mode" room property says a room plays (the game's online modes), for the labels.
enum class RoomMode : uint8_t { None, Race, Battle, TeamBattle, Other, Count };
RoomMode ModeOf(const net::Properties& roomProps);
const char* ModeLabel(RoomMode m);

class ServerMetrics {
 public:
  ServerMetrics(const std::string& region, const ServerStats& stats);
  metrics::Registry& registry() { return registry_; }

  void Message(net::MsgId id) { messages_[uint8_t(id)]->Add(); }
  void Failed(net::Cause cause) { failures_[size_t(cause) < failures_.size() ? size_t(cause) : 0]->Add(); }
  void Throttled() { throttled_->Add(); }
  void Sent(size_t bytes) { sentBytes_->Add(bytes); }
  void Pass(double seconds) { pass_->Observe(seconds); }

  // The once-a-second picture, from the server's thread.
  struct Census {
    std::array<uint32_t, size_t(RoomMode::Count)> rooms{}, players{};  // players: by their room's mode
    uint32_t lobby = 0;      // said hello, in no room
    uint32_t throttled = 0;  // peers with packets dropped for the rate in their current second
  };
  void Publish(const Census& c);
  void RoundTrip(double seconds) { roundTrip_->Observe(seconds); }

 private:
  metrics::Registry registry_;
  std::array<metrics::Counter*, 256> messages_{};
  std::array<metrics::Counter*, size_t(net::Cause::Count)> failures_{};
  metrics::Counter* throttled_ = nullptr;
  metrics::Counter* sentBytes_ = nullptr;
  metrics::Histogram* pass_ = nullptr;
  metrics::Histogram* roundTrip_ = nullptr;
  std::array<metrics::Gauge*, size_t(RoomMode::Count)> rooms_{}, players_{};
  metrics::Gauge* lobby_ = nullptr;
  metrics::Gauge* throttledPeers_ = nullptr;
};

}  // namespace rooms
