#pragma once
// A small HTTP server on its own thread that answers GET /metrics with a registry's text, for a server
// that speaks no HTTP of its own (the room server). Boost.Beast on one Asio thread: it serves a few
// connections at once, each with a deadline for its whole request and one for its whole answer, so a slow
// or silent scraper costs a socket for seconds, never the server it reports on.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace metrics {

class Registry;

struct EndpointLimits {
  size_t maxConnections = 16;     // open at once; more are closed on accept
  size_t maxRequestBytes = 8192;  // request line, headers and any body together
  int timeoutMs = 5000;           // to send the whole request, and again to take the whole answer
};

class Endpoint {
 public:
  explicit Endpoint(const Registry& registry, EndpointLimits limits = {});
  ~Endpoint();
  Endpoint(const Endpoint&) = delete;
  Endpoint& operator=(const Endpoint&) = delete;

  // Listens on address (an IPv4 or IPv6 literal) and TCP port (0: any free one). False with the reason.
  bool Start(const std::string& address, uint16_t port, std::string* error = nullptr);
  void Stop();
  uint16_t port() const { return port_; }
  // Answers given, for tests.
  uint64_t served() const { return served_; }
  // CPU seconds its thread has used, as of its last answer (benchmarks).
  double cpuSeconds() const { return cpu_; }

 private:
  struct Impl;
  friend struct Impl;
  const Registry& registry_;
  EndpointLimits limits_;
  std::unique_ptr<Impl> impl_;
  uint16_t port_ = 0;
  std::atomic<uint64_t> served_{0};
  std::atomic<double> cpu_{0};
};

}  // namespace metrics
