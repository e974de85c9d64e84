// kestrova-rooms: the realtime room server program (docs/rooms-operations.md).
//   kestrova-rooms [--config FILE] [--address A] [--port P] [--region R] [--set rooms.KEY=VALUE]...
//                  [--loss L] [--delay-ms D] [--jitter-ms J] [--status-interval S]
//   kestrova-rooms stats [--server HOST:PORT]
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/net/Link.h"
#include "platform/net/Protocol.h"
#include "rooms/Server.h"

namespace {

// Set by the signal handler and passed to Server::Run, which serves until it turns true. Nothing
// resets it, so one signal is enough.
std::atomic<bool> gStop{false};

// Only stores the flag, because little else is allowed inside a signal handler; the shutdown
// itself happens in Run on the main thread.
void OnSignal(int) { gStop = true; }

// Returns 2 so that a caller can print the text and fail in one statement; --help drops that value
// and exits with 0.
int Usage() {
  std::fprintf(stderr,
               "usage: kestrova-rooms [--config FILE] [--address A] [--port P] [--region R]\n"
               "                      [--set rooms.KEY=VALUE]... [--loss L] [--delay-ms D] [--jitter-ms J]\n"
               "                      [--status-interval SECONDS]\n"
               "       kestrova-rooms stats [--server HOST:PORT]\n");
  return 2;
}

// Asks a running server for its status line over the room protocol.
int StatsCommand(const std::string& server) {
  auto addr = net::ParseAddress(server);
  if (!addr) {
    std::fprintf(stderr, "kestrova-rooms stats: bad address %s\n", server.c_str());
    return 2;
  }
  // A null address makes a client-only host, with one peer slot for the single outgoing
  // connection.
  ENetHost* host = enet_host_create(nullptr, 1, net::kChannelCount, 0, 0);
  if (!host) return 1;
  ENetPeer* peer = enet_host_connect(host, &*addr, net::kChannelCount, 0);
  // 1 means no answer yet and keeps the loop running; a reply changes it to 0 or 3, which ends the
  // wait before the three seconds are up.
  int rc = 1;
  double until = net::MonotonicSeconds() + 3;
  ENetEvent ev;
  while (net::MonotonicSeconds() < until && rc == 1) {
    // Nothing within 50 ms, or an error, goes back to the deadline check, so the wait can overrun
    // it by about one such slice.
    if (enet_host_service(host, &ev, 50) <= 0) continue;
    if (ev.type == ENET_EVENT_TYPE_CONNECT) {
      auto bytes = net::Encode(net::StatsRequest{});
      // ENet copies the bytes, so the local buffer may go away. The send only queues the packet;
      // the next enet_host_service call puts it on the wire.
      enet_peer_send(peer, net::kControlChannel, enet_packet_create(bytes.data(), bytes.size(), ENET_PACKET_FLAG_RELIABLE));
    } else if (ev.type == ENET_EVENT_TYPE_RECEIVE) {
      // A packet that decodes as neither reply leaves rc at 1, and waiting continues.
      if (auto s = net::Decode<net::Stats>(ev.packet->data, ev.packet->dataLength)) {
        std::printf("%s\n", s->line.c_str());
        rc = 0;
      } else if (auto f = net::Decode<net::Failed>(ev.packet->data, ev.packet->dataLength)) {
        std::fprintf(stderr, "kestrova-rooms stats: refused (%s)\n", net::CauseName(net::Cause(f->cause)));
        rc = 3;
      }
      // A received packet belongs to the receiver, so it is released here whichever branch ran.
      enet_packet_destroy(ev.packet);
    } else if (ev.type == ENET_EVENT_TYPE_DISCONNECT) {
      break;
    }
  }
  if (rc == 1) std::fprintf(stderr, "kestrova-rooms stats: no answer from %s\n", server.c_str());
  // Sends the disconnect at once without waiting for an acknowledgement, as the host is destroyed
  // right after.
  enet_peer_disconnect_now(peer, 0);
  enet_host_destroy(host);
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "stats") == 0) {
    // Loopback because stats requests are accepted only from there by default, and 5055 is
    // ServerConfig's default port.
    std::string server = "127.0.0.1:5055";
    for (int i = 2; i < argc; ++i) {
      if (std::strcmp(argv[i], "--server") == 0 && i + 1 < argc)
        server = argv[++i];
      else
        return Usage();
    }
    return StatsCommand(server);
  }
  // The config file first, so flags given before it still win over it.
  for (int i = 1; i + 1 < argc; ++i)
    if (std::strcmp(argv[i], "--config") == 0) setenv("KESTROVA_CONFIG", argv[i + 1], 1);
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Advances i past the value, so the loop's own ++i lands on the next flag. It yields null when
    // the flag is the last argument.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    }
    // Taken before the flag is recognised, so every flag except help needs a value.
    if (!(v = value())) return Usage();
    if (a == "--config") {
      // read above
    } else if (a == "--address") {
      Settings::Override("rooms.address", v);
    } else if (a == "--port") {
      Settings::Override("rooms.port", v);
    } else if (a == "--region") {
      Settings::Override("rooms.region", v);
    } else if (a == "--status-interval") {
      Settings::Override("rooms.status_interval", v);
    } else if (a == "--loss") {
      Settings::Override("rooms.link.loss", v);
    } else if (a == "--delay-ms") {
      Settings::Override("rooms.link.delay_ms", v);
    } else if (a == "--jitter-ms") {
      Settings::Override("rooms.link.jitter_ms", v);
    } else if (a == "--set") {
      std::string kv = v;
      size_t eq = kv.find('=');
      // The rfind from position 0 is a prefix test. With rooms.rate=400 the split at index 10
      // gives rooms.rate and 400; later equals signs stay in the value.
      if (eq == std::string::npos || kv.rfind("rooms.", 0) != 0) return Usage();
      Settings::Override(kv.substr(0, eq), kv.substr(eq + 1));
    } else {
      return Usage();
    }
  }

  // Must follow the loop above, since the configuration is read from the settings here.
  rooms::Server server(rooms::ServerConfig::FromSettings());
  std::string error;
  if (!server.Start(&error)) {
    Log::Error("kestrova-rooms: " + error);
    return 1;
  }
  const auto& c = server.config();
  // Logs server.port() rather than the configured port, which may be 0 for any free one.
  Log::Write("kestrova-rooms listening on " + c.address + ":" + std::to_string(server.port()) + " region=" +
             c.region + " protocol=" + std::to_string(net::kProtocolVersion) +
             " max_peers=" + std::to_string(c.limits.maxPeers) + " slots=" + std::to_string(server.slots()));
  if (c.conditions.active())
    Log::Write("kestrova-rooms: link conditions loss=" + std::to_string(c.conditions.loss) +
               " delay_ms=" + std::to_string(c.conditions.delayMs) + " jitter_ms=" + std::to_string(c.conditions.jitterMs));

  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  // A write to a closed pipe then returns an error instead of ending the process.
  signal(SIGPIPE, SIG_IGN);

  server.Run(gStop);
  Log::Write("kestrova-rooms stopped: " + server.StatusLine());
  return 0;
}
