/*
 * Turns the backend's settings into the option structs that configure the service, the HTTP server
 * and the store. One table holds the keys with their defaults and bounds; the three functions
 * after it each fill a default struct from the table's current values. A field without a key, such
 * as the login limiter's maxAccounts, therefore keeps its struct's default. Keys are matched by
 * their text, so renaming one means changing both the table and its readers. OpenStore then turns
 * StoreOptions into a migrated Store, timed when metrics are given.
 */
#include "Options.h"

#include <algorithm>
#include <stdexcept>

#include "MeteredDb.h"
#include "platform/SettingsTable.h"

namespace backend {

namespace {

// Gives the hash cost as a settings word, for the table's default. The words must agree with the
// choices listed for backend.hash_cost and with what ParseHashCost accepts, so a new cost has to
// be added in all of these places.
const char* HashCostName(HashCost c) {
  switch (c) {
    case HashCost::Min: return "min";
    case HashCost::Interactive: return "interactive";
    case HashCost::Moderate: return "moderate";
    case HashCost::Sensitive: return "sensitive";
  }
  // Reached only by a value none of the cases names; the switch has no default label, so compilers
  // can warn about an enumerator left out.
  return "interactive";
}

// Writes a set as one comma-separated setting, in the set's sorted order: {"b", "a"} becomes "a,b"
// and an empty set "". ServiceOptionsFromSettings splits it again, so a name containing a comma
// would come back as two.
std::string Join(const std::set<std::string>& words) {
  std::string out;
  for (const auto& w : words) out += (out.empty() ? "" : ",") + w;
  return out;
}

}  // namespace

// Built on the first call and kept for the life of the program, so the reference stays valid; the
// language makes that first call safe from several threads.
const Settings::Table& SettingsTable() {
  static const Settings::Table table = [] {
    using namespace Settings;
    // The defaults are the option structs' own (Service.h, HttpServer.h, Options.h).
    const ServiceOptions s;
    const HttpOptions h;
    const StoreOptions d;
    // Also scales the clock offset's bounds: kGiB * 1000 milliseconds is about 34 years either
    // way, too large for a 32-bit int.
    constexpr int64_t kGiB = int64_t(1) << 30;
    return Table("kestrova-backend",
                 {
                     TextKey("backend.db", d.target),
                     TextKey("backend.host", h.host),
                     IntKey("backend.port", h.port, 0, 65535),
                     // Read again on SIGHUP: a renewed certificate serves new connections at once.
                     TextKey("backend.tls_cert", h.certFile, Apply::Live),
                     TextKey("backend.tls_key", h.keyFile, Apply::Live),
                     IntKey("backend.threads", h.threads, 0, 4096),
                     IntKey("backend.network_threads", h.networkThreads, 0, 256),
                     IntKey("backend.max_body_bytes", int64_t(h.maxBodyBytes), 1024, kGiB),
                     IntKey("backend.keep_alive_seconds", h.keepAliveSeconds, 1, 3600),
                     IntKey("backend.max_header_bytes", int64_t(h.maxHeaderBytes), 1024, 1 << 24),
                     IntKey("backend.max_headers", h.maxHeaders, 8, 100000),
                     IntKey("backend.max_connections", h.maxConnections, 1, 10000000),
                     IntKey("backend.read_timeout_seconds", h.readTimeoutSeconds, 1, 3600),
                     IntKey("backend.write_timeout_seconds", h.writeTimeoutSeconds, 1, 3600),
                     IntKey("backend.requests_per_user", h.requestsPerUser, 1, 10000),
                     IntKey("backend.requests_per_address", h.requestsPerAddress, 0, 100000),
                     ChoiceKey("backend.hash_cost", HashCostName(s.hashCost), "min|interactive|moderate|sensitive"),
                     IntKey("backend.hash_threads", s.hashSlots, 0, 4096),
                     BoolKey("backend.hash_processes", true),  // the program hashes in worker processes
                     NumberKey("backend.hash_timeout_seconds", s.hashTimeoutSeconds, 1, 3600),
                     IntKey("backend.max_password_bytes", int64_t(s.maxPasswordBytes), 1, int64_t(kMaxPasswordBytes)),
                     NumberKey("backend.auth_per_minute", s.authPerMinute, 0.01, 1e9),
                     NumberKey("backend.auth_burst", s.authBurst, 1, 1e9),
                     IntKey("backend.max_record_bytes", int64_t(s.maxRecordBytes), 1024, kGiB),
                     IntKey("backend.login_free_failures", s.loginLimit.freeFailures, 0, 1000000),
                     NumberKey("backend.login_backoff_max_seconds", s.loginLimit.maxBackoffSeconds, 0, 86400),
                     IntKey("backend.clock_offset_ms", s.clockOffsetMs, -kGiB * 1000, kGiB * 1000),
                     IntKey("backend.session_days", s.sessionDays, 1, 3650),
                     IntKey("backend.max_sessions_per_user", s.maxSessionsPerUser, 1, 100000),
                     BoolKey("backend.access_log", s.accessLog),
                     TextKey("backend.operator_classes", Join(s.operatorClasses)),
                     BoolKey("backend.metrics", true),  // the program serves GET /metrics unless told not to
                     // A secret: never logged (a text key has no value that could be refused and shown).
                     TextKey("backend.metrics_token", s.metricsToken),
                     ChoiceKey("backend.sqlite_synchronous", d.synchronous, "OFF|NORMAL|FULL|EXTRA"),
                     IntKey("backend.db_connections", d.connections, 1, 1024),
                 });
  }();
  return table;
}

ServiceOptions ServiceOptionsFromSettings() {
  const auto& t = SettingsTable();
  ServiceOptions o;
  // An unknown word stops the caller with an exception instead of quietly hashing at the default
  // cost.
  if (!ParseHashCost(Settings::Text(t, "backend.hash_cost"), &o.hashCost))
    throw std::runtime_error("backend.hash_cost must be min, interactive, moderate or sensitive");
  o.hashSlots = int(Settings::Int(t, "backend.hash_threads"));
  o.hashProcesses = Settings::Flag(t, "backend.hash_processes");
  o.hashTimeoutSeconds = Settings::Number(t, "backend.hash_timeout_seconds");
  o.maxPasswordBytes = size_t(Settings::Int(t, "backend.max_password_bytes"));
  // HttpOptionsFromSettings reads the same key, so the service and the transport work with one
  // body limit.
  o.maxBodyBytes = size_t(Settings::Int(t, "backend.max_body_bytes"));
  o.authPerMinute = Settings::Number(t, "backend.auth_per_minute");
  o.authBurst = Settings::Number(t, "backend.auth_burst");
  o.maxRecordBytes = size_t(Settings::Int(t, "backend.max_record_bytes"));
  o.loginLimit.freeFailures = int(Settings::Int(t, "backend.login_free_failures"));
  o.loginLimit.maxBackoffSeconds = Settings::Number(t, "backend.login_backoff_max_seconds");
  // The first wait has no key of its own, so it is lowered to fit a smaller maximum: with 0.5 set,
  // its default of 1 becomes 0.5. With 0 both are 0, and LoginLimiter::Failed then opens the
  // account again at once.
  o.loginLimit.firstBackoffSeconds = std::min(o.loginLimit.firstBackoffSeconds, o.loginLimit.maxBackoffSeconds);
  o.clockOffsetMs = Settings::Int(t, "backend.clock_offset_ms");
  o.sessionDays = Settings::Int(t, "backend.session_days");
  o.maxSessionsPerUser = Settings::Int(t, "backend.max_sessions_per_user");
  o.accessLog = Settings::Flag(t, "backend.access_log");
  o.metricsToken = Settings::Text(t, "backend.metrics_token");
  std::string classes = Settings::Text(t, "backend.operator_classes");
  // The table's default already contains the default classes. Without this clear, a setting could
  // only add to them, never remove one.
  o.operatorClasses.clear();
  size_t i = 0;
  // For "a, b" (size 4), i goes 0, 2, 5: the pieces are "a" and " b", and 5 ends the loop. An
  // empty text makes one pass with an empty piece.
  while (i <= classes.size()) {
    size_t j = classes.find(',', i);
    if (j == std::string::npos) j = classes.size();
    std::string c = classes.substr(i, j - i);
    while (!c.empty() && c.front() == ' ') c.erase(0, 1);
    while (!c.empty() && c.back() == ' ') c.pop_back();
    // Empty pieces, as in "a,,b" or after a trailing comma, are dropped, and the set merges
    // duplicates.
    if (!c.empty()) o.operatorClasses.insert(c);
    i = j + 1;
  }
  return o;
}

// Zeros for the port, thread counts and requests per address are passed on unchanged, as
// HttpOptions gives them their own meaning. The casts to int rely on the table's upper bounds, the
// largest here being 10000000.
HttpOptions HttpOptionsFromSettings() {
  const auto& t = SettingsTable();
  HttpOptions o;
  o.host = Settings::Text(t, "backend.host");
  o.port = int(Settings::Int(t, "backend.port"));
  // These are copies: a later change to the live keys does not reach a struct already returned,
  // and a running server takes new files through ReloadTls.
  o.certFile = Settings::Text(t, "backend.tls_cert");
  o.keyFile = Settings::Text(t, "backend.tls_key");
  o.threads = int(Settings::Int(t, "backend.threads"));
  o.networkThreads = int(Settings::Int(t, "backend.network_threads"));
  o.maxBodyBytes = size_t(Settings::Int(t, "backend.max_body_bytes"));
  o.keepAliveSeconds = int(Settings::Int(t, "backend.keep_alive_seconds"));
  o.maxHeaderBytes = size_t(Settings::Int(t, "backend.max_header_bytes"));
  o.maxHeaders = int(Settings::Int(t, "backend.max_headers"));
  o.maxConnections = int(Settings::Int(t, "backend.max_connections"));
  o.readTimeoutSeconds = int(Settings::Int(t, "backend.read_timeout_seconds"));
  o.writeTimeoutSeconds = int(Settings::Int(t, "backend.write_timeout_seconds"));
  o.requestsPerUser = int(Settings::Int(t, "backend.requests_per_user"));
  o.requestsPerAddress = int(Settings::Int(t, "backend.requests_per_address"));
  return o;
}

StoreOptions StoreOptionsFromSettings() {
  const auto& t = SettingsTable();
  StoreOptions o;
  o.target = Settings::Text(t, "backend.db");
  o.synchronous = Settings::Text(t, "backend.sqlite_synchronous");
  o.connections = int(Settings::Int(t, "backend.db_connections"));
  return o;
}

// With null metrics the store uses the database directly. Otherwise the wrapper keeps a reference
// to *metrics, which must outlive the returned store.
std::unique_ptr<Store> OpenStore(const StoreOptions& options, Metrics* metrics) {
  auto db = OpenDatabase(options.target, options.synchronous, options.connections);
  // Wrapped before the Store takes ownership, so the migration's database work is measured too.
  if (metrics) db = Metered(std::move(db), *metrics);
  auto store = std::make_unique<Store>(std::move(db));
  // The caller only gets a store whose migration has finished; if it throws, the store and its
  // database are destroyed on the way out.
  store->Migrate();
  return store;
}

}  // namespace backend
