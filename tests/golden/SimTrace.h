#pragma once
// A trace of the simulation: a hash of the game state taken every few frames of a play, so two plays (or a
// play and a recorded one) can be compared checkpoint by checkpoint and the first differing frame named.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "progression/StateHash.h"

namespace golden {

struct Checkpoint {
  int frame;      // frames run since the scene was loaded (0: right after loading)
  uint64_t hash;  // HashSimulation() after that frame
};
using Trace = std::vector<Checkpoint>;

using state_hash::Hasher;

// The hash of the game state now: the Game counters and clock, the shared and the engine random seeds, the
// pause flag, the camera, the training controller, every runner (position, velocity, state and step, items),
// every hit-point target, every live object's name, activity and transform and every game object's step.
// Object ids and addresses are left out: they differ between plays of one process.
uint64_t HashSimulation();
// A readable line of the main values (printed where a trace first differs).
std::string DescribeSimulation();

// Puts every piece of static game state back to a fresh process's: the world, input, Game, Rand, the
// singletons and the statics of runner, map, camera and touch.
void ResetForPlay();

struct Play {
  Trace trace;
  bool reachedEnd = false;
  int clearFrame = 0;
  std::string report;
  std::string described;  // DescribeSimulation() after frame describeAt, when asked for
};

// Loads the training scene and lets the bot play it to the end (or frameLimit frames), hashing after
// every `every`-th frame and after the last one. Call ResetForPlay first.
Play PlayTutorialWithBot(int every, int frameLimit, int describeAt = -1);

// A play driven by a script of pads instead of the bot, for `frames` frames: it leaves the game in a state
// (paused at a guide, items held, objects alive) that the next play must not inherit.
void PlayTutorialScripted(int frames);

// Where two traces first part: frame -1 and no message when they agree.
struct Difference {
  int frame = -1;
  std::string message;
};
Difference FirstDifference(const Trace& expected, const Trace& actual);

// The trace as the lines of a C++ initialiser list, ready to paste into the recorded file.
std::string FormatTrace(const Trace& trace);

}  // namespace golden
