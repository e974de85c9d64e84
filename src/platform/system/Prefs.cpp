#include "platform/Prefs.h"

#include <map>
#include <nlohmann/json.hpp>
#include <optional>

#include "platform/Files.h"
#include "platform/Log.h"

namespace Prefs {
namespace {

std::optional<std::map<std::string, std::string, std::less<>>> gValues;

std::filesystem::path FilePath() { return Files::PersistentDataPath() / "prefs.json"; }

std::map<std::string, std::string, std::less<>>& Values() {
  if (gValues) return *gValues;
  gValues.emplace();
  auto text = Files::ReadAll(FilePath());
  if (!text) return *gValues;
  auto json = nlohmann::json::parse(*text, nullptr, false);
  if (!json.is_object()) {
    Log::Error("preference store " + FilePath().string() + " is damaged; starting empty");
    return *gValues;
  }
  for (auto& [key, value] : json.items())
    if (value.is_string()) (*gValues)[key] = value.get<std::string>();
  return *gValues;
}

}  // namespace

bool HasKey(std::string_view key) { return Values().count(key) != 0; }

std::string GetString(std::string_view key, std::string_view fallback) {
  auto& values = Values();
  auto it = values.find(key);
  return it == values.end() ? std::string(fallback) : it->second;
}

void SetString(std::string_view key, std::string_view value) { Values()[std::string(key)] = std::string(value); }

int GetInt(std::string_view key, int fallback) {
  std::string text = GetString(key, "");
  if (text.empty()) return fallback;
  try {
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
  nlohmann::json json = nlohmann::json::object();
  for (auto& [key, value] : Values()) json[key] = value;
  std::string error;
  if (!Files::WriteAtomic(FilePath(), json.dump(1), &error)) {
    Log::Error("cannot save preferences: " + error);
    return false;
  }
  return true;
}

void Reset() { gValues.reset(); }

}  // namespace Prefs
