#pragma once
// A real redis-server for tests of the room servers' pool: on 127.0.0.1, a free port and a data folder of its
// own; it can be stopped and started again on the same port. And the arguments that put a kestrova-rooms
// child into a pool through it.
#include <memory>
#include <string>
#include <vector>

#include "rooms/RoomsFixture.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace rooms_test {

class RedisProcess {
 public:
  RedisProcess();  // started
  void Start();
  void Stop();
  uint16_t port() const { return port_; }
  std::string address() const { return "127.0.0.1:" + std::to_string(port_); }
  // Runs one command (any bytes in its arguments): Redis's reply as text (an integer as its digits, an array's
  // elements one a line), or "ERR ..." when it refused or could not be reached.
  std::string Command(const std::vector<std::string>& args) const;

 private:
  bool TryStart();
  testing_support::TempDir dir_;
  std::unique_ptr<testing_support::ChildProcess> child_;
  uint16_t port_ = 0;
};

// --set arguments for pool `pool` through `redis`, then `extra`.
std::vector<std::string> PoolArgs(const RedisProcess& redis, const std::string& pool,
                                  std::vector<std::string> extra = {});

// Asks each server for its stats until every one counts `servers` servers in its pool (redis up).
bool WaitForPool(const std::vector<ServerProcess*>& all, int servers, double seconds = 10);

}  // namespace rooms_test
