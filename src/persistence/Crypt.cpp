/*
 * Turns save text into encrypted Base64 and back. Encrypt pads with zeros, runs the cipher and
 * encodes; Decrypt decodes and runs the same cipher the other way, leaving the padding in its
 * result. Both go through RunCipher, which takes its key from one slot shared by the whole
 * process, so the right key must be set before either is called. Bad input and cipher failures
 * surface as SaveLoadError.
 */
#include "persistence/Crypt.h"

#include <openssl/evp.h>

#include <memory>
#include <optional>

#include "persistence/SaveError.h"
#include "platform/Log.h"
#include "platform/Settings.h"

namespace {

constexpr size_t kBlock = 16;

// Empty until AesKey first reads the setting or SetKey16 stores a key; a later change of the
// setting has no effect until Reset.
std::optional<std::string> gKey;

// A setting that must be exactly `size` ASCII bytes; anything else falls back to the default, with a warning,
// because a wrong length would make every save unreadable.
std::string FixedSetting(std::string_view name, std::string_view fallback, size_t size) {
  std::string value = Settings::GetString(name, fallback);
  bool ok = value.size() == size;
  for (unsigned char c : value) ok = ok && c >= 0x20 && c < 0x7f;
  if (ok) return value;
  Log::Warning("setting " + std::string(name) + " must be " + std::to_string(size) +
               " ASCII characters; using its default");
  return std::string(fallback);
}

using CipherCtx = std::unique_ptr<EVP_CIPHER_CTX, decltype(&EVP_CIPHER_CTX_free)>;

// Runs AES-128-CBC without padding over whole blocks.
std::string RunCipher(std::string_view input, bool encrypt) {
  const std::string& key = Crypt::AesKey();
  std::string iv = Crypt::AesIV();
  // SetKey16 accepts a shorter key, and OpenSSL reads 16 bytes through the bare pointer whatever
  // the string's length.
  if (key.size() != kBlock) throw SaveLoadError("the cipher key is not 16 bytes");
  if (input.size() % kBlock != 0) throw SaveLoadError("cipher text length is not a multiple of 16");
  CipherCtx ctx(EVP_CIPHER_CTX_new(), &EVP_CIPHER_CTX_free);
  if (!ctx) throw SaveLoadError("cannot make a cipher context");
  auto* k = reinterpret_cast<const unsigned char*>(key.data());
  auto* v = reinterpret_cast<const unsigned char*>(iv.data());
  if (EVP_CipherInit_ex(ctx.get(), EVP_aes_128_cbc(), nullptr, k, v, encrypt ? 1 : 0) != 1)
    throw SaveLoadError("cannot start the cipher");
  EVP_CIPHER_CTX_set_padding(ctx.get(), 0);
  // The spare block is room that OpenSSL's update call may need beyond the input size; the resize
  // at the end cuts the buffer to the bytes written.
  std::string out(input.size() + kBlock, '\0');
  int n = 0, tail = 0;
  auto* o = reinterpret_cast<unsigned char*>(out.data());
  // Empty input skips the update, leaves n at 0 and comes out as an empty string.
  if (!input.empty() &&
      EVP_CipherUpdate(ctx.get(), o, &n, reinterpret_cast<const unsigned char*>(input.data()), int(input.size())) != 1)
    throw SaveLoadError("cipher failed");
  if (EVP_CipherFinal_ex(ctx.get(), o + n, &tail) != 1) throw SaveLoadError("cipher failed");
  out.resize(size_t(n + tail));
  return out;
}

int Base64Value(unsigned char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

bool IsSpace(unsigned char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; }

}  // namespace

std::string Crypt::AesIV() { return FixedSetting("save.aes_iv", kDefaultIV, kBlock); }

const std::string& Crypt::AesKey() {
  if (!gKey) gKey = FixedSetting("save.aes_key", kDefaultKey, kBlock);
  return *gKey;
}

void Crypt::SetKey16(std::string_view key16) { gKey = std::string(key16.substr(0, kBlock)); }

std::string Crypt::DeviceKey(std::string_view deviceId) {
  // 12 characters and a suffix of 4 make the 16 the cipher needs. A shorter identifier gives a
  // shorter key, which RunCipher refuses.
  return std::string(deviceId.substr(0, 12)) + FixedSetting("save.key_suffix", kDefaultKeySuffix, 4);
}

void Crypt::Reset() { gKey.reset(); }

std::string Crypt::Encrypt(std::string_view text) {
  std::string plain(text);
  // 20 bytes grow to 20 + 16 - 4 = 32. Text already on a block boundary, empty text included, gets
  // no padding.
  if (plain.size() % kBlock != 0) plain.resize(plain.size() + kBlock - plain.size() % kBlock, '\0');
  return Base64Encode(RunCipher(plain, true));
}

std::string Crypt::Decrypt(std::string_view cryptText) { return RunCipher(Base64Decode(cryptText), false); }

std::string Crypt::Base64Encode(std::string_view bytes) {
  // The extra byte takes the closing zero that EVP_EncodeBlock writes: 32 bytes need 44
  // characters, so the buffer has 45 and is cut back to 44.
  std::string out(4 * ((bytes.size() + 2) / 3) + 1, '\0');
  int n = EVP_EncodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                          reinterpret_cast<const unsigned char*>(bytes.data()), int(bytes.size()));
  out.resize(size_t(n));
  return out;
}

std::string Crypt::Base64Decode(std::string_view text) {
  // Our own strict decoder: OpenSSL's block decoder accepts stray padding and says nothing of its length.
  std::string out;
  out.reserve(text.size() / 4 * 3);
  unsigned int acc = 0;
  int bits = 0, symbols = 0, padding = 0;
  for (unsigned char c : text) {
    if (IsSpace(c)) continue;
    if (c == '=') {
      ++padding;
      ++symbols;
      continue;
    }
    int v = Base64Value(c);
    if (v < 0) throw SaveLoadError("the save text is not Base64");
    if (padding > 0) throw SaveLoadError("Base64 padding in the middle of the save text");
    // Each symbol adds 6 bits, and a byte leaves as soon as 8 are held. "TQ==" gives 19 and 16, so
    // acc is 1232 with 12 bits; shifted right by 4 that is 77, the letter M. Bits that overflow
    // the top of acc were written out long before.
    acc = (acc << 6) | unsigned(v);
    bits += 6;
    ++symbols;
    if (bits >= 8) {
      bits -= 8;
      out.push_back(char((acc >> bits) & 0xff));
    }
  }
  // Padding counts as symbols, so "TQ" without its padding is refused, and "T===" fails for having
  // three.
  if (symbols % 4 != 0 || padding > 2) throw SaveLoadError("the save text's Base64 length is wrong");
  // Non-zero leftover bits in the last symbol are let through: they change no decoded byte.
  return out;
}
