#pragma once
// A data folder of its own with a known device identifier, and an independent decoder of the file format
// (OpenSSL called directly), so tests read the bytes on disk without going through the store's own code.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "support/TempDir.h"

namespace save_test {

// The device identifier every fixture starts with, and the key it gives with the default suffix.
inline constexpr const char* kDeviceId = "0123456789abcdef0123456789abcdef";
inline constexpr const char* kDeviceKey = "0123456789abrW5e";
inline constexpr const char* kIV = "Kq9#mWv2Lp8!Rt4Z";

std::string Base64Decode(const std::string& text);
std::string Base64Encode(const std::string& bytes);
// AES-128-CBC, no padding: input must be whole blocks.
std::string AesCbc(const std::string& input, const std::string& key, const std::string& iv, bool encrypt);
// BOM + Base64(AES(zero-padded text)) + "\n", built independently of the store.
std::string MakeFile(const std::string& plain, const std::string& key = kDeviceKey);
// The plain text of a file's bytes with its padding zeros, checking the frame (BOM, one line, line feed).
std::string DecryptFile(const std::string& bytes, const std::string& key = kDeviceKey);

void WriteBytes(const std::filesystem::path& path, const std::string& bytes);
std::string ReadBytes(const std::filesystem::path& path);

class StoreTest : public ::testing::Test {
 protected:
  testing_support::TempDir dir;
  void SetUp() override;
  void TearDown() override;
  // The save file the store uses in this folder.
  std::filesystem::path SaveFile() const;
  // Forgets the store (without saving) so the next use loads the file again, as a restart would.
  void Restart();
  // Writes the preference store with the given identifier (or none).
  void WritePrefs(const std::string& id);
};

}  // namespace save_test
