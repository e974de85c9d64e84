/*
 * Keeps text preferences in memory, loaded from a JSON file on first use and written back only by
 * Save. Getters and setters share the one map that Values returns. A file that fails to load
 * leaves the map empty and blocks saving until SetAside moves the file away or Reset forces a new
 * load.
 */
#include "platform/Prefs.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>
#include <system_error>

#include "platform/Files.h"
#include "platform/Log.h"

namespace Prefs {
namespace {

// Empty optional means not loaded yet; an empty map means loaded with no entries.
std::optional<std::map<std::string, std::string, std::less<>>> gValues;
// Why the file on disk did not load; while set, Save never writes over it.
std::optional<std::string> gUnreadable;

// The file is one flat JSON object of texts; anything else did not come from us.
std::optional<std::string> Parse(const std::string& text, std::map<std::string, std::string, std::less<>>* out) {
  // Checked before parsing, so deeply nested text never reaches the parser.
  if (!Files::JsonNestingWithin(text, 1)) return "it is not a flat JSON object";
  // With exceptions off, broken JSON gives a discarded value, which fails the object test below.
  auto json = nlohmann::json::parse(text, nullptr, false);
  if (!json.is_object()) return "it is not a JSON object";
  for (auto& [key, value] : json.items()) {
    if (!value.is_string()) return "the value of \"" + key + "\" is not a text";
    (*out)[key] = value.get<std::string>();
  }
  return std::nullopt;
}

std::map<std::string, std::string, std::less<>>& Values() {
  if (gValues) return *gValues;
  // Set before reading, so a failed load is not tried again on every access.
  gValues.emplace();
  std::error_code ec;
  bool exists = std::filesystem::exists(FilePath(), ec);
  // A missing file is a normal first start, but an error while looking for it counts as
  // unreadable.
  if (!exists && !ec) return *gValues;
  auto text = Files::ReadAll(FilePath());
  std::optional<std::string> why;
  // Parsed into a local map so that entries read before a bad one are dropped with it.
  std::map<std::string, std::string, std::less<>> values;
  if (ec || !text)
    why = "it cannot be read";
  else
    why = Parse(*text, &values);
  if (why) {
    gUnreadable = *why;
    Log::Error("preference store " + FilePath().string() + " does not load (" + *why +
               "); starting empty, and the file is not written over");
    return *gValues;
  }
  *gValues = std::move(values);
  return *gValues;
}

}  // namespace

std::filesystem::path FilePath() { return Files::PersistentDataPath() / "prefs.json"; }

bool HasKey(std::string_view key) { return Values().count(key) != 0; }

std::string GetString(std::string_view key, std::string_view fallback) {
  auto& values = Values();
  auto it = values.find(key);
  return it == values.end() ? std::string(fallback) : it->second;
}

void SetString(std::string_view key, std::string_view value) { Values()[std::string(key)] = std::string(value); }

int GetInt(std::string_view key, int fallback) {
  std::string text = GetString(key, "");
  // A stored empty text counts as missing here.
  if (text.empty()) return fallback;
  try {
    // Reads a leading number and ignores what follows: 12abc gives 12. Text without one, or out of
    // range, gives the fallback.
    return std::stoi(text);
  } catch (...) {
    return fallback;
  }
}

void SetInt(std::string_view key, int value) { SetString(key, std::to_string(value)); }

void DeleteKey(std::string_view key) {
  auto& values = Values();
  if (auto it = values.find(key); it != values.end()) values.erase(it);
}

bool Save() {
  auto& values = Values();
  if (gUnreadable) {
    Log::Error("not saving preferences: " + FilePath().string() + " did not load and is kept as it is");
    return false;
  }
  nlohmann::json json = nlohmann::json::object();
  for (auto& [key, value] : values) json[key] = value;
  std::string error;
  if (!Files::WriteAtomic(FilePath(), json.dump(1), &error)) {
    Log::Error("cannot save preferences: " + error);
    return false;
  }
  return true;
}

std::optional<std::string> Unreadable() {
  Values();
  return gUnreadable;
}

bool SetAside(const std::filesystem::path& to, std::string* error) {
  // Loads first, so the values in memory survive the move and the next Save can write them to a
  // new file.
  Values();
  std::error_code ec;
  std::filesystem::rename(FilePath(), to, ec);
  if (ec) {
    if (error) *error = ec.message();
    return false;
  }
  gUnreadable.reset();
  return true;
}

// Unsaved changes are lost; the next access reads the file again.
void Reset() {
  gValues.reset();
  gUnreadable.reset();
}

}  // namespace Prefs
