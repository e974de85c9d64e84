#pragma once
// The server's settings (see docs/backend-operations.md): one table of every key with its type, default and
// range (SettingsTable), checked before the server starts and read through platform/SettingsTable.h, so
// the config file, KESTROVA_BACKEND_* environment variables and command-line flags all work the same way.
#include <string>

#include "HttpServer.h"
#include "Service.h"

namespace Settings {
class Table;
}

namespace backend {

// Every setting kestrova-backend reads. A new one gets its row here (docs/developing.md).
const Settings::Table& SettingsTable();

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
