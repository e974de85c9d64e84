#pragma once
// A hash of the game state: the Game counters and clock, the shared and the engine random seeds, the pause
// flag, the camera, the training controller, every runner (position, velocity, state and step, items),
// every hit-point target, every live object's name, activity and transform and every game object's step.
// Two plays that hash alike after the same frame are, as far as any rule can tell, the same play; the
// golden traces and the replays' per-second checks both rest on it.
#include <cstdint>
#include <string>
#include <string_view>

class Runner;

namespace state_hash {

// 64-bit FNV-1a over the exact bytes of what is added: floats by their bit patterns, so any drift counts.
class Hasher {
 public:
  void Bytes(const void* data, size_t size);
  void Int(int64_t v);
  void Float(float v);
  void Text(std::string_view s);
  uint64_t value() const { return h_; }

 private:
  uint64_t h_ = 0xcbf29ce484222325ull;
};

struct Options {
  // Leaves out objects kept across scene changes (the sound player, the account, a replay's controls):
  // a match played after the menus and the same match played back on its own must hash alike.
  bool skipPersistent = false;
};

// Object ids and addresses are left out: they differ between plays of one process.
uint64_t HashSimulation(Options options = {});
// A readable line of the main values (printed where two plays first differ).
std::string DescribeSimulation();
// The runner's state as a small number (its method pointer is an address, which differs between builds).
int RunnerStateIndex(const Runner& r);

}  // namespace state_hash
