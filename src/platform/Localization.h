#pragma once
// Localised texts by key, in the current language ("English" or "Japanese").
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

}  // namespace Localization
