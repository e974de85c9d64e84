/*
 * Keeps the unshaken camera position apart from what is displayed. ProcessCamera moves the stored
 * position toward FollowTarget through SetMainP, and LateUpdate adds a decaying random offset on
 * top when it places the camera. Shake only sets the power and damper that LateUpdate then uses
 * up. The viewport is fitted in Start and again whenever the display size changes.
 */
#include "frame/CameraUtil.h"

#include "frame/ExMath.h"
#include "frame/Game.h"
#include "frame/Rand.h"
#include "platform/Input.h"

engine::Rect CameraUtil::Fit(float screenWidth, float screenHeight, int fixW, int fixH, float* scale) {
  // Above 1 the display is wider than the logical screen. 1920 × 1080 for 256 × 160 gives 1.78 /
  // 1.6 = 1.11, so the height sets the scale (6.75) and the view is 0.9 wide, starting at x 0.05.
  float a = (screenWidth / screenHeight) / (float(fixW) / float(fixH));
  if (a < 1) {
    if (scale) *scale = screenWidth / float(fixW);
    return {0, (1 - a) / 2, 1, a};
  }
  if (scale) *scale = screenHeight / float(fixH);
  return {(1 - 1 / a) / 2, 0, 1 / a, 1};
}

void CameraUtil::SetMainP(engine::Vector3 p) {
  mainP_ = p;
  if (engine::Camera* cam = engine::Camera::main()) cam->transform()->SetPosition(p);
}

void CameraUtil::Shake(float power, float damper) {
  if (!This) return;
  This->shakePower = power;
  This->shakeDamper = damper;
}

void CameraUtil::ApplyFit() {
  int w = Input::screenWidth(), h = Input::screenHeight();
  if (w <= 0 || h <= 0) return;
  fittedW_ = w;
  fittedH_ = h;
  engine::Rect r = Fit(float(w), float(h), fixWidth, fixHeight, &resolutionScale);
  for (engine::Camera* cam : fixedCamera)
    if (cam) cam->viewport = r;
}

void CameraUtil::Start() {
  if (fixedCamera.empty()) return;
  ApplyFit();
  This = this;
  if (engine::Camera* cam = engine::Camera::main()) mainP_ = cam->transform()->position();
}

void CameraUtil::LateUpdate() {
  // A desktop window can be resized: fit again so the bars stay right.
  if (!fixedCamera.empty() && (Input::screenWidth() != fittedW_ || Input::screenHeight() != fittedH_)) ApplyFit();
  if (shakePower <= 0) return;
  // Halving first lets earlier noise fade out. ShakeM's power 4 with damper 0.1875 lasts 22
  // frames.
  shakeP = shakeP * 0.5f;
  float dx = Rand::FS() * shakePower;
  float dy = Rand::FS() * shakePower;
  shakeP += engine::Vector2{dx, dy};
  shakePower -= shakeDamper;
  if (engine::Camera* cam = engine::Camera::main()) cam->transform()->SetPosition(mainP_ + engine::Vector3(shakeP));
}

void CameraUtil::OnDestroy() {
  // A newer rig may already have taken over This, and must keep it.
  if (This == this) This = nullptr;
}

engine::Vector3 CameraUtil::FollowTarget(const Follow& r, const engine::Vector2* mapSize) {
  float ymax = 64, xmax = 120;
  if (mapSize) {
    ymax = mapSize->y - 80 - 16;
    xmax = mapSize->x - 128 - 8;
  }
  float ty = ExMath::Clamp(r.y - 16 * r.g, 80.0f, ymax);
  float tx;
  if (Game::IsBattle()) {
    tx = r.x;
  } else {
    tx = ExMath::Clamp(r.x + 32, 120.0f, xmax);
    // Outside battle the target is never left of the last camera x, which is what stops
    // back-scrolling.
    if (tx < r.cameraLastX) tx = r.cameraLastX;
  }
  return {tx, ty, -10};
}

void CameraUtil::ProcessCamera(Follow& r, float xco, const engine::Vector2* mapSize) {
  const engine::Vector3 t = FollowTarget(r, mapSize);
  engine::Vector3 p = mainP_;
  engine::Vector3 next{p.x + (t.x - p.x) * xco, p.y + (t.y - p.y) * 0.125f, p.z + (t.z - p.z)};
  SetMainP(next);
  if (Game::IsBattle()) return;
  r.cameraLastX = next.x;
  // Tested against the new camera x: the runner stays 7.5 units inside the 128-unit half width and
  // loses its speed at the edge.
  if (r.x < next.x - 128 + 7.5f) {
    r.x = next.x - 120.5f;
    r.vx = 0;
  }
  if (r.x > next.x + 128 - 7.5f) {
    r.x = next.x + 120.5f;
    r.vx = 0;
  }
}

void CameraUtil::Reset() {
  mainP_ = {};
  resolutionScale = -1;
  This = nullptr;
}
