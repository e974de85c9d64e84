#include "rooms/Embedded.h"

#include <pthread.h>

namespace rooms {

bool EmbeddedServer::Start(uint16_t port, std::string* error) {
  ServerConfig config = ServerConfig::FromSettings();
  config.address = "127.0.0.1";
  config.port = port;
  config.statusIntervalSec = 0;  // the game's log is not the place for server status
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
  stop_ = false;
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "rooms-server");  // so it stands out in top and perf
    server_->Run(stop_);
  });
  return true;
}

void EmbeddedServer::Stop() {
  if (thread_.joinable()) {
    stop_ = true;
    thread_.join();
  }
  server_.reset();
}

}  // namespace rooms
