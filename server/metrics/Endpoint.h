#pragma once
// A small HTTP server on its own thread that answers GET /metrics with a registry's text, for a server
// that speaks no HTTP of its own (the room server). It serves a few connections at once, each with a short
// deadline, so a slow or silent scraper costs a socket for seconds, never the server it reports on.
#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

namespace metrics {

class Registry;

class Endpoint {
 public:
  explicit Endpoint(const Registry& registry) : registry_(registry) {}
  ~Endpoint() { Stop(); }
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
  void Run();
  const Registry& registry_;
  int listen_ = -1;
  int wake_[2] = {-1, -1};
  uint16_t port_ = 0;
  std::thread thread_;
  std::atomic<uint64_t> served_{0};
  std::atomic<double> cpu_{0};
};

}  // namespace metrics
