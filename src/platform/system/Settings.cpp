/*
 * Looks up settings by key in four places: overrides set at run time, environment variables, the
 * config file, then the caller's fallback. The typed getters all start from the same text lookup
 * and warn when a value doesn't convert. The file is read once, on the first lookup that gets that
 * far, and kept until Reset.
 */
#include "platform/Settings.h"

#include <cctype>
#include <cstdlib>
#include <map>
#include <optional>
#include <sstream>

#include "platform/Files.h"
#include "platform/Log.h"

namespace Settings {
namespace {

using Table = std::map<std::string, std::string, std::less<>>;
std::optional<Table> gFile;
Table gOverrides;

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace((unsigned char)s[b])) ++b;
  while (e > b && std::isspace((unsigned char)s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

const Table& FileValues() {
  if (gFile) return *gFile;
  // Filled in before reading, so a missing file is remembered as an empty table.
  gFile.emplace();
  std::filesystem::path path;
  if (const char* own = std::getenv("KESTROVA_CONFIG"); own && *own)
    path = own;
  else
    path = Files::PersistentDataPath() / "kestrova.conf";
  auto text = Files::ReadAll(path);
  if (!text) return *gFile;
  std::istringstream in(*text);
  std::string line;
  int number = 0;
  while (std::getline(in, line)) {
    ++number;
    std::string s = Trim(line);
    // A # starts a comment only at the beginning of a line: a = 1 # x keeps "1 # x" as the value.
    if (s.empty() || s[0] == '#') continue;
    // Splits at the first equals sign, so values may contain more of them. A repeated key takes
    // its last value.
    size_t eq = s.find('=');
    if (eq == std::string::npos) {
      Log::Warning(path.string() + ":" + std::to_string(number) + ": not a 'key = value' line");
      continue;
    }
    (*gFile)[Trim(s.substr(0, eq))] = Trim(s.substr(eq + 1));
  }
  return *gFile;
}

std::optional<std::string> Lookup(std::string_view key) {
  if (auto it = gOverrides.find(key); it != gOverrides.end()) return it->second;
  std::string env = "KESTROVA_";
  // analytics.file becomes KESTROVA_ANALYTICS_FILE. Dots and dashes both turn into underscores, so
  // a.b and a-b share a variable.
  for (char c : key) env += (c == '.' || c == '-') ? '_' : char(std::toupper((unsigned char)c));
  // A variable that is set but empty still counts and hides the file's value.
  if (const char* v = std::getenv(env.c_str())) return std::string(v);
  const Table& file = FileValues();
  if (auto it = file.find(key); it != file.end()) return it->second;
  return std::nullopt;
}

}  // namespace

std::string GetString(std::string_view key, std::string_view fallback) {
  auto v = Lookup(key);
  return v ? *v : std::string(fallback);
}

int64_t GetInt(std::string_view key, int64_t fallback) {
  auto v = Lookup(key);
  if (!v) return fallback;
  try {
    size_t used = 0;
    // Base 0 reads prefixes: 0x10 is 16 and 010 is 8.
    int64_t n = std::stoll(*v, &used, 0);
    // The whole text must be used, so 12ms falls through to the warning.
    if (used == v->size()) return n;
  } catch (...) {
  }
  Log::Warning("setting " + std::string(key) + " is not a whole number; using its default");
  return fallback;
}

double GetDouble(std::string_view key, double fallback) {
  auto v = Lookup(key);
  if (!v) return fallback;
  try {
    size_t used = 0;
    double d = std::stod(*v, &used);
    if (used == v->size()) return d;
  } catch (...) {
  }
  Log::Warning("setting " + std::string(key) + " is not a number; using its default");
  return fallback;
}

bool GetBool(std::string_view key, bool fallback) {
  auto v = Lookup(key);
  if (!v) return fallback;
  // Matching is case-sensitive; True gives a warning and the fallback.
  if (*v == "1" || *v == "true" || *v == "yes" || *v == "on") return true;
  if (*v == "0" || *v == "false" || *v == "no" || *v == "off") return false;
  Log::Warning("setting " + std::string(key) + " is not true or false; using its default");
  return fallback;
}

void Override(std::string_view key, std::string_view value) { gOverrides[std::string(key)] = std::string(value); }

void Reset() {
  gOverrides.clear();
  gFile.reset();
}

}  // namespace Settings
