/*
 * Counts and times the server's work as Prometheus series. The constructor registers each family
 * once and keeps pointers into the registry; where the labels are known beforehand it keeps the
 * series itself, so recording needs no lookup. Request and Refused pick their series at each call,
 * after RouteOf and MethodLabel have reduced the client's path and method to fixed names.
 */
#include "BackendMetrics.h"

#include "Fields.h"

namespace backend {

namespace {

// Methods by name, so a client's made-up method cannot grow the label set.
const char* MethodLabel(const std::string& m) {
  // Returns the literal, not the caller's text, so the pointer stays valid after m is gone. The
  // match is case-sensitive: "get" counts as "other".
  for (const char* known : {"GET", "HEAD", "POST", "PUT", "DELETE", "PATCH", "OPTIONS"})
    if (m == known) return known;
  return "other";
}

}  // namespace

const char* Metrics::RouteOf(const std::string& path) {
  auto p = SplitPath(path);
  if (p.size() == 1 && p[0] == "health") return "/health";
  if (p.size() == 1 && p[0] == "metrics") return "/metrics";
  // The empty check has to come first, since p[0] does not exist for a path without segments.
  if (p.empty() || p[0] != "v1") return "other";
  if (p.size() == 2) {
    if (p[1] == "time") return "/v1/time";
    if (p[1] == "users") return "/v1/users";
    if (p[1] == "login") return "/v1/login";
    if (p[1] == "logout") return "/v1/logout";
    return "other";
  }
  // Only the number of segments and the fixed words count: /v1/classes/Foo/7 and /v1/classes/Bar/9
  // share one label, and an unknown class still gets it.
  if (p.size() == 3 && p[1] == "users") return "/v1/users/{id}";
  if (p.size() == 3 && p[1] == "classes") return "/v1/classes/{class}";
  if (p.size() == 4 && p[1] == "classes") return "/v1/classes/{class}/{id}";
  return "other";
}

Metrics::Metrics() {
  auto& r = registry_;
  requests_ = &r.AddCounter("kestrova_backend_requests_total", "Requests answered, by route, method and status.",
                            {"route", "method", "status"});
  errors_ = &r.AddCounter("kestrova_backend_errors_total",
                          "Requests answered with an error, by its code (docs/backend-api.md).", {"code"});
  latency_ = &r.AddHistogram("kestrova_backend_request_seconds",
                             "Time to handle a request once read (database and password hashes included), by route.",
                             {"route"});
  // The trailing () takes the family's single series without labels, so WaitBegins and WaitEnds
  // use the gauge directly.
  waiting_ = &r.AddGauge("kestrova_backend_requests_waiting",
                         "Requests waiting for their client's turn (backend.requests_per_user, _per_address).")();
  slotWait_ = &r.AddHistogram("kestrova_backend_client_wait_seconds",
                              "Time a request waited for its client's turn before it was read.", {})();
  connections_ = &r.AddGauge("kestrova_backend_connections", "Connections open now.")();
  auto& store = r.AddHistogram("kestrova_backend_store_seconds",
                               "Time the store held a database connection: a read, or a write transaction with "
                               "its commit.",
                               {"op"});
  // Both op series are resolved here, so Store only chooses between two pointers by its write
  // flag.
  storeRead_ = &store.With({"read"});
  storeWrite_ = &store.With({"write"});
  auto& wait = r.AddHistogram("kestrova_backend_store_wait_seconds",
                              "Time the store waited for a database connection (writes: for the writer).", {"op"});
  waitRead_ = &wait.With({"read"});
  waitWrite_ = &wait.With({"write"});
  auto& failed = r.AddCounter("kestrova_backend_store_errors_total", "Database operations that failed.", {"op"});
  errorsRead_ = &failed.With({"read"});
  errorsWrite_ = &failed.With({"write"});
  r.AddProcessMetrics();
}

void Metrics::Request(const std::string& path, const std::string& method, int status, const std::string& code,
                      double seconds) {
  const char* route = RouteOf(path);
  requests_->With({route, MethodLabel(method), std::to_string(status)}).Add();
  // An empty code means no error: a plain 200 adds to the requests and the latency but leaves the
  // error family alone.
  if (!code.empty()) errors_->With({code}).Add();
  latency_->With({route}).Observe(seconds);
}

void Metrics::Refused(int status, const std::string& code) {
  // "unread" sets these apart from requests that were read but matched no route, which count as
  // "other". No latency is observed, because no handler ran.
  requests_->With({"unread", "other", std::to_string(status)}).Add();
  errors_->With({code}).Add();
}

}  // namespace backend
