#pragma once
// The save file's cipher: AES-128-CBC with zero padding, carried as standard Base64 text.
// The IV and the key in force before the device key is known are settings ("save.aes_iv", "save.aes_key");
// a build must use the IV of the build that wrote a file to read it.
#include <string>
#include <string_view>

class Crypt {
 public:
  static constexpr std::string_view kDefaultIV = "Kq9#mWv2Lp8!Rt4Z";
  static constexpr std::string_view kDefaultKey = "Hn4&bVc7Xs1?Dk6M";
  // Appended to the first 12 characters of the device identifier to make the 16-character key.
  static constexpr std::string_view kDefaultKeySuffix = "rW5e";

  // The IV's 16 bytes (setting "save.aes_iv").
  static std::string AesIV();
  // The key in force: the setting "save.aes_key" until SetKey16 replaces it.
  static const std::string& AesKey();
  // Sets the key to the first 16 characters of key16.
  static void SetKey16(std::string_view key16);
  // The key made from a device identifier: its first 12 characters and the suffix (setting "save.key_suffix").
  static std::string DeviceKey(std::string_view deviceId);

  // Base64 of the AES-128-CBC cipher text of text, zero-padded to a whole block.
  static std::string Encrypt(std::string_view text);
  // The whole decrypted buffer (padding zeros included) of the Base64 text; white space in it is ignored.
  // Throws SaveLoadError on bad Base64, a length that is not whole blocks, or a key or IV of the wrong size.
  static std::string Decrypt(std::string_view cryptText);

  static std::string Base64Encode(std::string_view bytes);
  // Strict RFC 4648 with "=" padding; white space is skipped. Throws SaveLoadError.
  static std::string Base64Decode(std::string_view text);

  // Back to the configured default key (tests).
  static void Reset();
};
