#pragma once
// Where the runner meets the game frame: its pads, the camera it moves, the sounds it plays, the saved
// outline setting, the loop of the map and the stream. Kept in one place so the rules stay readable.
#include <functional>
#include <optional>

#include "frame/Hook.h"
#include "platform/engine/Math.h"

class Runner;

namespace RunnerFrame {

struct PadsHeld {
  bool left = false, right = false, jump = false, attack = false;
};

// Something other than the player holding the own runner's pads (the bot); keys and touches are read
// when it is empty.
inline std::function<PadsHeld(const Runner&)> padDriver;
// Told of the own runner's pads each time they are read, whoever held them (a replay records them).
inline std::function<void(const Runner&, const PadsHeld&)> padsRead;

// The own runner's pads held this frame: the driver, else its on-screen pads (fingers and their keys),
// else the keys left, right, up and right shift.
PadsHeld ReadHeld(const Runner& r);
// The own runner's on-screen pads.
void CreatePads(Runner& r);
// Takes the own runner's on-screen pads away (the match is over for it: nothing left to steer).
void HidePads();
// Blinks the attack pad while a weapon is held.
void FlashAttackPad(Runner& r);
// Whether other players' runners get the outline: the saved "effectOutline" (on by default), read
// through outlineSetting (the progress record's SaveData::OutlineSetting).
inline Hook<int()> outlineSetting{"RunnerFrame::outlineSetting"};
bool OutlineEnabled();
void PlaySe(engine::Vector3 at, int index, float volume, float pitch);
// The copy of x on the loop nearest the local runner (battle modes), else x.
float RivalX(float x);
// Where this device's runner is, when it exists (the map's localRunnerX).
std::optional<float> LocalRunnerX();
// Camera follow of the own runner (xco: share of the horizontal gap closed this frame).
void FollowCamera(Runner& r, float xco);
// Puts the camera at once where the follow would settle for the own runner (a scene's first view), so
// the first frames of play do not scroll it there.
void SnapCamera(Runner& r);
// Switches the runner's stream on (the online session's part; nothing offline).
inline Hook<void(Runner&)> streamOn{"RunnerFrame::streamOn"};
void StreamOn(Runner& r);

// The camera position without shake, as the runner moved it.
engine::Vector3 CameraP();
void SetCameraP(engine::Vector3 p);

}  // namespace RunnerFrame
