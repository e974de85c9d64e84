#pragma once
// Test fixtures: a real kestrova-backend process on 127.0.0.1, and a private PostgreSQL cluster for the
// cases that run on the second store.
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/Client.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace backend_test {

// The kestrova-backend program's path.
std::string BackendProgram();

// The settings every test server gets: the smallest hash cost, no sign-up limit unless a test sets one.
std::map<std::string, std::string> TestServerEnv();

// Runs `kestrova-backend admin --db TARGET args...`; its output, or nullopt (with a test failure) if it
// failed.
std::optional<std::string> Admin(const std::string& target, std::vector<std::string> args);

class BackendProcess {
 public:
  // Starts the program on the database target with an application key of its own (ownKey false: none;
  // the database has only what the test put there).
  explicit BackendProcess(std::string target, std::map<std::string, std::string> extraEnv = {},
                          std::vector<std::string> extraArgs = {}, bool ownKey = true);
  bool ok() const { return port_ > 0; }
  int port() const { return port_; }
  const std::string& target() const { return target_; }
  const std::string& appKey() const { return appKey_; }
  cloud::Config Config() const;
  // Stops it (SIGTERM) and waits; true when it exited cleanly.
  bool Stop();
  std::string Output();  // what it logged so far (reads what is waiting)
  testing_support::ChildProcess& process() { return *process_; }

 private:
  std::string target_, appKey_;
  std::unique_ptr<testing_support::ChildProcess> process_;
  int port_ = 0;
};

// A PostgreSQL cluster in a temporary folder, reached on a unix socket; started as the "postgres" user
// when the tests run as root (PostgreSQL refuses root). Skips the test when it cannot start.
class PgCluster {
 public:
  // The shared cluster of this test process, started on first use; null (and why in *why) if impossible.
  static PgCluster* Get(std::string* why);
  ~PgCluster();
  // A fresh, empty database; its connection URI for kestrova-backend.
  std::string NewDatabase();

 private:
  PgCluster() = default;
  bool Start(std::string* why);
  void StartWatchdog();
  bool Run(std::vector<std::string> argv, std::string* out);
  std::unique_ptr<testing_support::TempDir> dir_;
  std::string socketDir_, dataDir_;
  int port_ = 0;
  bool asPostgres_ = false;
  bool started_ = false;
  int databases_ = 0;
};

// Takes one of the store kinds by name: "sqlite" (a file in dir) or "postgresql"; the target, or empty
// with *skip set when PostgreSQL is unavailable.
std::string MakeTarget(const std::string& kind, const testing_support::TempDir& dir, std::string* skip);

}  // namespace backend_test
