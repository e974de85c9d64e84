// Fuzzes the replay reader: the first byte picks the layer. Even: the input is a whole file (header,
// checksum, packed body). Odd: the input is the unpacked body, so the entry parser sees shapes that random
// bytes would never reach past the checksum. Whatever reads must write back to bytes that read the same.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "match/ReplayFormat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  replay::Limits limits;
  limits.maxBodyBytes = 1u << 20;  // a bomb of a body is refused before it is unpacked
  const uint8_t* input = data + 1;
  const size_t n = size - 1;
  replay::Decoded d = data[0] % 2 == 0 ? replay::Decode(input, n, limits) : replay::DecodeBody(input, n, limits);
  if (!d.recording) return 0;
  const std::vector<uint8_t> body = replay::EncodeBody(*d.recording);
  replay::Decoded again = replay::DecodeBody(body.data(), body.size(), limits);
  if (!again.recording || replay::EncodeBody(*again.recording) != body) std::abort();
  const std::vector<uint8_t> file = replay::Encode(*d.recording);
  if (!replay::Decode(file.data(), file.size()).recording) std::abort();
  return 0;
}
