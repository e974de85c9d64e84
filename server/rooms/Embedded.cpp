#include "rooms/Embedded.h"

#include <pthread.h>
#include <time.h>

namespace rooms {

bool EmbeddedServer::Start(uint16_t port, std::string* error) {
  // The game's own server fills thin rooms with bots unless told not to.
  ServerConfig config = ServerConfig::FromSettings(true);
  config.address = "127.0.0.1";
  config.port = port;
  config.statusIntervalSec = 0;  // the game's log is not the place for server status
  config.metrics.enabled = false;  // nor its device the place for an operator's metrics
  config.pool = {};              // the game's own server plays alone, whatever the settings name
  return Start(std::move(config), error);
}

bool EmbeddedServer::Start(ServerConfig config, std::string* error) {
  Stop();
  server_ = std::make_unique<Server>(std::move(config));
  if (!server_->Start(error)) {
    server_.reset();
    return false;
  }
  port_ = server_->port();
  server_->EnableWake();  // the game's quit waits for this thread: it stops at once, not at its next pass
  stop_ = false;
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "rooms-server");  // so it stands out in top and perf
    server_->Run(stop_);
  });
  return true;
}

double EmbeddedServer::CpuSeconds() const {
  if (!server_ || !thread_.joinable()) return 0;
  clockid_t clock;
  timespec t{};
  if (pthread_getcpuclockid(const_cast<std::thread&>(thread_).native_handle(), &clock) != 0 ||
      clock_gettime(clock, &t) != 0)
    return 0;
  return double(t.tv_sec) + double(t.tv_nsec) / 1e9 + server_->metricsCpuSeconds();
}

void EmbeddedServer::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    server_->Wake();
    thread_.join();
  }
  server_.reset();
}

}  // namespace rooms
