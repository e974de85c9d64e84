#pragma once
// Why a save file could not be read: bad Base64, a cipher text of the wrong length, another device's key,
// text that is not the expected JSON, a repeated key, an unreadable file.
#include <stdexcept>
#include <string>

class SaveLoadError : public std::runtime_error {
 public:
  explicit SaveLoadError(const std::string& what) : std::runtime_error(what) {}
};
