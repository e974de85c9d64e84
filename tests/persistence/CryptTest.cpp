/*
 * Checks the save encryption: Base64 both ways, AES in CBC mode with zero padding, and how key and
 * IV are chosen. Ciphertext is compared with the helper AesCbc, so a mistake made alike in Encrypt
 * and Decrypt still shows. The key and the settings persist between calls, so the order of
 * SetKey16 and Override matters.
 */
#include <gtest/gtest.h>

#include <string>

#include "StoreFixture.h"
#include "persistence/Crypt.h"
#include "persistence/SaveError.h"
#include "platform/Settings.h"

using namespace save_test;

namespace {

class CryptTest : public StoreTest {};

TEST_F(CryptTest, Base64FollowsRfc4648) {
  struct Case {
    const char* bytes;
    const char* text;
  } cases[] = {{"", ""},         {"f", "Zg=="},         {"fo", "Zm8="},       {"foo", "Zm9v"},
               {"foob", "Zm9vYg=="}, {"fooba", "Zm9vYmE="}, {"foobar", "Zm9vYmFy"}, {"\xff\xfe\x3e", "//4+"}};
  for (const auto& c : cases) {
    EXPECT_EQ(Crypt::Base64Encode(c.bytes), c.text);
    EXPECT_EQ(Crypt::Base64Decode(c.text), c.bytes);
  }
  // Line breaks and blanks anywhere are skipped.
  EXPECT_EQ(Crypt::Base64Decode(" Zm9v\r\nYmFy\n"), "foobar");
}

TEST_F(CryptTest, Base64RejectsWhatIsNotBase64) {
  // Covers lengths that are no multiple of 4, padding too long or in the middle, and characters
  // outside the alphabet, '-' included.
  for (const char* bad : {"Zm9", "Zm9vY", "Zg=", "Z===", "Zg==Zg==", "Zm9v!mFy", "Zm-v", "Zg=a"})
    EXPECT_THROW(Crypt::Base64Decode(bad), SaveLoadError) << bad;
}

TEST_F(CryptTest, ZeroPaddedCbcWithTheKeyAndIv) {
  Crypt::SetKey16(kDeviceKey);
  struct Case {
    // Lengths round up to 16: 17 needs 32, while 16 stays 16, as no extra block is added.
    size_t length, cipher;
  } cases[] = {{1, 16}, {15, 16}, {16, 16}, {17, 32}, {23, 32}, {32, 32}, {33, 48}};
  for (const auto& c : cases) {
    std::string text(c.length, 'x');
    std::string cipher = Base64Decode(Crypt::Encrypt(text));
    ASSERT_EQ(cipher.size(), c.cipher) << c.length;
    std::string padded = text + std::string(c.cipher - c.length, '\0');
    EXPECT_EQ(cipher, AesCbc(padded, kDeviceKey, kIV, true)) << c.length;
    EXPECT_EQ(Crypt::Decrypt(Crypt::Encrypt(text)), padded);  // the whole buffer, zeros and all
  }
  // 20 bytes are no whole number of 16-byte blocks.
  EXPECT_THROW(Crypt::Decrypt(Base64Encode(std::string(20, 'x'))), SaveLoadError);
}

TEST_F(CryptTest, KeysAndSettings) {
  EXPECT_EQ(Crypt::AesKey(), "Hn4&bVc7Xs1?Dk6M");  // before any device key
  EXPECT_EQ(Crypt::AesIV(), kIV);
  Crypt::SetKey16("ABCDEFGHIJKLMNOPQRSTUVWXYZ");
  EXPECT_EQ(Crypt::AesKey(), "ABCDEFGHIJKLMNOP");
  EXPECT_EQ(Crypt::DeviceKey(kDeviceId), kDeviceKey);
  Settings::Override("save.key_suffix", "zz99");
  // The suffix setting replaces the last 4 of the key's 16 characters.
  EXPECT_EQ(Crypt::DeviceKey(kDeviceId), "0123456789abzz99");
  Settings::Override("save.key_suffix", "toolong");  // must stay 4 characters: the default is used
  EXPECT_EQ(Crypt::DeviceKey(kDeviceId), kDeviceKey);
  Settings::Override("save.aes_iv", "0000000000000000");
  EXPECT_EQ(Crypt::AesIV(), "0000000000000000");
  Crypt::SetKey16(kDeviceKey);
  EXPECT_EQ(Base64Decode(Crypt::Encrypt("abc")),
            AesCbc(std::string("abc") + std::string(13, '\0'), kDeviceKey, "0000000000000000", true));
  Crypt::SetKey16("short");
  // SetKey16 takes a short key without complaint; the error comes from Encrypt.
  EXPECT_THROW(Crypt::Encrypt("abc"), SaveLoadError);
}

}  // namespace
