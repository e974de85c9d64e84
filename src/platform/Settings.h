#pragma once
// Values that vary by release or operator. Read from the config file ($KESTROVA_CONFIG, else
// "kestrova.conf" in the data folder), lines of "key = value" ('#' starts a comment); an environment
// variable KESTROVA_<KEY> (upper case, '.' as '_') overrides the file. Every caller names its default.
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
