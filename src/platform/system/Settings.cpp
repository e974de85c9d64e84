/*
 * Answers setting lookups from three layers, overrides first, then environment variables, then one
 * config file, with a default when none has the key. The lenient getters take their fallback from
 * the caller; the table readers take type, range and default from a Key row and throw logic_error
 * for a key the table lacks. LoadServer picks a file, installs it and checks every layer against
 * the table. Reload reads the same file again and swaps it in only if everything passes. The
 * overrides and the cached file share one mutex.
 */
#include "platform/Settings.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <map>
#include <mutex>
#include <optional>
#include <sstream>
#include <stdexcept>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/SettingsTable.h"

namespace Settings {
namespace {

struct FileValue {
  std::string value;
  int line = 0;
};

struct ConfigFile {
  std::filesystem::path path;  // empty: no file
  // std::less<> lets find take a string_view without building a string.
  std::map<std::string, FileValue, std::less<>> values;
};

struct OverrideValue {
  std::string value;
  std::string origin;  // empty: set by the program itself
};

std::recursive_mutex gMutex;  // servers read settings from several threads, and SIGHUP reloads them
// nullopt means not read yet. A ConfigFile with an empty path means there is no file, and is kept
// so that a missing file is not looked for on every lookup.
std::optional<ConfigFile> gFile;
std::map<std::string, OverrideValue, std::less<>> gOverrides;

std::string Trim(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && std::isspace((unsigned char)s[b])) ++b;
  while (e > b && std::isspace((unsigned char)s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

std::string Lower(std::string_view s) {
  std::string out(s);
  for (char& c : out) c = char(std::tolower((unsigned char)c));
  return out;
}

// One rule for every config file: '#' at the start of a line, or after a space or a tab, starts a comment
// that runs to the end of the line. A '#' inside a word ("https://host/#part") is part of the value.
std::string_view StripComment(std::string_view line) {
  // "port = 1 # note" becomes "port = 1 ", and the caller's Trim removes the space left behind.
  for (size_t i = 0; i < line.size(); ++i)
    if (line[i] == '#' && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) return line.substr(0, i);
  return line;
}

// Parses a config file's text. strict: a bad line or a key given twice is an error (servers); otherwise it is
// logged and skipped, and a later line wins (the game keeps working on any file it had).
ConfigFile Parse(const std::filesystem::path& path, std::string_view text, bool strict,
                 std::vector<std::string>* errors) {
  ConfigFile file;
  file.path = path;
  std::istringstream in{std::string(text)};
  std::string raw;
  int number = 0;
  while (std::getline(in, raw)) {
    ++number;
    std::string s = Trim(StripComment(raw));
    if (s.empty()) continue;
    const std::string where = path.string() + ":" + std::to_string(number) + ": ";
    size_t eq = s.find('=');
    // Only the first '=' splits, so "a=b=c" is key "a" with value "b=c". A line such as "= 5" has
    // an empty key and is refused like one without '='.
    std::string key = eq == std::string::npos ? "" : Trim(s.substr(0, eq));
    if (key.empty()) {
      std::string why = where + "not a 'key = value' line";
      if (strict)
        errors->push_back(why);
      else
        Log::Warning(why);
      continue;
    }
    // Strict mode keeps the first value and reports the second; otherwise the assignment below
    // replaces both value and line number.
    if (auto it = file.values.find(key); it != file.values.end() && strict) {
      errors->push_back(where + key + ": given twice (first on line " + std::to_string(it->second.line) + ")");
      continue;
    }
    file.values[key] = FileValue{Trim(s.substr(eq + 1)), number};
  }
  return file;
}

// "net.max-rate" becomes KESTROVA_NET_MAX_RATE. Keys that differ only in '.' against '-' or in
// letter case share one variable.
std::string EnvName(std::string_view key) {
  std::string env = "KESTROVA_";
  for (char c : key) env += (c == '.' || c == '-') ? '_' : char(std::toupper((unsigned char)c));
  return env;
}

// The game's file: $KESTROVA_CONFIG, else kestrova.conf in the data folder, read on first use.
const ConfigFile& File() {
  if (gFile) return *gFile;
  std::filesystem::path path;
  if (const char* own = std::getenv("KESTROVA_CONFIG"); own && *own)
    path = own;
  else
    path = Files::PersistentDataPath() / "kestrova.conf";
  auto text = Files::ReadAll(path);
  gFile = text ? Parse(path, *text, false, nullptr) : ConfigFile{};
  return *gFile;
}

std::optional<std::string> Lookup(std::string_view key, const ConfigFile& file) {
  if (auto it = gOverrides.find(key); it != gOverrides.end()) return it->second.value;
  // A variable that is set but empty still counts as a value here and hides the file's.
  if (const char* v = std::getenv(EnvName(key).c_str())) return std::string(v);
  if (auto it = file.values.find(key); it != file.values.end()) return it->second.value;
  return std::nullopt;
}

// Returns a copy, so the caller can use the value after the lock is released.
std::optional<std::string> Lookup(std::string_view key) {
  std::lock_guard lock(gMutex);
  return Lookup(key, File());
}

std::optional<int64_t> ParseInt(std::string_view s) {
  // from_chars does not accept a leading '+', so it is taken off first.
  if (!s.empty() && s[0] == '+') s.remove_prefix(1);
  int64_t n = 0;
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), n, 10);
  // The whole text must be one decimal number that fits: "12x", "0x10" and an overflow all give
  // nullopt.
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return std::nullopt;
  return n;
}

// strtod, not from_chars: the phone toolchains' C++ library has no floating-point from_chars yet.
std::optional<double> ParseNumber(std::string_view s) {
  // strtod would skip leading spaces, so they are refused beforehand.
  if (s.empty() || std::isspace((unsigned char)s[0])) return std::nullopt;
  std::string text(s);
  char* end = nullptr;
  errno = 0;
  double d = std::strtod(text.c_str(), &end);
  // "1e999" is caught by ERANGE, and "inf" and "nan", which strtod accepts, by isfinite.
  if (end != text.c_str() + text.size() || errno == ERANGE || !std::isfinite(d)) return std::nullopt;
  return d;
}

std::optional<bool> ParseBool(std::string_view s) {
  std::string v = Lower(s);
  if (v == "1" || v == "true" || v == "yes" || v == "on") return true;
  if (v == "0" || v == "false" || v == "no" || v == "off") return false;
  return std::nullopt;
}

std::vector<std::string> Words(std::string_view choices) {
  std::vector<std::string> out;
  size_t i = 0;
  // The test is <= so that an empty last word counts: "a|" gives "a" and "", and an empty text
  // gives one empty word.
  while (i <= choices.size()) {
    size_t j = choices.find('|', i);
    if (j == std::string_view::npos) j = choices.size();
    out.emplace_back(choices.substr(i, j - i));
    i = j + 1;
  }
  return out;
}

// The shortest text that reads back as the same number ("0.5", "1e+06").
std::string NumberText(double d) {
  char buf[64];
  // 1234567 fails at 6 digits ("1.23457e+06") and passes at 7. With 17 digits any finite double
  // reads back the same, so the loop ends on a correct text.
  for (int digits = 6; digits <= 17; ++digits) {
    std::snprintf(buf, sizeof buf, "%.*g", digits, d);
    if (std::strtod(buf, nullptr) == d) break;
  }
  return buf;
}

std::string RangeText(const Key& k) {
  // Whole-number limits are printed as integers, since NumberText would show 1000000 as "1e+06".
  if (k.type == Type::Int) return std::to_string(int64_t(k.min)) + " to " + std::to_string(int64_t(k.max));
  return NumberText(k.min) + " to " + NumberText(k.max);
}

// The edit distance of two short names, for "did you mean".
size_t Distance(std::string_view a, std::string_view b) {
  // One row of the edit table is kept: row[j] is the cost of turning the first i characters of a
  // into the first j of b. diagonal saves the old left neighbour before it is overwritten. A swap
  // costs two edits, so "prot" and "port" are 2 apart.
  std::vector<size_t> row(b.size() + 1);
  for (size_t j = 0; j <= b.size(); ++j) row[j] = j;
  for (size_t i = 1; i <= a.size(); ++i) {
    size_t diagonal = row[0];
    row[0] = i;
    for (size_t j = 1; j <= b.size(); ++j) {
      size_t up = row[j];
      row[j] = std::min({row[j] + 1, row[j - 1] + 1, diagonal + (a[i - 1] == b[j - 1] ? 0 : 1)});
      diagonal = up;
    }
  }
  return row[b.size()];
}

std::string Unknown(const Table& table, std::string_view name) {
  std::string why = std::string(name) + ": unknown key";
  const Key* best = nullptr;
  // The comparison below is strict, so only distances up to 2 give a hint, and the first key in
  // the table wins a tie.
  size_t bestDistance = 3;  // a typo, not another word
  for (const Key& k : table.keys())
    if (size_t d = Distance(name, k.name); d < bestDistance) bestDistance = d, best = &k;
  if (best) why += " (did you mean " + best->name + "?)";
  return why;
}

// Each layer is judged by itself, so a bad line in the file is reported even if an override hides
// it. The caller must hold gMutex.
std::vector<std::string> CheckWith(const Table& table, const ConfigFile& file) {
  // File lines in the file's own order.
  std::vector<std::pair<int, std::string>> lines;
  for (const auto& [name, v] : file.values) {
    const std::string where = file.path.string() + ":" + std::to_string(v.line) + ": ";
    const Key* k = table.Find(name);
    if (!k)
      lines.emplace_back(v.line, where + Unknown(table, name));
    else if (std::string why = Misfit(*k, v.value); !why.empty())
      lines.emplace_back(v.line, where + name + ": " + why);
  }
  // The map is ordered by key name; sorting on the line number brings back the file's order.
  std::sort(lines.begin(), lines.end());
  std::vector<std::string> problems;
  for (auto& [line, text] : lines) problems.push_back(std::move(text));
  // This goes through the table's keys, not the environment, so a KESTROVA_ variable that matches
  // no key is not reported.
  for (const Key& k : table.keys()) {
    std::string env = EnvName(k.name);
    if (const char* v = std::getenv(env.c_str()))
      if (std::string why = Misfit(k, v); !why.empty()) problems.push_back("environment " + env + ": " + k.name + ": " + why);
  }
  for (const auto& [name, o] : gOverrides) {
    const std::string where = (o.origin.empty() ? std::string("set by the program") : o.origin) + ": ";
    const Key* k = table.Find(name);
    if (!k)
      problems.push_back(where + Unknown(table, name));
    else if (std::string why = Misfit(*k, o.value); !why.empty())
      problems.push_back(where + name + ": " + why);
  }
  return problems;
}

// An empty path is a success with no values. When the file cannot be read, *out stays as it was.
bool ReadServerFile(const std::filesystem::path& path, ConfigFile* out, std::vector<std::string>* errors) {
  if (path.empty()) {
    *out = ConfigFile{};
    return true;
  }
  std::error_code ec;
  // On Linux a folder can be opened for reading and fails only later, so it gets its own message
  // here.
  if (std::filesystem::is_directory(path, ec)) {
    errors->push_back(path.string() + ": cannot read the config file: it is a folder");
    return false;
  }
  // Cleared so that an older failure is not blamed; if the read leaves errno at 0, ENOENT stands
  // in.
  errno = 0;
  auto text = Files::ReadAll(path);
  if (!text) {
    int e = errno ? errno : ENOENT;
    errors->push_back(path.string() + ": cannot read the config file: " + std::strerror(e));
    return false;
  }
  // errors may already hold entries from the caller; only those added by Parse count as failure.
  size_t before = errors->size();
  *out = Parse(path, *text, true, errors);
  return errors->size() == before;
}

}  // namespace

// ---- the lenient getters (the game) ----

std::string GetString(std::string_view key, std::string_view fallback) {
  auto v = Lookup(key);
  return v ? *v : std::string(fallback);
}

int64_t GetInt(std::string_view key, int64_t fallback) {
  auto v = Lookup(key);
  if (!v) return fallback;
  try {
    size_t used = 0;
    // Base 0 follows the C prefixes: "0x10" is 16 and "010" is 8, whereas the table reader Int
    // takes "010" as 10. stoll throws on text without a number or out of range, which leads to the
    // fallback.
    int64_t n = std::stoll(*v, &used, 0);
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
    // The number must use the whole text: "1.5x" stops after 3 characters and gets the fallback.
    if (used == v->size()) return d;
  } catch (...) {
  }
  Log::Warning("setting " + std::string(key) + " is not a number; using its default");
  return fallback;
}

bool GetBool(std::string_view key, bool fallback) {
  auto v = Lookup(key);
  if (!v) return fallback;
  if (auto b = ParseBool(*v)) return *b;
  Log::Warning("setting " + std::string(key) + " is not true or false; using its default");
  return fallback;
}

void Override(std::string_view key, std::string_view value) { OverrideFrom(key, value, ""); }

// The value is not checked here; a wrong one shows up in Check or when it is read. origin is put
// in front of Check's messages, and a repeated key replaces both value and origin.
void OverrideFrom(std::string_view key, std::string_view value, std::string_view origin) {
  std::lock_guard lock(gMutex);
  gOverrides[std::string(key)] = OverrideValue{std::string(value), std::string(origin)};
}

void Reset() {
  std::lock_guard lock(gMutex);
  gOverrides.clear();
  // This also forgets a path set by UseFile, so the next lookup goes back to the game's own file.
  gFile.reset();
}

// ---- tables (the servers) ----

Key TextKey(std::string name, std::string fallback, Apply apply) {
  return Key{std::move(name), Type::Text, std::move(fallback), 0, 0, "", apply};
}

Key IntKey(std::string name, int64_t fallback, int64_t min, int64_t max, Apply apply) {
  // The limits are held as doubles, which are exact for whole numbers up to 2^53.
  return Key{std::move(name), Type::Int, std::to_string(fallback), double(min), double(max), "", apply};
}

Key NumberKey(std::string name, double fallback, double min, double max, Apply apply) {
  return Key{std::move(name), Type::Number, NumberText(fallback), min, max, "", apply};
}

Key BoolKey(std::string name, bool fallback, Apply apply) {
  return Key{std::move(name), Type::Bool, fallback ? "true" : "false", 0, 0, "", apply};
}

// choices is one text with '|' between the words, such as "low|full", and the fallback must be one
// of them in any letter case.
Key ChoiceKey(std::string name, std::string fallback, std::string choices, Apply apply) {
  return Key{std::move(name), Type::Choice, std::move(fallback), 0, 0, std::move(choices), apply};
}

Table::Table(std::string program, std::vector<Key> keys) : program_(std::move(program)), keys_(std::move(keys)) {
  // A bad default stops the program when the table is built, not at some later read. Checked
  // relies on this, as it returns defaults untested. The loop uses keys_ because keys has been
  // moved from.
  for (const Key& k : keys_)
    if (std::string why = Misfit(k, k.fallback); !why.empty())
      throw std::logic_error("setting " + k.name + ": its default " + why);
}

// The pointer leads into the table's own rows, so it must not outlive the table.
const Key* Table::Find(std::string_view name) const {
  for (const Key& k : keys_)
    if (k.name == name) return &k;
  return nullptr;
}

const Key& Table::Row(std::string_view name) const {
  if (const Key* k = Find(name)) return *k;
  throw std::logic_error(program_ + " reads setting " + std::string(name) + ", which its table lacks");
}

// Returns an empty string when the value fits, otherwise the reason, worded to follow the key's
// name and a colon.
std::string Misfit(const Key& key, std::string_view value) {
  const std::string quoted = "'" + std::string(value) + "'";
  switch (key.type) {
    case Type::Text: return "";
    case Type::Bool: return ParseBool(value) ? "" : quoted + " is not true or false";
    case Type::Choice: {
      for (const auto& w : Words(key.choices))
        if (Lower(w) == Lower(value)) return "";
      std::string list = key.choices;
      // "a|b|c" becomes "a,b,c", then "a, b, c". Moving at past each comma before inserting keeps
      // the search from finding the same comma again.
      std::replace(list.begin(), list.end(), '|', ',');
      size_t at = 0;
      while ((at = list.find(',', at)) != std::string::npos) list.insert(++at, " ");
      return quoted + " is not one of " + list;
    }
    case Type::Int: {
      auto n = ParseInt(value);
      if (!n) return quoted + " is not a whole number";
      // Both limits are allowed values: with 1 to 10, 10 fits and 11 does not.
      if (double(*n) < key.min || double(*n) > key.max) return std::string(value) + " is out of range (" + RangeText(key) + ")";
      return "";
    }
    case Type::Number: {
      auto d = ParseNumber(value);
      if (!d) return quoted + " is not a number";
      if (*d < key.min || *d > key.max) return std::string(value) + " is out of range (" + RangeText(key) + ")";
      return "";
    }
  }
  return "";
}

namespace {

// The value of a row, checked: a misfit (only possible where nothing checked the configuration) is logged.
std::string Checked(const Table& table, std::string_view name) {
  const Key& k = table.Row(name);
  auto v = Lookup(name);
  if (!v) return k.fallback;
  if (std::string why = Misfit(k, *v); !why.empty()) {
    // A number past its range is held at the nearest end; anything else unreadable takes the default.
    if (k.type == Type::Int || k.type == Type::Number)
      if (auto d = ParseNumber(*v)) {
        // With a range of 1 to 10, "50" becomes "10" and "0" becomes "1". Text that ParseNumber
        // refuses, such as "1e999", falls through to the default.
        Log::Warning("setting " + k.name + ": " + why + "; using " + NumberText(std::clamp(*d, k.min, k.max)));
        return NumberText(std::clamp(*d, k.min, k.max));
      }
    Log::Warning("setting " + k.name + ": " + why + "; using its default " + k.fallback);
    return k.fallback;
  }
  return *v;
}

}  // namespace

std::string Text(const Table& table, std::string_view key) {
  const Key& k = table.Row(key);
  std::string v = Checked(table, key);
  // Gives the word as the table spells it, so "FULL" comes back as "full" and callers can compare
  // exactly.
  if (k.type == Type::Choice)
    for (const auto& w : Words(k.choices))
      if (Lower(w) == Lower(v)) return w;
  return v;
}

int64_t Int(const Table& table, std::string_view key) {
  std::string v = Checked(table, key);
  if (auto n = ParseInt(v)) return *n;
  // A limit of 1000000 arrives as "1e+06", which ParseInt refuses. "2.5" for a whole-number key
  // also ends here, and the cast cuts it to 2.
  return int64_t(*ParseNumber(v));  // a clamped number written as a double
}

// The dereference needs a numeric key: then Checked returns text that passed Misfit, a clamped
// number or the tested default, all of which parse.
double Number(const Table& table, std::string_view key) { return *ParseNumber(Checked(table, key)); }

// The key must be a Bool row, as the text of another type need not parse.
bool Flag(const Table& table, std::string_view key) { return *ParseBool(Checked(table, key)); }

bool Given(const Table& table, std::string_view key) {
  // Called only for its exception when the table lacks the key.
  table.Row(key);
  return Lookup(key).has_value();
}

bool UseFile(const std::filesystem::path& path, std::string* error) {
  std::vector<std::string> errors;
  ConfigFile file;
  // Read before locking, so other threads can go on reading settings during the disk access.
  bool ok = ReadServerFile(path, &file, &errors);
  std::lock_guard lock(gMutex);
  // Installed even when ok is false: the lines that parsed stay in use, and an unreadable file
  // leaves no file values. Reload, in contrast, keeps the old file.
  gFile = std::move(file);
  if (!ok && error) {
    error->clear();
    for (const auto& e : errors) *error += (error->empty() ? "" : "\n") + e;
  }
  return ok;
}

// Does not trigger a read: the path is empty before first use and when there is no file.
std::filesystem::path FilePath() {
  std::lock_guard lock(gMutex);
  return gFile ? gFile->path : std::filesystem::path();
}

std::vector<std::string> Check(const Table& table) {
  std::lock_guard lock(gMutex);
  return CheckWith(table, File());
}

bool LoadServer(const Table& table, const std::string& given, const std::filesystem::path& systemFile,
                std::vector<std::string>* problems) {
  std::filesystem::path path = given;
  std::error_code ec;
  // Only the system file may be absent; the server then runs without a file. A path given by the
  // caller must be readable, or UseFile fails.
  if (path.empty() && std::filesystem::exists(systemFile, ec)) path = systemFile;
  std::string error;
  if (!UseFile(path, &error)) {
    problems->clear();
    // UseFile joined its errors with newlines; they are split again into one entry each.
    std::istringstream lines(error);
    for (std::string line; std::getline(lines, line);) problems->push_back(line);
    return false;
  }
  *problems = Check(table);
  return problems->empty();
}

// Returns the names of the keys whose effective value changed. An empty result can mean no change
// or a refused file; *problems tells them apart, and may be null.
std::vector<std::string> Reload(const Table& table, std::vector<std::string>* problems) {
  std::filesystem::path path = FilePath();
  std::vector<std::string> errors;
  ConfigFile fresh;
  if (!ReadServerFile(path, &fresh, &errors)) {
    if (problems) *problems = errors;
    return {};
  }
  // Held from the check to the swap, so no other thread can change an override or the file between
  // comparing and installing.
  std::lock_guard lock(gMutex);
  errors = CheckWith(table, fresh);
  if (!errors.empty()) {
    if (problems) *problems = errors;
    return {};
  }
  // Both sides go through all layers, so a key fixed by an override or the environment is not
  // listed even if its line in the file changed.
  std::vector<std::string> changed;
  for (const Key& k : table.keys()) {
    // Compared as values: "FULL" is "full", and "2" is "2.0".
    auto was = Lookup(k.name, File()).value_or(k.fallback), now = Lookup(k.name, fresh).value_or(k.fallback);
    // This result stands for Choice keys; the lines below replace it for the other types.
    bool same = Lower(was) == Lower(now);
    if (k.type == Type::Text) same = was == now;
    if (k.type == Type::Int || k.type == Type::Number) same = ParseNumber(was) == ParseNumber(now);
    if (k.type == Type::Bool) same = ParseBool(was) == ParseBool(now);
    if (!same) changed.push_back(k.name);
  }
  // Swapped in last, because the loop above still needs the old values from File().
  gFile = std::move(fresh);
  if (problems) problems->clear();
  return changed;
}

}  // namespace Settings
