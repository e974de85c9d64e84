/*
 * Builds the backend configuration in one call, passing a fallback with each key: empty text for
 * the address and certificate file, ten seconds for the timeout, the header's constants for the
 * rest.
 */
#include "platform/cloud/Config.h"

#include "platform/Settings.h"

namespace cloud {

Config Config::FromSettings() {
  Config c;
  c.url = Settings::GetString("backend.url", "");
  c.appKey = Settings::GetString("backend.app_key", kDefaultAppKey);
  c.caFile = Settings::GetString("backend.ca_file", "");
  c.timeoutSeconds = int(Settings::GetInt("backend.timeout_seconds", 10));
  c.versionRecordId = Settings::GetString("backend.version_record_id", kDefaultVersionRecordId);
  c.gameInfoRecordId = Settings::GetString("backend.game_info_record_id", kDefaultGameInfoRecordId);
  return c;
}

}  // namespace cloud
