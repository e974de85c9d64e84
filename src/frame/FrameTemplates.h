#pragma once
// The templates and scenes of the game frame, registered from one table.
#include "platform/engine/Object.h"

// "Prefab/UI/UITouch", the four pads "Prefab/UI/KeyPadLeft", "...Right", "...Jump", "...Attack",
// "Prefab/UI/ButtonExit", "Prefab/System/SoundManager" and "Prefab/System/SoundObject".
void RegisterFrameTemplates();

// The scene's camera rig: "Main Camera" with an orthographic camera showing 256 × 160 units and a
// CameraUtil that fits it into the display, at (x, y, -10).
engine::Object* CreateCameraRig(float x = 128, float y = 80);

// "PadScene": the four pads move a sprite and each plays its own sound; Escape quits.
void RegisterPadScene();
