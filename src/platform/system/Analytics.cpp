/*
 * Sends named events to a replaceable service, or to a local file with one JSON object per line
 * when none is set. The free function picks the service and turns its standard exceptions into
 * warnings, so a failed event doesn't stop the caller.
 */
#include "platform/Analytics.h"

#include <chrono>
#include <fstream>
#include <mutex>
#include <nlohmann/json.hpp>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Settings.h"

namespace Analytics {
namespace {

// Appends {"time":<unix ms>,"event":name,"params":{...}} lines; parameters keep their order.
class FileService : public Service {
 public:
  void CustomEvent(std::string_view name, const Params& params) override {
    nlohmann::ordered_json line;
    line["time"] = std::chrono::duration_cast<std::chrono::milliseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
    line["event"] = name;
    line["params"] = nlohmann::ordered_json::object();
    for (const auto& [key, value] : params) line["params"][key] = value;
    // Invalid UTF-8 is replaced here; the default handler would throw and lose the event.
    std::string text = line.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace) + "\n";
    std::lock_guard lock(mutex_);
    std::ofstream out(DefaultLogPath(), std::ios::binary | std::ios::app);
    out << text;
    // Flushed before the check so that a failed write shows up in the stream state.
    out.flush();
    if (!out) Log::Warning("analytics: cannot append to " + DefaultLogPath());
  }

 private:
  std::mutex mutex_;
};

FileService gFileService;
Service* gService = nullptr;

}  // namespace

void CustomEvent(std::string_view name, const Params& params) {
  Service* service = gService ? gService : &gFileService;
  try {
    service->CustomEvent(name, params);
  } catch (const std::exception& e) {
    Log::Warning("analytics: event " + std::string(name) + " not sent: " + e.what());
  }
}

// The pointer is not owned and must stay valid while set; null returns to the file.
void SetService(Service* service) { gService = service; }

std::string DefaultLogPath() {
  // An absolute file setting replaces the data folder altogether.
  return (Files::PersistentDataPath() / Settings::GetString("analytics.file", "analytics.log")).string();
}

}  // namespace Analytics
