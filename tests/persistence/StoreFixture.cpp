/*
 * Builds and takes apart save files with OpenSSL alone, and gives a store test its own data
 * folder. MakeFile pads, encrypts, encodes and frames plain text; DecryptFile undoes those steps
 * in reverse order but leaves the padding zeros on. The fixture points the process at its
 * temporary folder through an environment variable, then resets the shared state of store,
 * settings, preferences and game, so that one test does not inherit another's.
 */
#include "StoreFixture.h"

#include <openssl/evp.h>

#include <cstdlib>
#include <fstream>
#include <sstream>
#include <stdexcept>

#include "frame/Game.h"
#include "persistence/EJSaveData.h"
#include "platform/Analytics.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Settings.h"

namespace save_test {

std::string Base64Decode(const std::string& text) {
  if (text.size() % 4 != 0) throw std::runtime_error("test decoder: bad Base64 length");
  std::string out(text.size() / 4 * 3, '\0');
  int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(text.data()), int(text.size()));
  if (n < 0) throw std::runtime_error("test decoder: bad Base64");
  // EVP_DecodeBlock counts a '=' as a zero byte: "QQ==" gives n = 3, and taking off the two pads
  // leaves the single byte "A".
  size_t pad = 0;
  while (pad < text.size() && pad < 2 && text[text.size() - 1 - pad] == '=') ++pad;
  out.resize(size_t(n) - pad);
  return out;
}

std::string Base64Encode(const std::string& bytes) {
  // Four characters for each started group of three bytes, plus the NUL that EVP_EncodeBlock
  // writes but does not count: 16 bytes need 24 + 1.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

// OpenSSL takes key and iv as bare pointers and reads 16 bytes from each, so both strings must be
// at least that long.
std::string AesCbc(const std::string& input, const std::string& key, const std::string& iv, bool encrypt) {
  EVP_CIPHER_CTX* ctx = EVP_CIPHER_CTX_new();
  EVP_CipherInit_ex(ctx, EVP_aes_128_cbc(), nullptr, reinterpret_cast<const unsigned char*>(key.data()),
                    reinterpret_cast<const unsigned char*>(iv.data()), encrypt ? 1 : 0);
  // With OpenSSL's own padding on, encrypting would add a block and decrypting would reject text
  // padded with zeros.
  EVP_CIPHER_CTX_set_padding(ctx, 0);
  std::string out(input.size() + 16, '\0');
  int n = 0, tail = 0;
  EVP_CipherUpdate(ctx, reinterpret_cast<unsigned char*>(out.data()), &n,
                   reinterpret_cast<const unsigned char*>(input.data()), int(input.size()));
  EVP_CipherFinal_ex(ctx, reinterpret_cast<unsigned char*>(out.data()) + n, &tail);
  EVP_CIPHER_CTX_free(ctx);
  out.resize(size_t(n + tail));
  return out;
}

std::string MakeFile(const std::string& plain, const std::string& key) {
  // Twenty bytes get twelve zeros; text that already ends on a block boundary, empty text
  // included, gets none.
  std::string padded = plain;
  while (padded.size() % 16 != 0) padded.push_back('\0');
  return "\xEF\xBB\xBF" + Base64Encode(AesCbc(padded, key, kIV, true)) + "\n";
}

std::string DecryptFile(const std::string& bytes, const std::string& key) {
  EXPECT_EQ(bytes.substr(0, 3), "\xEF\xBB\xBF");
  EXPECT_EQ(bytes.back(), '\n');
  std::string line = bytes.substr(3, bytes.size() - 4);
  EXPECT_EQ(line.find_first_of("\r\n \t"), std::string::npos) << "the Base64 text must be one bare line";
  return AesCbc(Base64Decode(line), key, kIV, false);
}

void WriteBytes(const std::filesystem::path& path, const std::string& bytes) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << bytes;
}

std::string ReadBytes(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  std::ostringstream s;
  s << in.rdbuf();
  return s.str();
}

void StoreTest::SetUp() {
  // The 1 replaces a value inherited from the environment.
  setenv("KESTROVA_DATA_DIR", dir.path().c_str(), 1);
  Settings::Reset();
  EJSaveData::Reset();
  WritePrefs(kDeviceId);
  Game::Reset();
  Analytics::SetService(nullptr);
  Log::Clear();
}

void StoreTest::TearDown() {
  EJSaveData::Reset();
  Prefs::Reset();
  Settings::Reset();
  Game::Reset();
  Analytics::SetService(nullptr);
  unsetenv("KESTROVA_DATA_DIR");
}

std::filesystem::path StoreTest::SaveFile() const { return dir / "Kestrova.Kestrova.data.json"; }

void StoreTest::Restart() {
  EJSaveData::Reset();
  Prefs::Reset();
}

void StoreTest::WritePrefs(const std::string& id) {
  // An empty id leaves the field out altogether. The id goes in unescaped, so it must hold no
  // quotes or backslashes.
  WriteBytes(dir / "prefs.json", id.empty() ? "{}" : "{\"id\":\"" + id + "\"}");
  Prefs::Reset();
}

}  // namespace save_test
