/*
 * Sets up the room server's metrics and feeds them from two sides. Some values are pushed: the
 * constructor makes each series once and keeps a pointer to it, the server adds to counters as
 * things happen, and TakeCensus counts rooms and players into a Census that Publish writes to the
 * gauges. Others are pulled: a collector reads ServerStats only when it is run. StartMetrics ties
 * the registry to an HTTP endpoint and must succeed before TakeCensus is called, while ReadSocket
 * refreshes the socket figures in ServerStats and logs when kernel drops begin and end.
 */
#include "rooms/ServerMetrics.h"

#include "metrics/Endpoint.h"
#include "platform/Log.h"
#include "rooms/Server.h"
#include "rooms/SocketCounters.h"

namespace rooms {

using metrics::Labels;
using metrics::Writer;

// Tells a room without the property (None) from one whose value is not a known mode (Other). An
// int32 2 gives Battle; an integer 0 or 7, or a value of a type not tested below, such as a string
// "2", gives Other.
RoomMode ModeOf(const net::Properties& roomProps) {
  auto it = roomProps.find("Mode");
  if (it == roomProps.end()) return RoomMode::None;
  // Matches no case below, so a value that is not one of the listed integer types falls through to
  // Other.
  int64_t v = -1;
  std::visit(
      [&](const auto& x) {
        using T = std::decay_t<decltype(x)>;
        if constexpr (std::is_same_v<T, uint8_t> || std::is_same_v<T, int16_t> || std::is_same_v<T, int32_t> ||
                      std::is_same_v<T, int64_t>)
          v = int64_t(x);
      },
      it->second);
  // The game's modes: 1 race, 2 battle, 3 team battle (0 is its offline tutorial, never online).
  switch (v) {
    case 1: return RoomMode::Race;
    case 2: return RoomMode::Battle;
    case 3: return RoomMode::TeamBattle;
    default: return RoomMode::Other;
  }
}

// The names stand in the order of RoomMode, so a new mode needs its name at the same position. A
// value outside the enum is labelled "none" instead of reading past the array.
const char* ModeLabel(RoomMode m) {
  static const char* const names[] = {"none", "race", "battle", "team_battle", "other"};
  return names[size_t(m) < size_t(RoomMode::Count) ? size_t(m) : 0];
}

ServerMetrics::ServerMetrics(const std::string& region, const ServerStats& stats) {
  auto& r = registry_;
  auto& info = r.AddGauge("kestrova_rooms_info", "The room server's region and protocol version (always 1).",
                          {"region", "protocol"});
  info.With({region, std::to_string(net::kProtocolVersion)}).Set(1);

  auto& messages = r.AddCounter("kestrova_rooms_messages_total",
                                "Messages received from clients and handed on to be handled, by type (stream "
                                "records and calls are relayed; the rest are requests).",
                                {"type"});
  metrics::Counter& unknown = messages.With({"unknown"});
  // Fills all 256 slots, so Message can index with any uint8_t and needs neither a range nor a
  // null check. Ids that are unknown or not meant for the server share one counter, which keeps
  // odd client input from creating new label values.
  for (size_t i = 0; i < messages_.size(); ++i) {
    auto id = net::MsgId(i);
    messages_[i] = net::IsKnown(id) && net::IsToServer(id) ? &messages.With({net::MsgName(id)}) : &unknown;
  }
  auto& failures = r.AddCounter("kestrova_rooms_failures_total",
                                "Requests answered with a failure, by cause (code and name).", {"code", "cause"});
  // The slot number is the cause's code. Failed relies on this and counts a code beyond the array
  // under slot 0.
  for (size_t i = 0; i < failures_.size(); ++i)
    failures_[i] = &failures.With({std::to_string(i), net::CauseName(net::Cause(i))});
  throttled_ = &r.AddCounter("kestrova_rooms_throttled_total",
                             "Seconds in which a peer had packets dropped for going over its rate (one per peer "
                             "and second).")();
  sentBytes_ = &r.AddCounter("kestrova_rooms_sent_bytes_total", "Bytes of the messages queued for clients.")();
  pass_ = &r.AddHistogram("kestrova_rooms_pass_seconds",
                          "Work of one pass of the server's loop, from the wait's end to the next wait.", {})();
  // The bounds are in seconds: a round trip of 60 ms is observed as 0.06 and first counted in the
  // 0.075 bucket.
  roundTrip_ = &r.AddHistogram("kestrova_rooms_peer_round_trip_seconds",
                               "Round trips of the connected players as ENet measures them, one sample per player "
                               "and second.",
                               {}, {0.005, 0.01, 0.025, 0.05, 0.075, 0.1, 0.15, 0.2, 0.3, 0.5, 1, 2})();
  auto& rooms = r.AddGauge("kestrova_rooms_rooms", "Rooms open now, by the mode they play.", {"mode", "region"});
  auto& players = r.AddGauge("kestrova_rooms_peers",
                             "Players connected now, by the mode of the room they are in (lobby: in no room).",
                             {"mode", "region"});
  // A gauge exists for every mode from the start, even with no such room open, so Publish can
  // write all of them without a null check.
  for (size_t m = 0; m < size_t(RoomMode::Count); ++m) {
    rooms_[m] = &rooms.With({ModeLabel(RoomMode(m)), region});
    players_[m] = &players.With({ModeLabel(RoomMode(m)), region});
  }
  // "lobby" is one more value of the mode label on the players' gauge and not a RoomMode, so it
  // has its own pointer and its own field in Census.
  lobby_ = &players.With({"lobby", region});
  throttledPeers_ =
      &r.AddGauge("kestrova_rooms_throttled_peers", "Peers with packets dropped for the rate in the last second.")();

  // Counters the server keeps anyway, read when scraped.
  const ServerStats* s = &stats;
  // The list names the same families the callback writes, so a family added to one belongs in the
  // other too. The callback holds a bare pointer to the stats, which therefore have to outlive
  // this registry's use.
  r.AddCollector(
      {"kestrova_rooms_packets_received_total", "kestrova_rooms_packets_sent_total",
       "kestrova_rooms_received_bytes_total", "kestrova_rooms_dropped_packets_total",
       "kestrova_rooms_socket_receive_drops_total", "kestrova_rooms_socket_receive_buffer_bytes",
       "kestrova_rooms_socket_receive_queued_bytes", "kestrova_rooms_disconnected_peers_total",
       "kestrova_rooms_skipped_stream_records_total", "kestrova_rooms_connections_total",
       "kestrova_rooms_disconnections_total", "kestrova_rooms_refused_connections_total",
       "kestrova_rooms_connected_peers"},
      [s](Writer& w) {
        // For families with a single unlabelled sample. Those split by reason are written out
        // below, with the family once and then one sample per reason.
        auto one = [&w](const char* name, const char* help, const char* type, uint64_t v) {
          w.Family(name, help, type);
          w.Sample(name, {}, v);
        };
        one("kestrova_rooms_packets_received_total", "Packets received from clients.", "counter", s->packetsIn);
        one("kestrova_rooms_packets_sent_total", "Packets queued for clients.", "counter", s->packetsOut);
        one("kestrova_rooms_received_bytes_total", "Bytes of the packets received from clients.", "counter",
            s->bytesIn);
        w.Family("kestrova_rooms_dropped_packets_total", "Packets from clients the server dropped, by reason.",
                 "counter");
        w.Sample("kestrova_rooms_dropped_packets_total", {{"reason", "malformed"}}, s->dropsMalformed.load());
        w.Sample("kestrova_rooms_dropped_packets_total", {{"reason", "refused"}}, s->dropsRefused.load());
        w.Sample("kestrova_rooms_dropped_packets_total", {{"reason", "rate"}}, s->dropsRate.load());
        w.Sample("kestrova_rooms_dropped_packets_total", {{"reason", "oversize"}}, s->dropsOversize.load());
        one("kestrova_rooms_socket_receive_drops_total",
            "Datagrams the kernel dropped at the server's socket because its receive buffer was full.", "counter",
            s->socketDrops);
        one("kestrova_rooms_socket_receive_buffer_bytes",
            "The socket's receive buffer as the kernel granted it (with its bookkeeping).", "gauge",
            s->receiveBuffer);
        one("kestrova_rooms_socket_receive_queued_bytes", "Bytes waiting in the socket's receive buffer.", "gauge",
            s->receiveQueued);
        w.Family("kestrova_rooms_disconnected_peers_total", "Peers the server disconnected, by reason.", "counter");
        w.Sample("kestrova_rooms_disconnected_peers_total", {{"reason", "flooding"}}, s->kicked.load());
        w.Sample("kestrova_rooms_disconnected_peers_total", {{"reason", "slow"}}, s->slow.load());
        w.Sample("kestrova_rooms_disconnected_peers_total", {{"reason", "no_hello"}}, s->noHello.load());
        one("kestrova_rooms_skipped_stream_records_total",
            "Stream records left out for peers that did not take what they were sent.", "counter", s->skipped);
        one("kestrova_rooms_connections_total", "Connections made.", "counter", s->connects);
        one("kestrova_rooms_disconnections_total", "Connections ended.", "counter", s->disconnects);
        one("kestrova_rooms_refused_connections_total",
            "Connection attempts over an address's rate, dropped unanswered.", "counter", s->connectsRefused);
        one("kestrova_rooms_connected_peers", "Connections open now (players and those yet to say hello).",
            "gauge", s->peers);
      });
  r.AddProcessMetrics();
}

// Sets the gauges and does not add to them. As a Census starts at zero, a mode whose last room has
// closed falls back to 0 at the next call.
void ServerMetrics::Publish(const Census& c) {
  for (size_t m = 0; m < size_t(RoomMode::Count); ++m) {
    rooms_[m]->Set(c.rooms[m]);
    players_[m]->Set(c.players[m]);
  }
  lobby_->Set(c.lobby);
  throttledPeers_->Set(c.throttled);
}

// The registry is built first because the endpoint is constructed on it. AddPoolMetrics adds
// nothing while there is no pool, so the pool has to be created before this runs for its metrics
// to appear.
bool Server::StartMetrics(std::string* error) {
  const MetricsConfig& m = config_.metrics;
  metrics_ = std::make_unique<ServerMetrics>(config_.region, stats_);
  AddPoolMetrics(metrics_->registry());
  endpoint_ = std::make_unique<metrics::Endpoint>(metrics_->registry(), m.limits);
  std::string why;
  // A negative configured port means the room server's own number. Only then is port 0, any free
  // port, tried as well; a port set explicitly, say 9100, that cannot be opened makes the start
  // fail.
  bool ok = endpoint_->Start(m.address, uint16_t(m.port < 0 ? port_ : m.port), &why);
  // The room server's own number is only the default: another program may hold it over TCP.
  if (!ok && m.port < 0) ok = endpoint_->Start(m.address, 0, &why);
  if (!ok) {
    // The endpoint refers to the registry inside metrics_, so it goes first.
    endpoint_.reset();
    metrics_.reset();
    if (error) *error = why;
  }
  // Null after a failed start, since metrics_ was reset above.
  live_ = metrics_.get();
  return ok;
}

uint16_t Server::metricsPort() const { return endpoint_ ? endpoint_->port() : 0; }

double Server::metricsCpuSeconds() const { return endpoint_ ? endpoint_->cpuSeconds() : 0; }

// Turns the kernel's running drop count into drops since the start. With 40 at the start and 100
// now, drops is 60; if the last call stored 45, then 15 are new. A reading below the starting
// value counts as 0.
void Server::ReadSocket(double now) {
  if (!host_) return;
  SocketCounters c = ReadSocketCounters(host_->socket);
  if (!c.known) return;
  const uint64_t drops = c.drops >= dropsAtStart_ ? c.drops - dropsAtStart_ : 0;
  const uint64_t before = stats_.socketDrops.exchange(drops);
  stats_.receiveBuffer = c.receiveBuffer;
  stats_.receiveQueued = c.receiveQueued;
  if (drops > before) {
    dropsSeen_ = now;
    if (!dropping_) {
      // Once when it begins: an overloaded server would otherwise say so a thousand times a second.
      dropping_ = true;
      // The count before this first batch, so that the closing message includes it: a spell that
      // begins at 45 and ends at 200 is logged as 155 dropped.
      dropsLogged_ = before;
      // Linux reports twice the size that was asked for, to cover its bookkeeping, hence the
      // halving.
      Log::Warning("rooms: the kernel is dropping datagrams at the server's socket (" + std::to_string(drops - before) +
                   " just now): they come faster than the server reads them; its receive buffer holds " +
                   std::to_string(c.receiveBuffer / 2) + " bytes (rooms.receive_buffer)");
    }
  } else if (dropping_ && now - dropsSeen_ >= 10) {
    dropping_ = false;
    Log::Write("rooms: the kernel stopped dropping datagrams at the server's socket: " +
               std::to_string(drops - dropsLogged_) + " dropped in that spell, " + std::to_string(drops) +
               " since the start");
  }
}

// Needs metrics_ to exist. ModeOf never returns Count, so its result is a valid index into both
// arrays.
void Server::TakeCensus(double now) {
  ServerMetrics::Census c;
  for (auto& [app, lobby] : lobbies_) {
    for (auto& [name, room] : lobby.rooms) {
      size_t m = size_t(ModeOf(room->props));
      c.rooms[m] += 1;
      c.players[m] += uint32_t(room->members.size());
    }
  }
  for (auto& [ep, peer] : peers_) {
    if (!peer->hello) continue;
    if (!peer->room) ++c.lobby;
    // The drop count belongs to the peer's last window, which may be long over if the peer went
    // quiet, so it counts only while that window is under a second old.
    if (peer->windowDrops > 0 && now - peer->windowStart < 1.0) ++c.throttled;
    // ENet keeps round trips in milliseconds: 80 becomes 0.08.
    metrics_->RoundTrip(ep->roundTripTime / 1000.0);
  }
  metrics_->Publish(c);
}

}  // namespace rooms
