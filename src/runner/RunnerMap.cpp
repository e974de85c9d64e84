// The runner's contact with the map: push-out, ground flags, boxes, bricks, hidden cubes, flip pipes,
// ceiling breaks, the fall-out test and the squeeze counter.
#include <algorithm>

#include "frame/ExMath.h"
#include "frame/Game.h"
#include "platform/Log.h"
#include "runner/Runner.h"
#include "stage/Map.h"

using Chip = Map::Chip;
using engine::Vector2;

namespace {

bool IsKnockBox(Chip c) {
  const int v = int(c);
  return (v >= 32 && v <= 47) || c == Chip::ExBox || c == Chip::WpBox || c == Chip::ExBoxHop;
}

}  // namespace

bool Runner::CheckFall() const {
  const float vy = transV.y, g = gravitySign, y = transP.y;
  const Map* map = Map::I();
  const float top = map ? map->totalY() : 0;
  return (vy < 0 && g > 0 && y < -8) || (vy > 0 && g < 0 && y > top + 8);
}

void Runner::ProcessLandingMap() {
  landingOnFlip = landing = landingOnReverse = false;
  Map* map = Map::I();
  if (!map) return;
  bool squeezed = false;
  for (int pass = 0; pass < 2; ++pass) {
    Vector2 adjustV, reflectV;
    const Chip c = map->CollisionSphere(transP.xy(), radius_, transV, adjustV, reflectV, ctx.climbPower);
    const float g = gravitySign;
    const float vy = transV.y;
    if (IsKnockBox(c)) {
      // Rising into the box from below at 0.5 or more.
      if (IsLocalPlayer() && vy * g >= 0.5f && vy * reflectV.y < 0) map->PopUpExBox(map->lastHitX, map->lastHitY, this);
    } else if (c == Chip::Block) {
      if (IsBig() && (reflectV.y * g <= 0 || reflectV.x != 0)) {
        map->DestroyLastBlock([](Chip) { return true; });
        reflectV = reflectV * ctx.rpcPenetration;
        adjustV = adjustV * ctx.rpcPenetration;
      }
    } else if (c == Chip::ReverseBox) {
      landingOnReverse |= (vy * g < 0 && reflectV.y * g > 0);
    } else if (c == Chip::FlipPipe) {
      landingOnFlip |= (vy * g < 0 && reflectV.y * g > 0);
      if (vy * g > 0 && reflectV.y * g < 0) {
        // Hit from below: it sticks to the underside with gravity turned.
        gravitySign = -g;
        scaleFlipY = -g;
        landing = true;
      }
    } else if (c == Chip::HiddenCube) {
      map->CreateLastHiddenCube();
    }
    transP.x += adjustV.x;
    transP.y += adjustV.y;
    landing |= (vy * g < 0 && reflectV.y * g > 0);
    const float oldVx = transV.x;
    transV = transV + reflectV * 0.5f;
    if (!ctx.physicalReflect)
      transV.x = oldVx > 0 ? ExMath::Clamp(transV.x, 0.0f, oldVx) : ExMath::Clamp(transV.x, oldVx, 0.0f);
    if (reflectV.x < 0 && reflectV.y * g < 0) squeezed = true;
    const bool kicking = ctx.WpLevel(ItemType::WpKick) > 0 && weaponKick.get() != nullptr;
    if ((stuckRush || kicking) && reflectV.y * g < 0) {
      const bool everything = stuckRush && !Game::IsBattle();
      // Only a chip that is still solid: a brick already smashed above in this pass is not broken twice.
      map->DestroyLastBlock([everything](Chip k) { return Map::IsBlock(k) && (everything || !IsKnockBox(k)); });
    }
    if (c == Chip::None) break;
  }
  ProcessCheckDeadlock(squeezed);
}

void Runner::ProcessCheckDeadlock(bool deadlockReflect) {
  if (!IsMine()) return;
  if (deadlockReflect && IsBig()) {
    if (++deadlockFrame >= 90) {
      Log::Write("Deadlock");
      SetDamage();
      deadlockFrame = 0;
    }
  } else {
    deadlockFrame = std::max(deadlockFrame - 1, 0);
  }
}
