#pragma once
// Holds back the acknowledgements a client owes the server for its reliable messages, so that they leave
// with the client's next datagram instead of in one of their own. ENet acknowledges inside its service call,
// right after it receives; on a phone streaming its runner many times a second, most of those datagrams
// carried nothing else, and each costs 28 bytes of IP and UDP headers plus ENet's own.
//
// Take() runs on the receive path (the host's intercept, before ENet reads the datagram): for a datagram
// from the server whose every command it can vouch ENet will accept, it clears the reliable sends'
// acknowledge flag and remembers what to acknowledge. Release() hands those to ENet, which sends them with
// whatever is queued. Anything else (fragments, pings, connection control, a datagram that does not parse)
// is left untouched and acknowledged by ENet at once, as always.
#include <enet/enet.h>

#include <cstdint>
#include <vector>

namespace net {

class AckHold {
 public:
  // Reads the datagram ENet has just received (host->receivedData); peer is the host's server peer.
  void Take(ENetHost* host, ENetPeer* peer, double now);
  // Queues every held acknowledgement on the peer for its next datagram.
  void Release(ENetPeer* peer);
  // Forgets what is held (the peer is gone).
  void Clear() { held_.clear(); }
  bool empty() const { return held_.empty(); }
  // When the oldest held acknowledgement was taken (only when not empty).
  double oldest() const { return oldest_; }
  uint64_t taken() const { return taken_; }

 private:
  struct Held {
    uint8_t channel;
    uint16_t sequence;  // host order
    uint16_t sentTime;  // the sender's, echoed back for its round-trip time
  };
  std::vector<Held> held_;
  double oldest_ = 0;
  uint64_t taken_ = 0;
};

}  // namespace net
