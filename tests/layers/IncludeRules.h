#pragma once
// The include rules of docs/architecture.md, read from its marked tables, and a check of every #include of a
// source tree against them.
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace layers {

struct Library {
  std::string name;
  std::vector<std::string> headers;  // name patterns; a trailing '*' matches any rest
  std::set<std::string> owners;      // the folders that may include them
};

struct Rules {
  std::map<std::string, std::set<std::string>> mayInclude;  // folder -> the other folders it may include
  std::vector<Library> libraries;
  std::vector<std::string> systemHeaders;  // patterns any folder may include
};

// Reads the three marked blocks of the architecture page; false, with the reason, when one is missing or
// a row cannot be read.
bool ParseRules(const std::string& page, Rules* rules, std::string* error);

// Every breach of the rules by the files of src/, server/ and tools/ under root, one line each
// ("path:line: what"), plus folders of code the rules do not list and listed folders that do not exist.
std::vector<std::string> Check(const std::filesystem::path& root, const Rules& rules);

}  // namespace layers
