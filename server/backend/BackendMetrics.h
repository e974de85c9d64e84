#pragma once
// The backend's Prometheus metrics (docs/backend-operations.md): requests by route, method and status,
// errors by code, handler latencies, the wait for a client's turn, open connections, and the store's
// timings (MeteredDb.h). Shared by the service, the HTTP server and the store of one server; thread-safe.
#include <string>

#include "metrics/Registry.h"

namespace backend {

class Metrics {
 public:
  Metrics();
  Metrics(const Metrics&) = delete;
  Metrics& operator=(const Metrics&) = delete;
  metrics::Registry& registry() { return registry_; }
  std::string Render() const { return registry_.Render(); }

  // A request the service answered: its path, method, status, error code ("" if none) and handler time.
  void Request(const std::string& path, const std::string& method, int status, const std::string& code,
               double seconds);
  // A request the HTTP layer refused before it was read whole (too large, malformed, too many headers).
  void Refused(int status, const std::string& code);
  // A request starts and stops waiting for its client's turn (ClientSlots); how long it waited.
  void WaitBegins() { waiting_->Add(1); }
  void WaitEnds(double seconds) {
    waiting_->Add(-1);
    slotWait_->Observe(seconds);
  }
  void Connection(int delta) { connections_->Add(delta); }

  // Store timings: op is "read" (a read connection's lease) or "write" (a write transaction, commit included).
  void Store(bool write, double seconds) { (write ? storeWrite_ : storeRead_)->Observe(seconds); }
  void StoreWait(bool write, double seconds) { (write ? waitWrite_ : waitRead_)->Observe(seconds); }
  void StoreError(bool write) { (write ? errorsWrite_ : errorsRead_)->Add(); }

  // The route a path belongs to, for the labels: "/v1/classes/{class}/{id}", never a client's own text.
  static const char* RouteOf(const std::string& path);

 private:
  metrics::Registry registry_;
  metrics::Family<metrics::Counter>* requests_ = nullptr;
  metrics::Family<metrics::Counter>* errors_ = nullptr;
  metrics::Family<metrics::Histogram>* latency_ = nullptr;
  metrics::Gauge* waiting_ = nullptr;
  metrics::Gauge* connections_ = nullptr;
  metrics::Histogram* slotWait_ = nullptr;
  metrics::Histogram *storeRead_ = nullptr, *storeWrite_ = nullptr, *waitRead_ = nullptr, *waitWrite_ = nullptr;
  metrics::Counter *errorsRead_ = nullptr, *errorsWrite_ = nullptr;
};

}  // namespace backend
