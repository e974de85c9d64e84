#include "platform/Localization.h"

#include <map>
#include <set>

#include "platform/Log.h"

namespace Localization {
namespace {

std::string gLanguage = "English";
std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> gTable;
std::set<std::string, std::less<>> gMissingLogged;

}  // namespace

void SetLanguage(std::string_view language) { gLanguage = std::string(language); }
const std::string& Language() { return gLanguage; }

std::string Get(std::string_view key) {
  if (auto it = gTable.find(key); it != gTable.end())
    if (auto t = it->second.find(gLanguage); t != it->second.end()) return t->second;
  std::string k(key);
  if (gMissingLogged.insert(k + "/" + gLanguage).second)
    Log::Warning("no text for \"" + k + "\" in " + gLanguage);
  return k;
}

bool Has(std::string_view key, std::string_view language) {
  auto it = gTable.find(key);
  return it != gTable.end() && it->second.count(language) != 0;
}

void SetEntry(std::string_view key, std::string_view language, std::string_view text) {
  gTable[std::string(key)][std::string(language)] = std::string(text);
}

void Clear() {
  gTable.clear();
  gMissingLogged.clear();
}

}  // namespace Localization
