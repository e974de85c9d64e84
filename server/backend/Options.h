#pragma once
// The server's settings (see docs/backend-operations.md): read through platform/Settings, so the config
// file, KESTROVA_BACKEND_* environment variables and command-line overrides all work the same way.
#include <string>

#include "HttpServer.h"
#include "Service.h"

namespace backend {

struct StoreOptions {
  std::string target = "kestrova-backend.db";  // a SQLite path, or a postgresql:// URI
  std::string synchronous = "NORMAL";          // SQLite only; NORMAL is durable to the last commit but one in WAL
  int connections = 8;
};

ServiceOptions ServiceOptionsFromSettings();
HttpOptions HttpOptionsFromSettings();
StoreOptions StoreOptionsFromSettings();

// Opens the database and brings its schema up to date; with metrics, its timings are counted there.
// Throws DbError.
std::unique_ptr<Store> OpenStore(const StoreOptions& options, Metrics* metrics = nullptr);

}  // namespace backend
