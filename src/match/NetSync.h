#pragma once
// The runner's state stream: the owner's copy writes six 16-bit values (position, velocity, input flags,
// hit points) each time the service asks, and every other copy reads them. Nothing is written or applied
// while `active` is off: from creation until the runner starts racing, and after the match ends.
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/engine/Object.h"
#include "platform/net/Value.h"

class Runner;

class NetSync : public engine::Component {
 public:
  bool active = false;
  Runner* r = nullptr;
  // Records applied on this copy, and how many of them moved it (for measurements).
  int samples = 0, jumps = 0;
  int lastJumpFrame = -1;  // play frame of the last jump

  struct Record {
    int16_t x = 0, y = 0, vx = 0, vy = 0, touchBit = 0, hitPoint = 0;
  };
  static constexpr size_t kValues = 6;
  // The owner's record: positions doubled, velocities × 256, each truncated toward zero to 16 bits; a due
  // jump sound is carried in bit 4 and cleared.
  static Record Capture(Runner& runner);
  static std::vector<net::Value> Encode(const Record& rec);
  // Six int16 values, or nothing (a foreign build's record is not applied).
  static std::optional<Record> Decode(const std::vector<net::Value>& values);

  // The service asks for the owner's record: false (nothing sent) while inactive.
  bool Write(std::vector<net::Value>& out);
  // A record from the owner arrived; true when it was applied and the copy jumped to it.
  bool Read(const std::vector<net::Value>& values);
  // Of every runner in the registry.
  static void SetActiveAll(bool flag);
  static NetSync* Of(Runner& runner);
};
