#pragma once
// Localised texts by key, in the current language ("English" or "Japanese").
#include <filesystem>
#include <string>
#include <string_view>

namespace Localization {

void SetLanguage(std::string_view language);
const std::string& Language();

// The text of key in the current language; the key itself (logged once) when there is none.
std::string Get(std::string_view key);
bool Has(std::string_view key, std::string_view language);
void SetEntry(std::string_view key, std::string_view language, std::string_view text);
void Clear();

// Reads a text table: '#' comment lines, a header "key<TAB>English<TAB>Japanese…" naming the languages, then
// one line per key with a text for every language ("\n" is a line break, "\t" a tab, "\\" a backslash).
// The table is all or nothing: a malformed line, a repeated key or a key with a text missing in one language
// fails with the line in *error and leaves the current texts untouched. Adds to (and overrides) what is set.
bool LoadTable(const std::filesystem::path& path, std::string* error = nullptr);
bool LoadTableText(std::string_view text, std::string* error = nullptr);

}  // namespace Localization
