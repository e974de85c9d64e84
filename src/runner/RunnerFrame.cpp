#include "runner/RunnerFrame.h"

#include "frame/ExMath.h"
#include "frame/Game.h"
#include "platform/Input.h"
#include "runner/Runner.h"
#include "stage/Map.h"

namespace RunnerFrame {

namespace {
engine::Vector3 cameraP{120, 80, -10};
}

engine::Vector3 CameraP() { return cameraP; }
void SetCameraP(engine::Vector3 p) { cameraP = p; }

PadsHeld ReadHeld(const Runner& r) {
  if (padDriver) return padDriver(r);
  PadsHeld h;
  h.left = Input::GetKey(Input::Key::Left);
  h.right = Input::GetKey(Input::Key::Right);
  h.jump = Input::GetKey(Input::Key::Up);
  h.attack = Input::GetKey(Input::Key::RightShift);
  return h;
}

void CreatePads(Runner&) {}
void FlashAttackPad(Runner&) {}
bool OutlineEnabled() { return true; }
void PlaySe(engine::Vector3, int, float, float) {}

float RivalX(float x) {
  Map* map = Map::I();
  return map ? map->GetRivalX(x) : x;
}

void StreamOn(Runner& r) {
  if (streamOn) streamOn(r);
}

void FollowCamera(Runner& r, float xco) {
  if (!r.IsMine()) return;
  Map* map = Map::I();
  const float ymax = map ? map->totalY() - 80 - 16 : 64;
  const float xmax = map ? map->totalX() - 128 - 8 : 120;
  const float g = r.gravitySign;
  const float ty = ExMath::Clamp(r.transP.y - 16 * g, 80.0f, ymax);
  const float tz = -10;
  float tx;
  const bool battle = Game::IsBattle();
  if (battle) {
    tx = r.transP.x;
  } else {
    tx = ExMath::Clamp(r.transP.x + 32, 120.0f, xmax);
    if (tx < r.cameraLastX) tx = r.cameraLastX;  // never scrolls back
  }
  const engine::Vector3 m = CameraP();
  const engine::Vector3 next{m.x + (tx - m.x) * xco, m.y + (ty - m.y) * 0.125f, m.z + (tz - m.z)};
  SetCameraP(next);
  if (!battle) {
    r.cameraLastX = next.x;
    if (r.transP.x < next.x - 128 + 7.5f) {
      r.transP.x = next.x - 120.5f;
      r.transV.x = 0;
    }
    if (r.transP.x > next.x + 128 - 7.5f) {
      r.transP.x = next.x + 120.5f;
      r.transV.x = 0;
    }
  }
}

}  // namespace RunnerFrame
