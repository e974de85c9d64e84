#pragma once
// Asking a running room server for its status line over the room protocol (`kestrova-rooms stats`, the
// load generator waiting for a server to settle).
#include <cstdint>
#include <optional>
#include <string>

namespace rooms {

struct StatsAnswer {
  std::string line;   // the status line, when answered
  std::string error;  // else why not: "bad address ...", "refused (not allowed)", "no answer from ..."
  bool refused = false;
};

// Connects to HOST:PORT, asks once and waits up to timeoutSec.
StatsAnswer AskStats(const std::string& server, double timeoutSec = 3);

// A counter of the status line by its name ("peers", "socket_drops", ...), if present.
std::optional<uint64_t> StatusField(const std::string& line, const std::string& name);

}  // namespace rooms
