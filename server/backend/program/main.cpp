// kestrova-backend: the game's cloud backend server, and its operator commands (`admin ...`).
#include <signal.h>

#include <cstdlib>
#include <iostream>
#include <thread>

#include "../Admin.h"
#include "../BackendMetrics.h"
#include "../HttpServer.h"
#include "../Options.h"
#include "../Service.h"
#include "../postgres/Postgres.h"
#include "platform/Log.h"
#include "platform/Settings.h"

namespace {

int Usage(const std::string& why) {
  if (!why.empty()) std::cerr << "kestrova-backend: " << why << "\n";
  std::cerr << "usage: kestrova-backend [--port P] [--db TARGET] [--host H] [--config FILE]\n"
               "                        [--tls-cert FILE --tls-key FILE] [--hash-cost COST] [--access-log]\n"
               "       kestrova-backend admin [--db TARGET] COMMAND ...   (admin --help for the commands)\n"
               "  TARGET is a SQLite file or a postgresql:// URI; port 0 takes any free port.\n";
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  std::vector<std::string> args(argv + 1, argv + argc);
  backend::InstallPostgresDriver();  // before the admin commands too: they open the same databases
  // --config must be in place before the first setting is read.
  for (size_t i = 0; i + 1 < args.size(); ++i)
    if (args[i] == "--config") setenv("KESTROVA_CONFIG", args[i + 1].c_str(), 1);
  if (!args.empty() && args[0] == "admin") {
    std::vector<std::string> rest;
    for (size_t i = 1; i < args.size(); ++i) {
      if (args[i] == "--config") {
        ++i;
        continue;
      }
      rest.push_back(args[i]);
    }
    return backend::RunAdmin(rest, std::cout, std::cerr, std::cin);
  }
  const std::pair<const char*, const char*> flags[] = {
      {"--port", "backend.port"},           {"--db", "backend.db"},           {"--host", "backend.host"},
      {"--tls-cert", "backend.tls_cert"},   {"--tls-key", "backend.tls_key"}, {"--hash-cost", "backend.hash_cost"},
      {"--clock-offset-ms", "backend.clock_offset_ms"}};
  for (size_t i = 0; i < args.size(); ++i) {
    const std::string& a = args[i];
    if (a == "-h" || a == "--help") return Usage(""), 0;
    if (a == "--access-log") {
      Settings::Override("backend.access_log", "true");
      continue;
    }
    if (a == "--config") {
      ++i;
      continue;
    }
    bool known = false;
    for (auto& [flag, key] : flags)
      if (a == flag) {
        if (i + 1 >= args.size()) return Usage(a + " needs a value");
        Settings::Override(key, args[++i]);
        known = true;
      }
    if (!known) return Usage("unknown option " + a);
  }

  // Signals are taken by one thread with sigwait, so the server stops cleanly on SIGINT or SIGTERM.
  sigset_t stopSignals;
  sigemptyset(&stopSignals);
  sigaddset(&stopSignals, SIGINT);
  sigaddset(&stopSignals, SIGTERM);
  pthread_sigmask(SIG_BLOCK, &stopSignals, nullptr);
  signal(SIGPIPE, SIG_IGN);

  try {
    auto storeOptions = backend::StoreOptionsFromSettings();
    // Served at GET /metrics unless backend.metrics is false (docs/backend-operations.md).
    std::unique_ptr<backend::Metrics> metrics;
    if (Settings::GetBool("backend.metrics", true)) metrics = std::make_unique<backend::Metrics>();
    auto store = backend::OpenStore(storeOptions, metrics.get());
    auto serviceOptions = backend::ServiceOptionsFromSettings();
    serviceOptions.metrics = metrics.get();
    backend::Service service(*store, serviceOptions);
    backend::HttpOptions http = backend::HttpOptionsFromSettings();
    backend::HttpServer server(service, http);
    int port = server.Bind();
    // The first line of the log: tests and scripts read the port from it.
    Log::Write(std::string("kestrova-backend listening on ") + (server.tls() ? "https://" : "http://") + http.host +
               ":" + std::to_string(port));
    Log::Write("database: " + store->database().Describe());
    std::thread stopper([&] {
      int sig = 0;
      sigwait(&stopSignals, &sig);
      Log::Write("stopping on signal " + std::to_string(sig));
      server.Stop();
    });
    server.Run();
    // Run returns only after Stop; wake the stopper if it is still waiting (Run ended for another reason).
    pthread_kill(stopper.native_handle(), SIGTERM);
    stopper.join();
    Log::Write("stopped");
    return 0;
  } catch (const std::exception& e) {
    Log::Error(std::string("kestrova-backend: ") + e.what());
    return 1;
  }
}
