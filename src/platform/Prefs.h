#pragma once
// The platform preference store: a few string values in a small file of the data folder
// ("prefs.json"), written only when Save is called.
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace Prefs {

bool HasKey(std::string_view key);
std::string GetString(std::string_view key, std::string_view fallback = "");
void SetString(std::string_view key, std::string_view value);
int GetInt(std::string_view key, int fallback = 0);
void SetInt(std::string_view key, int value);
void DeleteKey(std::string_view key);
// Flushes to disk; false when the file could not be written, or when the file on disk did not load (it
// is never written over: it may hold the only copy of the device identifier that opens the save).
bool Save();

// The file's path, and why the file there did not load (nothing when it loaded or there is none). A file
// that does not load leaves the store empty until SetAside moves it away; then Save writes a fresh one.
std::filesystem::path FilePath();
std::optional<std::string> Unreadable();
bool SetAside(const std::filesystem::path& to, std::string* error = nullptr);

// Forgets the in-memory copy so the next read loads the file again (tests, folder changes).
void Reset();

}  // namespace Prefs
