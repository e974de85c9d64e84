#pragma once
// The room server inside another program: `kestrova` starts one on 127.0.0.1 when no room server is
// configured, so a fresh install plays at once. It runs on its own thread until Stop() or destruction.
#include <atomic>
#include <memory>
#include <string>
#include <thread>

#include "rooms/Server.h"

namespace rooms {

class EmbeddedServer {
 public:
  EmbeddedServer() = default;
  ~EmbeddedServer() { Stop(); }
  EmbeddedServer(const EmbeddedServer&) = delete;
  EmbeddedServer& operator=(const EmbeddedServer&) = delete;

  // Starts on 127.0.0.1:port (0: any free port) with the settings' limits. False with the reason in *error.
  bool Start(uint16_t port = 0, std::string* error = nullptr);
  // Starts with a full configuration (its address is used as given).
  bool Start(ServerConfig config, std::string* error = nullptr);
  void Stop();
  bool running() const { return thread_.joinable(); }
  uint16_t port() const { return port_; }
  // "127.0.0.1:port", for the client's settings.
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  const ServerStats* stats() const { return server_ ? &server_->stats() : nullptr; }
  uint16_t metricsPort() const { return server_ ? server_->metricsPort() : 0; }
  // CPU seconds of the server's thread and of its metrics endpoint's (benchmarks).
  double CpuSeconds() const;
  void SetMetricsCounting(bool on) {
    if (server_) server_->SetMetricsCounting(on);
  }

 private:
  std::unique_ptr<Server> server_;
  std::thread thread_;
  std::atomic<bool> stop_{false};
  uint16_t port_ = 0;
};

}  // namespace rooms
