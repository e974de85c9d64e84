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
#include "rooms/StatsClient.h"

namespace {

std::atomic<bool> gStop{false};

void OnSignal(int) { gStop = true; }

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
  rooms::StatsAnswer a = rooms::AskStats(server);
  if (!a.line.empty()) {
    std::printf("%s\n", a.line.c_str());
    return 0;
  }
  std::fprintf(stderr, "kestrova-rooms stats: %s\n", a.error.c_str());
  return a.refused ? 3 : a.error.rfind("bad address", 0) == 0 ? 2 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc > 1 && std::strcmp(argv[1], "stats") == 0) {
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
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    }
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
      if (eq == std::string::npos || kv.rfind("rooms.", 0) != 0) return Usage();
      Settings::Override(kv.substr(0, eq), kv.substr(eq + 1));
    } else {
      return Usage();
    }
  }

  rooms::Server server(rooms::ServerConfig::FromSettings());
  std::string error;
  if (!server.Start(&error)) {
    Log::Error("kestrova-rooms: " + error);
    return 1;
  }
  const auto& c = server.config();
  Log::Write("kestrova-rooms listening on " + c.address + ":" + std::to_string(server.port()) + " region=" +
             c.region + " protocol=" + std::to_string(net::kProtocolVersion) +
             " max_peers=" + std::to_string(c.limits.maxPeers) + " slots=" + std::to_string(server.slots()));
  if (server.metricsPort())
    Log::Write("kestrova-rooms metrics on http://" + (c.metrics.address.find(':') != std::string::npos
                                                          ? "[" + c.metrics.address + "]"
                                                          : c.metrics.address) +
               ":" + std::to_string(server.metricsPort()) + "/metrics");
  if (c.conditions.active())
    Log::Write("kestrova-rooms: link conditions loss=" + std::to_string(c.conditions.loss) +
               " delay_ms=" + std::to_string(c.conditions.delayMs) + " jitter_ms=" + std::to_string(c.conditions.jitterMs));

  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  signal(SIGPIPE, SIG_IGN);

  server.Run(gStop);
  Log::Write("kestrova-rooms stopped: " + server.StatusLine());
  return 0;
}
