#pragma once
// The backend inside the game: with no backend configured, the game runs this on 127.0.0.1 with a database
// in its data folder, so a fresh install plays at once. Light header: no JSON or HTTP types.
#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/cloud/Config.h"

namespace backend {

struct EmbeddedOptions {
  std::string appKey;          // accepted by the server (the game's own key)
  std::string versionRecordId;
  std::string gameInfoRecordId;
  int64_t version = 122;       // seeded "ver" of the version record (backend::kFirstRunVersion)
  // Only its own device reaches it, on 127.0.0.1, and its password never crosses a network: the least
  // cost, so a start does not spend a full hash (an operator server keeps the interactive cost).
  std::string hashCost = "min";
  // The game's key and record ids from its settings (cloud::Config) and the hash cost from
  // "backend.hash_cost".
  static EmbeddedOptions FromSettings();
};

class EmbeddedBackend {
 public:
  // Opens (or makes) the database, accepts the app key, seeds the version and game-info records when they
  // are missing (every mode open all hour, team battle 180 s, coefficients 1.0), and serves on its own
  // thread. Throws std::runtime_error when the database or the socket cannot be opened.
  EmbeddedBackend(const std::filesystem::path& dbFile, EmbeddedOptions options);
  ~EmbeddedBackend();  // stops serving and waits for the thread
  EmbeddedBackend(const EmbeddedBackend&) = delete;
  EmbeddedBackend& operator=(const EmbeddedBackend&) = delete;

  int port() const;
  std::string url() const;  // "http://127.0.0.1:PORT", for cloud::Config::url

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

// The game's backend at start-up: the configured one (setting "backend.url"), or with none an embedded one
// with its database "backend.db" in dataDir, kept in *embedded (destroy every client before it). If the
// embedded one cannot start, the reason is logged and the config's url stays empty, so every request fails
// with the client's "cannot reach the backend" error and the game shows it.
cloud::Config GameBackendConfig(const std::filesystem::path& dataDir, std::unique_ptr<EmbeddedBackend>* embedded);

}  // namespace backend
