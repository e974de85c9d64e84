/*
 * Gets a status line from a running room server by joining it as a short-lived ENet client, and
 * picks counters out of such a line. The request goes out once the connection is up, and the first
 * decodable reply or refusal ends the wait. Both calls are blocking and keep no state between
 * them, so the text of the line is all that links them.
 */
#include "rooms/StatsClient.h"

#include <cstdlib>

#include "platform/net/Link.h"
#include "platform/net/Protocol.h"

namespace rooms {

StatsAnswer AskStats(const std::string& server, double timeoutSec) {
  StatsAnswer a;
  auto addr = net::ParseAddress(server);
  if (!addr) {
    a.error = "bad address " + server;
    return a;
  }
  if (!net::EnsureEnet()) {
    a.error = "ENet did not start";
    return a;
  }
  ENetHost* host = enet_host_create(nullptr, 1, net::kChannelCount, 0, 0);
  if (!host) {
    a.error = "cannot make an ENet host";
    return a;
  }
  ENetPeer* peer = enet_host_connect(host, &*addr, net::kChannelCount, 0);
  // One deadline covers both connecting and waiting for the answer, so a slow handshake leaves
  // less time for the reply.
  double until = net::MonotonicSeconds() + timeoutSec;
  bool done = false;
  ENetEvent ev;
  while (!done && net::MonotonicSeconds() < until) {
    // Zero means 50 ms passed with no event and a negative value is an ENet error. Both just try
    // again until the deadline.
    if (enet_host_service(host, &ev, 50) <= 0) continue;
    if (ev.type == ENET_EVENT_TYPE_CONNECT) {
      auto bytes = net::Encode(net::StatsRequest{});
      enet_peer_send(peer, net::kControlChannel,
                     enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
      // A pool adds a line per server to the status line.
      if (auto s = net::Decode<net::Stats>(ev.packet->data, ev.packet->dataLength, net::ReadLimits{1 << 16, 16})) {
        a.line = s->line;
        done = true;
      } else if (auto f = net::Decode<net::Failed>(ev.packet->data, ev.packet->dataLength)) {
        a.error = std::string("refused (") + net::CauseName(net::Cause(f->cause)) + ")";
        a.refused = done = true;
      }
      enet_packet_destroy(ev.packet);
    } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
      // Leaves done false, so a server that hangs up before answering is reported as "no answer".
      break;
    }
  }
  if (!done) a.error = "no answer from " + server;
  // Said goodbye properly, so the server does not keep the slot until its timeout.
  enet_peer_disconnect(peer, 0);
  // ENet sends the disconnect only while the host is serviced, hence this second loop of at most
  // 0.2 s. Packets still arriving must be destroyed here too.
  double bye = net::MonotonicSeconds() + 0.2;
  while (net::MonotonicSeconds() < bye) {
    int r = enet_host_service(host, &ev, 10);
    if (r < 0 || (r > 0 && ev.type == ENET_EVENT_TYPE_DISCONNECT)) break;
    if (r > 0 && ev.type == ENET_EVENT_TYPE_RECEIVE) enet_packet_destroy(ev.packet);
  }
  enet_peer_reset(peer);
  enet_host_destroy(host);
  return a;
}

std::optional<uint64_t> StatusField(const std::string& line, const std::string& name) {
  const std::string key = name + "=";
  for (size_t at = line.find(key); at != std::string::npos; at = line.find(key, at + 1)) {
    // For "drops" in "socket_drops=4 drops=9", the match at 7 follows '_' and is skipped; the one
    // at 15 follows a space and gives 9.
    if (at > 0 && line[at - 1] != ' ' && line[at - 1] != '(') continue;  // "drops" inside "socket_drops"
    const char* p = line.c_str() + at + key.size();
    char* end = nullptr;
    unsigned long long v = std::strtoull(p, &end, 10);
    // With no digits after the '=', end stays at p and the search goes on, so a counter of 0 is
    // told apart from a missing one.
    if (end != p) return uint64_t(v);
  }
  return std::nullopt;
}

}  // namespace rooms
