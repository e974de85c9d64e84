#pragma once
// Values that vary by release or operator. The game reads its config file ($KESTROVA_CONFIG, else
// "kestrova.conf" in the data folder), lines of "key = value"; a '#' at the start of a line or after a
// space or tab starts a comment. An environment variable KESTROVA_<KEY> (upper case, '.' as '_') overrides
// the file. These getters are lenient (a bad value is logged and the caller's default used), so a player's
// file keeps working; the servers read through their tables instead (SettingsTable.h), strictly.
#include <cstdint>
#include <string>
#include <string_view>

namespace Settings {

std::string GetString(std::string_view key, std::string_view fallback);
int64_t GetInt(std::string_view key, int64_t fallback);
double GetDouble(std::string_view key, double fallback);
bool GetBool(std::string_view key, bool fallback);

// Sets a value for this process (tests, command-line flags); wins over file and environment.
void Override(std::string_view key, std::string_view value);
// Drops overrides and the loaded file.
void Reset();

}  // namespace Settings
