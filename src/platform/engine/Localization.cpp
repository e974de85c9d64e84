/*
 * Looks up texts by key and current language, and fills that table from tab-separated text.
 * LoadTable reads a file and passes it to LoadTableText, which checks every row before storing any
 * through SetEntry. Get never fails: it falls back to the key itself.
 */
#include "platform/Localization.h"

#include <map>
#include <set>
#include <sstream>
#include <vector>

#include "platform/Files.h"

#include "platform/Log.h"

namespace Localization {
namespace {

std::string gLanguage = "English";
// Key, then language, then text. The transparent comparison lets a string_view be looked up
// without building a string.
std::map<std::string, std::map<std::string, std::string, std::less<>>, std::less<>> gTable;
std::set<std::string, std::less<>> gMissingLogged;

}  // namespace

void SetLanguage(std::string_view language) { gLanguage = std::string(language); }
const std::string& Language() { return gLanguage; }

std::string Get(std::string_view key) {
  if (auto it = gTable.find(key); it != gTable.end())
    if (auto t = it->second.find(gLanguage); t != it->second.end()) return t->second;
  std::string k(key);
  // The insert succeeds only the first time, so a text asked for every frame is reported once per
  // key and language.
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
  // Forgetting the reports lets a text that is still missing be logged again; the chosen language
  // is kept.
  gMissingLogged.clear();
}

namespace {

std::vector<std::string> SplitTabs(const std::string& line) {
  std::vector<std::string> cells;
  size_t start = 0;
  while (true) {
    size_t tab = line.find('\t', start);
    // Empty cells are kept, so "a<TAB><TAB>b" gives three and a trailing tab gives an empty last
    // one. The column check relies on this.
    cells.push_back(line.substr(start, tab == std::string::npos ? std::string::npos : tab - start));
    if (tab == std::string::npos) return cells;
    start = tab + 1;
  }
}

bool Unescape(const std::string& in, std::string* out) {
  out->clear();
  for (size_t i = 0; i < in.size(); ++i) {
    if (in[i] != '\\') {
      *out += in[i];
      continue;
    }
    // Steps on to the character after the backslash; a backslash at the very end has none and is
    // an error.
    if (++i >= in.size()) return false;
    switch (in[i]) {
      case 'n': *out += '\n'; break;
      case 't': *out += '\t'; break;
      case '\\': *out += '\\'; break;
      default: return false;
    }
  }
  return true;
}

}  // namespace

bool LoadTableText(std::string_view text, std::string* error) {
  std::istringstream in{std::string(text)};
  std::vector<std::string> languages;
  // Rows wait here until the whole text has passed, so a bad line leaves the table as it was.
  std::map<std::string, std::vector<std::string>> rows;
  std::string line;
  int lineNo = 0;
  auto fail = [&](const std::string& what) {
    if (error) *error = "line " + std::to_string(lineNo) + ": " + what;
    return false;
  };
  while (std::getline(in, line)) {
    ++lineNo;
    // getline leaves the carriage return of Windows line ends, which would otherwise become part
    // of the last cell.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A byte order mark has to go before the tests below, or the first cell would not equal "key"
    // and a leading comment would not start with '#'.
    if (lineNo == 1 && line.rfind("\xEF\xBB\xBF", 0) == 0) line.erase(0, 3);
    if (line.empty() || line[0] == '#') continue;
    auto cells = SplitTabs(line);
    // An empty list means the header has not been seen yet, so comments and blank lines may come
    // before it.
    if (languages.empty()) {
      if (cells.size() < 2 || cells[0] != "key") return fail("the first line must be: key<TAB>language…");
      languages.assign(cells.begin() + 1, cells.end());
      for (auto& l : languages)
        if (l.empty()) return fail("empty language name");
      continue;
    }
    if (cells.size() != languages.size() + 1)
      return fail("\"" + cells[0] + "\" has " + std::to_string(cells.size() - 1) + " texts, the header names " +
                  std::to_string(languages.size()) + " languages");
    if (cells[0].empty()) return fail("empty key");
    if (rows.count(cells[0])) return fail("\"" + cells[0] + "\" appears twice");
    std::vector<std::string> texts;
    for (size_t i = 1; i < cells.size(); ++i) {
      std::string t;
      // Every language needs a text in each row; languages is one shorter than cells, hence i - 1.
      if (cells[i].empty()) return fail("\"" + cells[0] + "\" has no " + languages[i - 1] + " text");
      if (!Unescape(cells[i], &t)) return fail("bad escape in \"" + cells[0] + "\"");
      texts.push_back(t);
    }
    rows[cells[0]] = texts;
  }
  if (languages.empty()) {
    lineNo = 0;
    return fail("no header line");
  }
  // Merges into the table: matching entries are overwritten and others stay.
  for (auto& [key, texts] : rows)
    for (size_t i = 0; i < texts.size(); ++i) SetEntry(key, languages[i], texts[i]);
  if (error) error->clear();
  return true;
}

bool LoadTable(const std::filesystem::path& path, std::string* error) {
  auto text = Files::ReadAll(path);
  if (!text) {
    if (error) *error = "cannot read " + path.string();
    return false;
  }
  if (!LoadTableText(*text, error)) {
    // Puts the path in front of the line number and reason already written by LoadTableText.
    if (error) *error = path.string() + ": " + *error;
    return false;
  }
  return true;
}

}  // namespace Localization
