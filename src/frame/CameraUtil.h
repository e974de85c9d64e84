#pragma once
// The camera rig: fits the 256 × 160 logical screen into the display with bars, keeps the unshaken camera
// position every object may read (`mainP`), shakes the camera, and holds the follow rule runners call.
#include <vector>

#include "platform/engine/Camera.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"

class CameraUtil : public engine::Component {
  static inline engine::Vector3 mainP_{};

 public:
  int fixWidth = 256;
  int fixHeight = 160;
  std::vector<engine::Camera*> fixedCamera;  // the cameras whose viewport is fitted
  static inline float resolutionScale = -1;  // device pixels per logical unit
  static inline CameraUtil* This = nullptr;
  // The camera position without shake; written only through SetMainP.
  static inline const engine::Vector3& mainP = mainP_;

  float shakePower = 0;
  float shakeDamper = 0;
  engine::Vector2 shakeP;

  // The viewport (fractions of the display, origin bottom left) that shows fixW × fixH units with bars,
  // and the device pixels per unit in *scale.
  static engine::Rect Fit(float screenWidth, float screenHeight, int fixW, int fixH, float* scale = nullptr);

  static void SetMainP(engine::Vector3 p);
  // A new shake replaces a running one.
  static void Shake(float power, float damper);
  static void ShakeM() { Shake(4, 0.1875f); }
  static void ShakeL() { Shake(8, 0.25f); }

  // What the follow rule reads from the runner and may change on it.
  struct Follow {
    float x = 0, y = 0;       // runner position
    float vx = 0;             // horizontal speed
    float g = 1;              // gravity sign
    float cameraLastX = 0;    // the camera x of the previous frame (race and tutorial)
  };
  // The own runner's camera follow for this frame: xco is how much of the horizontal gap closes (1 in
  // play, 0.5 while respawning). mapSize is the map's total width and height in units, null with no map.
  // In the battle modes the camera follows x freely (the map loops); otherwise it never scrolls back and
  // holds the runner inside the view.
  static void ProcessCamera(Follow& runner, float xco, const engine::Vector2* mapSize);
  // Where the follow rule is heading for this runner (the point it settles on if the runner stands still).
  static engine::Vector3 FollowTarget(const Follow& runner, const engine::Vector2* mapSize);

  void Awake() override { This = this; }  // shakes asked for in the frame the rig is made still count
  void Start() override;
  void LateUpdate() override;
  void OnDestroy() override;

  // Back to a fresh process (tests).
  static void Reset();

 private:
  void ApplyFit();
  int fittedW_ = 0, fittedH_ = 0;
};
