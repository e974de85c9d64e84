#pragma once
// The game's services and its start-up: the room server and the backend (the configured ones, or ones
// embedded on 127.0.0.1, the backend's database in the data folder), the cloud client pumped once per
// frame, the progress record, and the start-up chain on the status overlay.
#include <memory>

namespace backend {
class EmbeddedBackend;
}
namespace cloud {
class Client;
}
namespace rooms {
class EmbeddedServer;
}

class GameServices {
 public:
  GameServices();
  ~GameServices();
  GameServices(const GameServices&) = delete;
  GameServices& operator=(const GameServices&) = delete;

  // Reads or makes the progress record, starts the room server when none is configured, and the backend
  // and its client.
  void Start();
  // In the first scene: the status overlay runs the start-up chain (version check, account, game info),
  // after telling the player about a save that could not be read, if any.
  void RunStartupChain();

 private:
  // Declared first so it is destroyed last: the client's requests end before the server stops.
  std::unique_ptr<backend::EmbeddedBackend> embeddedBackend_;
  std::unique_ptr<rooms::EmbeddedServer> embeddedRooms_;
  std::unique_ptr<cloud::Client> cloud_;
};
