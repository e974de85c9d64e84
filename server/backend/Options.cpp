#include "Options.h"

#include <stdexcept>

#include "MeteredDb.h"
#include "platform/Settings.h"

namespace backend {

ServiceOptions ServiceOptionsFromSettings() {
  ServiceOptions o;
  std::string cost = Settings::GetString("backend.hash_cost", "interactive");
  if (!ParseHashCost(cost, &o.hashCost))
    throw std::runtime_error("backend.hash_cost must be min, interactive, moderate or sensitive");
  o.hashSlots = int(Settings::GetInt("backend.hash_threads", 0));
  o.hashProcesses = Settings::GetBool("backend.hash_processes", true);
  o.maxBodyBytes = size_t(std::max<int64_t>(1024, Settings::GetInt("backend.max_body_bytes", 1 << 20)));
  o.authPerMinute = Settings::GetDouble("backend.auth_per_minute", o.authPerMinute);
  o.authBurst = Settings::GetDouble("backend.auth_burst", o.authBurst);
  o.maxRecordBytes = size_t(std::max<int64_t>(1024, Settings::GetInt("backend.max_record_bytes", 1 << 20)));
  o.loginLimit.freeFailures = int(std::max<int64_t>(0, Settings::GetInt("backend.login_free_failures", 5)));
  o.loginLimit.maxBackoffSeconds =
      std::max(0.0, Settings::GetDouble("backend.login_backoff_max_seconds", o.loginLimit.maxBackoffSeconds));
  o.loginLimit.firstBackoffSeconds = std::min(o.loginLimit.firstBackoffSeconds, o.loginLimit.maxBackoffSeconds);
  o.clockOffsetMs = Settings::GetInt("backend.clock_offset_ms", 0);
  o.sessionDays = std::max<int64_t>(1, Settings::GetInt("backend.session_days", o.sessionDays));
  o.accessLog = Settings::GetBool("backend.access_log", false);
  o.metricsToken = Settings::GetString("backend.metrics_token", "");
  std::string classes = Settings::GetString("backend.operator_classes", "GameInfo,classMatchVersion");
  o.operatorClasses.clear();
  size_t i = 0;
  while (i <= classes.size()) {
    size_t j = classes.find(',', i);
    if (j == std::string::npos) j = classes.size();
    std::string c = classes.substr(i, j - i);
    while (!c.empty() && c.front() == ' ') c.erase(0, 1);
    while (!c.empty() && c.back() == ' ') c.pop_back();
    if (!c.empty()) o.operatorClasses.insert(c);
    i = j + 1;
  }
  return o;
}

HttpOptions HttpOptionsFromSettings() {
  HttpOptions o;
  o.host = Settings::GetString("backend.host", o.host);
  o.port = int(Settings::GetInt("backend.port", 0));
  o.certFile = Settings::GetString("backend.tls_cert", "");
  o.keyFile = Settings::GetString("backend.tls_key", "");
  o.threads = int(Settings::GetInt("backend.threads", 0));
  o.maxBodyBytes = size_t(std::max<int64_t>(1024, Settings::GetInt("backend.max_body_bytes", 1 << 20)));
  auto atLeast = [](const char* key, int64_t fallback, int64_t least) {
    return std::max<int64_t>(least, Settings::GetInt(key, fallback));
  };
  o.keepAliveSeconds = int(atLeast("backend.keep_alive_seconds", o.keepAliveSeconds, 1));
  o.maxHeaderBytes = size_t(atLeast("backend.max_header_bytes", int64_t(o.maxHeaderBytes), 1024));
  o.maxHeaders = int(atLeast("backend.max_headers", o.maxHeaders, 8));
  o.maxConnections = int(atLeast("backend.max_connections", o.maxConnections, 1));
  o.readTimeoutSeconds = int(atLeast("backend.read_timeout_seconds", o.readTimeoutSeconds, 1));
  o.writeTimeoutSeconds = int(atLeast("backend.write_timeout_seconds", o.writeTimeoutSeconds, 1));
  o.requestsPerUser = int(atLeast("backend.requests_per_user", o.requestsPerUser, 1));
  o.requestsPerAddress = int(atLeast("backend.requests_per_address", 0, 0));
  return o;
}

StoreOptions StoreOptionsFromSettings() {
  StoreOptions o;
  o.target = Settings::GetString("backend.db", o.target);
  o.synchronous = Settings::GetString("backend.sqlite_synchronous", o.synchronous);
  o.connections = int(std::max<int64_t>(1, Settings::GetInt("backend.db_connections", o.connections)));
  return o;
}

std::unique_ptr<Store> OpenStore(const StoreOptions& options, Metrics* metrics) {
  auto db = OpenDatabase(options.target, options.synchronous, options.connections);
  if (metrics) db = Metered(std::move(db), *metrics);
  auto store = std::make_unique<Store>(std::move(db));
  store->Migrate();
  return store;
}

}  // namespace backend
