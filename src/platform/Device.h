#pragma once
// Facts about the device the game runs on.
#include <string>

namespace Device {

// "Japanese" when the system's language is Japanese, "English" for English, else the language's English name
// or "Unknown". Read from LANGUAGE / LC_ALL / LC_MESSAGES / LANG.
std::string SystemLanguage();
// A short model text, e.g. "Linux x86_64".
std::string Model();
// The operating system and its version, e.g. "Linux 6.1.0-18-amd64".
std::string OsDescription();

}  // namespace Device
