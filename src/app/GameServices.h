#pragma once
// The game's services and its start-up: the backend (the configured one, or one embedded on 127.0.0.1
// with its database in the data folder), the cloud client pumped once per frame, the progress record,
// and the start-up chain on the status overlay.
#include <memory>

namespace backend {
class EmbeddedBackend;
}
namespace cloud {
class Client;
}

class GameServices {
 public:
  GameServices();
  ~GameServices();
  GameServices(const GameServices&) = delete;
  GameServices& operator=(const GameServices&) = delete;

  // Reads or makes the progress record and starts the backend and its client.
  void Start();
  // In the first scene: the status overlay runs the start-up chain (version check, account, game info),
  // after telling the player about a save that could not be read, if any.
  void RunStartupChain();

 private:
  // Declared first so it is destroyed last: the client's requests end before the server stops.
  std::unique_ptr<backend::EmbeddedBackend> embeddedBackend_;
  std::unique_ptr<cloud::Client> cloud_;
};
