// kestrova-rooms: the realtime room server program (docs/rooms-operations.md).
//   kestrova-rooms [--check] [--config FILE] [--address A] [--port P] [--region R] [--set rooms.KEY=VALUE]...
//                  [--loss L] [--delay-ms D] [--jitter-ms J] [--status-interval S]
//   kestrova-rooms stats [--server HOST:PORT]
#include <signal.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/SettingsTable.h"
#include "platform/net/Link.h"
#include "platform/net/Protocol.h"
#include "rooms/Server.h"
#include "rooms/StatsClient.h"

namespace {

// Read when no --config is given, if it exists.
const char* const kSystemConfig = "/etc/kestrova/rooms.conf";

// The signal handlers do no more than set these flags. Logging or reading files inside a handler
// could deadlock on a lock the interrupted code holds, so the loop in main does the work between
// two Service calls.
std::atomic<bool> gStop{false};
std::atomic<bool> gReload{false};

void OnSignal(int) { gStop = true; }
void OnReload(int) { gReload = true; }

// SIGHUP: the config file again. A file with a mistake is refused and the running values kept; a change to
// a setting that only a restart can apply (the port, the slots) is named.
void Reload(rooms::Server& server) {
  std::vector<std::string> problems;
  // The keys that changed come back as the result and mistakes go into problems. One problem is
  // enough to return before Reconfigure, so the server is not handed half of a new file.
  auto changed = Settings::Reload(rooms::SettingsTable(), &problems);
  if (!problems.empty()) {
    for (const auto& p : problems) Log::Error("kestrova-rooms: reload: " + p);
    Log::Error("kestrova-rooms: reload refused; the running configuration is kept");
    return;
  }
  // Collects the changed keys marked Restart, each with a leading space, so that the warning below
  // can append them straight after its colon.
  std::string later;
  for (const auto& key : changed)
    if (rooms::SettingsTable().Row(key).apply == Settings::Apply::Restart) later += " " + key;
  // FromSettings builds the config from the settings as they stand, so it has to follow the
  // successful Reload.
  server.Reconfigure(rooms::ServerConfig::FromSettings());
  Log::Write("kestrova-rooms: configuration reloaded from " +
             (Settings::FilePath().empty() ? std::string("(no file)") : Settings::FilePath().string()) + ", " +
             std::to_string(changed.size()) + " changed");
  if (!later.empty()) Log::Warning("kestrova-rooms: takes effect at the next start:" + later);
}

// Returns 2 so that callers can write "return Usage()" for a bad command line. The --help branch
// ignores that value and exits with 0.
int Usage() {
  std::fprintf(stderr,
               "usage: kestrova-rooms [--check] [--config FILE] [--address A] [--port P] [--region R]\n"
               "                      [--set rooms.KEY=VALUE]... [--loss L] [--delay-ms D] [--jitter-ms J]\n"
               "                      [--status-interval SECONDS]\n"
               "       kestrova-rooms stats [--server HOST:PORT]\n"
               "  --check checks the configuration (the file, environment and flags) and exits.\n");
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
  // Scripts can tell the outcomes apart: 0 answered, 3 refused by the server, 2 an address that
  // does not parse, 1 anything else, such as no answer in time. rfind with position 0 tests for a
  // prefix, so the wording "bad address" in AskStats is part of this contract.
  return a.refused ? 3 : a.error.rfind("bad address", 0) == 0 ? 2 : 1;
}

}  // namespace

int main(int argc, char** argv) {
  Log::StampLines();
  // Recognised only as the first argument, and handled before the server's configuration is
  // loaded, so a broken config file does not stop a stats query.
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
  std::string configFile;
  bool checkOnly = false;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    // Takes the next argument and moves i past it, or gives null at the end of the list without
    // moving.
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    const char* v = nullptr;
    if (a == "--help" || a == "-h") {
      Usage();
      return 0;
    }
    if (a == "--check") {
      checkOnly = true;
      continue;
    }
    // Past this point each flag needs a value, so flags without one must be handled above. An
    // unknown flag also consumes its neighbour first, which does no harm because it ends in Usage
    // anyway.
    if (!(v = value())) return Usage();
    // The flag as typed, for example "--port 6000", handed over with the override to say where the
    // value came from.
    const std::string origin = a + " " + v;
    if (a == "--config") {
      configFile = v;
    } else if (a == "--address") {
      Settings::OverrideFrom("rooms.address", v, origin);
    } else if (a == "--port") {
      Settings::OverrideFrom("rooms.port", v, origin);
    } else if (a == "--region") {
      Settings::OverrideFrom("rooms.region", v, origin);
    } else if (a == "--status-interval") {
      Settings::OverrideFrom("rooms.status_interval", v, origin);
    } else if (a == "--loss") {
      Settings::OverrideFrom("rooms.link.loss", v, origin);
    } else if (a == "--delay-ms") {
      Settings::OverrideFrom("rooms.link.delay_ms", v, origin);
    } else if (a == "--jitter-ms") {
      Settings::OverrideFrom("rooms.link.jitter_ms", v, origin);
    } else if (a == "--set") {
      std::string kv = v;
      // Splits at the first '=', so a value may contain more of them: "rooms.region=a=b" sets
      // rooms.region to "a=b".
      size_t eq = kv.find('=');
      if (eq == std::string::npos) return Usage();
      Settings::OverrideFrom(kv.substr(0, eq), kv.substr(eq + 1), origin);
    } else {
      return Usage();
    }
  }
  // Nothing starts on a configuration with a mistake in it: a misspelt limit would silently be the default.
  std::vector<std::string> problems;
  // Has to wait until the whole command line is read, since --config may come after other flags
  // and the overrides are to be checked along with the file.
  if (!Settings::LoadServer(rooms::SettingsTable(), configFile, kSystemConfig, &problems)) {
    for (const auto& p : problems) Log::Error("kestrova-rooms: " + p);
    Log::Error("kestrova-rooms: not started: the configuration has " + std::to_string(problems.size()) +
               (problems.size() == 1 ? " problem" : " problems"));
    return 2;
  }
  // Leaves before a Server is constructed, so a configuration can be checked while another
  // instance is running on the same port.
  if (checkOnly) {
    std::printf("kestrova-rooms: the configuration is good\n");
    return 0;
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
  // A metrics port of 0 means there is no endpoint to announce. An address with a colon is IPv6
  // and gets brackets, so "::1" is logged as "[::1]" and its colons do not run into the port.
  if (server.metricsPort())
    Log::Write("kestrova-rooms metrics on http://" + (c.metrics.address.find(':') != std::string::npos
                                                          ? "[" + c.metrics.address + "]"
                                                          : c.metrics.address) +
               ":" + std::to_string(server.metricsPort()) + "/metrics");
  if (c.conditions.active())
    Log::Write("kestrova-rooms: link conditions loss=" + std::to_string(c.conditions.loss) +
               " delay_ms=" + std::to_string(c.conditions.delayMs) + " jitter_ms=" + std::to_string(c.conditions.jitterMs));

  // The handlers go in after Start has succeeded. Until then these signals keep their default
  // action and end the process, so a SIGHUP meant as a reload should wait for the listening line
  // in the log.
  struct sigaction sa{};
  sa.sa_handler = OnSignal;
  sigaction(SIGTERM, &sa, nullptr);
  sigaction(SIGINT, &sa, nullptr);
  struct sigaction hup{};
  hup.sa_handler = OnReload;
  sigaction(SIGHUP, &hup, nullptr);
  // Writing to a connection the other end has closed then fails with EPIPE instead of killing the
  // whole server.
  signal(SIGPIPE, SIG_IGN);

  while (!gStop) {
    server.Service(50);
    // The flag is cleared before the reload begins, so a SIGHUP that arrives during it causes
    // another pass and a later edit of the file is not missed. Several signals before this check
    // merge into one reload.
    if (gReload.exchange(false)) Reload(server);
  }
  server.Shutdown();
  // The status line is read after Shutdown, so the counters logged last include whatever the
  // shutdown changed in them.
  Log::Write("kestrova-rooms stopped: " + server.StatusLine());
  return 0;
}
