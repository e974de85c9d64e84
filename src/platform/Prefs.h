#pragma once
// The platform preference store: a few string values in a small file of the data folder
// ("prefs.json"), written only when Save is called.
#include <string>
#include <string_view>

namespace Prefs {

bool HasKey(std::string_view key);
std::string GetString(std::string_view key, std::string_view fallback = "");
void SetString(std::string_view key, std::string_view value);
int GetInt(std::string_view key, int fallback = 0);
void SetInt(std::string_view key, int value);
void DeleteKey(std::string_view key);
// Flushes to disk; false when the file could not be written.
bool Save();

// Forgets the in-memory copy so the next read loads the file again (tests, folder changes).
void Reset();

}  // namespace Prefs
