// kestrova-backend: the game's cloud backend server, and its operator commands (`admin ...`).
#include <signal.h>

#include <atomic>
#include <cstdlib>
#include <iostream>
#include <thread>
#include <vector>

#include "../Admin.h"
#include "../BackendMetrics.h"
#include "../HttpServer.h"
#include "../Options.h"
#include "../Service.h"
#include "../postgres/Postgres.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/SettingsTable.h"

namespace {

int Usage(const std::string& why) {
  if (!why.empty()) std::cerr << "kestrova-backend: " << why << "\n";
  std::cerr << "usage: kestrova-backend [--check] [--port P] [--db TARGET] [--host H] [--config FILE]\n"
               "                        [--tls-cert FILE --tls-key FILE] [--hash-cost COST] [--access-log]\n"
               "       kestrova-backend admin [--db TARGET] COMMAND ...   (admin --help for the commands)\n"
               "  TARGET is a SQLite file or a postgresql:// URI; port 0 takes any free port.\n"
               "  --check checks the configuration (the file, environment and flags) and exits.\n";
  return 2;
}

// Read when no --config is given, if it exists.
const char* const kSystemConfig = "/etc/kestrova/backend.conf";

// Reads and checks the configuration; false (after logging every problem) when it has a mistake.
bool LoadConfig(const std::string& configFile) {
  std::vector<std::string> problems;
  if (Settings::LoadServer(backend::SettingsTable(), configFile, kSystemConfig, &problems)) return true;
  for (const auto& p : problems) Log::Error("kestrova-backend: " + p);
  Log::Error("kestrova-backend: not started: the configuration has " + std::to_string(problems.size()) +
             (problems.size() == 1 ? " problem" : " problems"));
  return false;
}

// SIGHUP: the config file again, and the TLS certificate and key (renewed in place or named anew). A file
// with a mistake, or a certificate that does not load, is refused and the running ones kept.
void Reload(backend::HttpServer& server) {
  const auto& table = backend::SettingsTable();
  std::vector<std::string> problems;
  auto changed = Settings::Reload(table, &problems);
  if (!problems.empty()) {
    for (const auto& p : problems) Log::Error("kestrova-backend: reload: " + p);
    Log::Error("kestrova-backend: reload refused; the running configuration is kept");
    return;
  }
  std::string later;
  for (const auto& key : changed)
    if (table.Row(key).apply == Settings::Apply::Restart) later += " " + key;
  std::string path = Settings::FilePath().empty() ? std::string("(no file)") : Settings::FilePath().string();
  Log::Write("configuration reloaded from " + path + ", " + std::to_string(changed.size()) + " changed");
  if (!later.empty()) Log::Warning("takes effect at the next start:" + later);
  if (server.tls()) {
    const auto http = backend::HttpOptionsFromSettings();
    std::string error;
    if (server.ReloadTls(http.certFile, http.keyFile, &error))
      Log::Write("TLS certificate reloaded from " + http.certFile);
    else
      Log::Error("kestrova-backend: reload: " + error + "; the running certificate is kept");
  }
}

}  // namespace

int main(int argc, char** argv) {
  Log::StampLines();
  std::vector<std::string> args(argv + 1, argv + argc);
  backend::InstallPostgresDriver();  // before the admin commands too: they open the same databases
  std::string configFile;
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--config") configFile = args[i + 1];
  if (!args.empty() && args[0] == "admin") {
    std::vector<std::string> rest;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--config") {
        ++i;
        continue;
      }
      rest.push_back(args[i]);
    }
    if (!LoadConfig(configFile)) return 2;
    return backend::RunAdmin(rest, std::cout, std::cerr, std::cin);
  }
  const std::pair<const char*, const char*> flags[] = {
      {"--port", "backend.port"},           {"--db", "backend.db"},           {"--host", "backend.host"},
      {"--tls-cert", "backend.tls_cert"},   {"--tls-key", "backend.tls_key"}, {"--hash-cost", "backend.hash_cost"},
      {"--clock-offset-ms", "backend.clock_offset_ms"}};
  bool checkOnly = false;
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") return Usage(""), 0;
    if (a == "--check") {
      checkOnly = true;
      continue;
    }
    if (a == "--access-log") {
      Settings::OverrideFrom("backend.access_log", "true", a);
      continue;
    }
    if (a == "--config") {
      if (i + 1 >= args.size()) return Usage(a + " needs a value");
      ++i;
      continue;
    }
    bool known = false;
    for (auto& [flag, key] : flags)
      if (a == flag) {
        if (i + 1 >= args.size()) return Usage(a + " needs a value");
        ++i;
        Settings::OverrideFrom(key, args[i], a + " " + args[i]);
        known = true;
      }
    if (!known) return Usage("unknown option " + a);
  }
  if (!LoadConfig(configFile)) return 2;
  if (checkOnly) {
    std::cout << "kestrova-backend: the configuration is good\n";
    return 0;
  }

  // Signals are taken by one thread with sigwait: SIGINT or SIGTERM stop the server cleanly, SIGHUP reloads.
  sigset_t signals;
  sigemptyset(&signals);
  sigaddset(&signals, SIGINT);
  sigaddset(&signals, SIGTERM);
  sigaddset(&signals, SIGHUP);
  pthread_sigmask(SIG_BLOCK, &signals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    auto storeOptions = backend::StoreOptionsFromSettings();
    // Served at GET /metrics unless backend.metrics is false (docs/backend-operations.md).
    std::unique_ptr<backend::Metrics> metrics;
    if (Settings::Flag(backend::SettingsTable(), "backend.metrics")) metrics = std::make_unique<backend::Metrics>();
    auto store = backend::OpenStore(storeOptions, metrics.get());
    auto serviceOptions = backend::ServiceOptionsFromSettings();
    serviceOptions.metrics = metrics.get();
    backend::Service service(*store, serviceOptions);
    backend::HttpOptions http = backend::HttpOptionsFromSettings();
    backend::HttpServer server(service, http);
    int port = server.Bind();
    // The first line of the log: tests and scripts read the port from it.
    const bool v6 = http.host.find(':') != std::string::npos;
    Log::Write(std::string("kestrova-backend listening on ") + (server.tls() ? "https://" : "http://") +
               (v6 ? "[" + http.host + "]" : http.host) + ":" + std::to_string(port));
    Log::Write("database: " + store->database().Describe());
    std::atomic<bool> done{false};
    std::thread signaller([&] {
      for (;;) {
        int sig = 0;
        sigwait(&signals, &sig);
        if (done) return;
        if (sig == SIGHUP) {
          Reload(server);
          continue;
        }
        Log::Write("stopping on signal " + std::to_string(sig));
        server.Stop();
        return;
      }
    });
    server.Run();
    // Run returns only after Stop; wake the signal thread if it is still waiting (Run ended for another reason).
    done = true;
    pthread_kill(signaller.native_handle(), SIGTERM);
    signaller.join();
    Log::Write("stopped");
    return 0;
  } catch (const std::exception& e) {
    Log::Error(std::string("kestrova-backend: ") + e.what());
    return 1;
  }
}
