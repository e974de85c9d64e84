#pragma once
// A server's known settings: one row per key with its type, default and range (docs/developing.md says how
// to add one). A server checks its whole configuration against its table before it starts and refuses to
// start on a key the table lacks or a value that does not fit; every value is then read through the table,
// so each default is written once, in its row. The game keeps the lenient getters of Settings.h.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

namespace Settings {

enum class Type {
  Text,    // any text (may be empty)
  Int,     // a whole number in [min, max]
  Number,  // a number in [min, max]
  Bool,    // true/false, yes/no, on/off, 1/0
  Choice,  // one of the words in `choices` ('|' between them), any letter case
};

// How a change made while the server runs takes effect (SIGHUP reloads the file).
enum class Apply { Restart, Live };

struct Key {
  std::string name;
  Type type = Type::Text;
  std::string fallback;     // the default, written as in a config file
  double min = 0, max = 0;  // Int and Number: the range, both ends allowed
  std::string choices;      // Choice: "a|b|c"
  Apply apply = Apply::Restart;
};

// Rows for a table: Int("rooms.port", 5055, 0, 65535) and the like. A number default is written as text
// the way the file would have it.
Key TextKey(std::string name, std::string fallback, Apply apply = Apply::Restart);
Key IntKey(std::string name, int64_t fallback, int64_t min, int64_t max, Apply apply = Apply::Restart);
Key NumberKey(std::string name, double fallback, double min, double max, Apply apply = Apply::Restart);
Key BoolKey(std::string name, bool fallback, Apply apply = Apply::Restart);
Key ChoiceKey(std::string name, std::string fallback, std::string choices, Apply apply = Apply::Restart);

class Table {
 public:
  // program: the name errors start with ("kestrova-rooms"); keys: every setting the program reads.
  Table(std::string program, std::vector<Key> keys);
  const std::string& program() const { return program_; }
  const std::vector<Key>& keys() const { return keys_; }
  // The row of a key, or null.
  const Key* Find(std::string_view name) const;
  // The row of a key the program reads: a name missing from the table is a programming error (thrown).
  const Key& Row(std::string_view name) const;

 private:
  std::string program_;
  std::vector<Key> keys_;
};

// Why a value does not fit its row ("is not a whole number", "is out of range (0 to 65535)"), or empty.
std::string Misfit(const Key& key, std::string_view value);

// The value of a key of the table: a command-line override, else the environment (KESTROVA_<KEY>), else the
// config file, else the row's default. A value nobody checked that does not fit (the game's embedded servers
// read the game's lenient file) is logged and replaced by the default, or by the nearest end of the range.
std::string Text(const Table& table, std::string_view key);
int64_t Int(const Table& table, std::string_view key);
double Number(const Table& table, std::string_view key);
bool Flag(const Table& table, std::string_view key);
// Whether the key has a value from anywhere but its default (for a default that follows another setting).
bool Given(const Table& table, std::string_view key);

// Servers: the config file of this process is `path` (or none at all: an empty path), never the game's.
// A file that cannot be read, or a line that is not "key = value", is an error: "FILE:LINE: why".
bool UseFile(const std::filesystem::path& path, std::string* error);
// The file in use (empty when none).
std::filesystem::path FilePath();

// Every problem of the configuration against the table, each naming where it came from: "FILE:LINE: KEY ...",
// "--port 70000: rooms.port ...", "environment KESTROVA_ROOMS_PORT: ...". Empty when it all fits.
std::vector<std::string> Check(const Table& table);

// A server program's whole configuration: the file `given` (--config; empty: none given), else systemFile
// when it exists (/etc/kestrova/NAME.conf), else no file; then Check. False with every problem in *problems.
// A server never reads the game's config in its data folder, and never writes a config.
bool LoadServer(const Table& table, const std::string& given, const std::filesystem::path& systemFile,
                std::vector<std::string>* problems);

// Reads the config file again (SIGHUP). When the new file reads and checks cleanly it replaces the old one
// and the keys whose value changed are returned; otherwise nothing changes and *problems says why.
std::vector<std::string> Reload(const Table& table, std::vector<std::string>* problems);

// Overrides with the place they came from (a command-line flag), so an error can name it.
void OverrideFrom(std::string_view key, std::string_view value, std::string_view origin);

}  // namespace Settings
