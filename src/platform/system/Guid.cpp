/*
 * Makes a random identifier of 32 lowercase hex digits without dashes; fixing six bits leaves 122
 * random ones, and the thirteenth digit is always 4.
 */
#include "platform/Guid.h"

#include "platform/SystemRandom.h"

namespace Guid {

std::string NewHex() {
  unsigned char bytes[16];
  SystemRandom::Fill(bytes, sizeof bytes);
  bytes[6] = static_cast<unsigned char>((bytes[6] & 0x0f) | 0x40);  // version 4 (random)
  bytes[8] = static_cast<unsigned char>((bytes[8] & 0x3f) | 0x80);  // RFC 4122 variant
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (unsigned char b : bytes) {
    out.push_back(hex[b >> 4]);
    out.push_back(hex[b & 15]);
  }
  return out;
}

}  // namespace Guid
