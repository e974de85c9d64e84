#pragma once
// The analytics service: custom events with a name and text parameters. The default service appends one JSON
// line per event to a file of the data folder (setting "analytics.file", default "analytics.log"); a build
// may plug in another service.
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace Analytics {

using Params = std::vector<std::pair<std::string, std::string>>;

class Service {
 public:
  virtual ~Service() = default;
  virtual void CustomEvent(std::string_view name, const Params& params) = 0;
};

// Sends to the service in force. Failures are logged, never raised: analytics must not stop the game.
void CustomEvent(std::string_view name, const Params& params = {});

// Replaces the service (not owned; nullptr restores the default file service).
void SetService(Service* service);

// The default service's file.
std::string DefaultLogPath();

}  // namespace Analytics
