#pragma once
// Where the game's backend is and the record ids it reads. Every value is a setting (platform/Settings.h)
// so an operator changes them in the config file without a new build.
#include <string>

namespace cloud {

// The application key every request carries; operators issue their own with `kestrova-backend admin`.
inline constexpr const char* kDefaultAppKey = "kestrova-app-3f6c2b9e8d1a4705";
inline constexpr const char* kDefaultVersionRecordId = "version0";
inline constexpr const char* kDefaultGameInfoRecordId = "gameinfo0";

struct Config {
  std::string url;         // "backend.url": "http(s)://host:port"; empty: the game starts its embedded backend
  std::string appKey;      // "backend.app_key"
  std::string caFile;      // "backend.ca_file": certificates to trust for HTTPS (empty: the system's)
  int timeoutSeconds = 10; // "backend.timeout_seconds": connect, read and write, each
  std::string versionRecordId;   // "backend.version_record_id": the "classMatchVersion" record
  std::string gameInfoRecordId;  // "backend.game_info_record_id": the "GameInfo" record

  static Config FromSettings();
};

}  // namespace cloud
