/*
 * Pickup is decided by polling: each frame a coin compares squared distances to the runners in
 * Runner::dict, or to Runner::This, with the sum of two radii. A map coin runs the same check for
 * its whole life and also drifts toward a local runner with a magnet. A dropped coin goes through
 * two states, first gliding to its place in the ring, where nobody can collect it, then waiting
 * there until a runner touches it or its step count runs out.
 */
#include "items/Coin.h"

#include <algorithm>
#include <cmath>

#include "frame/ExMath.h"
#include "frame/Game.h"
#include "frame/SoundManager.h"
#include "platform/Log.h"
#include "platform/SystemRandom.h"
#include "platform/engine/Animator.h"
#include "platform/engine/SpriteRenderer.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"

namespace World = engine::World;
using engine::Vector2;
using engine::Vector3;

Coin* Coin::Create(float x, float y) {
  engine::Object* obj = World::Instantiate("Prefab/Object/Coin");
  Coin* c = obj ? obj->GetComponent<Coin>() : nullptr;
  if (!c) {
    if (obj) World::Destroy(obj);
    return nullptr;
  }
  c->transform()->SetPosition({x, y, c->transform()->position().z});
  return c;
}

void Coin::GameUpdate() {
  Vector3 p = transform()->position();
  const float reach = Runner::Radius() + 8;
  // A bot this device drives takes the coin for itself and leaves it where it is, as a rival's copy does on
  // every device: the player's coins are the player's own, and the bot takes each one once.
  for (auto& [id, b] : Runner::dict) {
    int* coins = b && b->IsBot() ? b->OwnCoins() : nullptr;
    const uint32_t bit = b ? 1u << (uint32_t(b->PID()) & 31u) : 0;
    if (!coins || (takenByBots_ & bit) || (b->transP.xy() - p.xy()).sqrMagnitude() > reach * reach) continue;
    takenByBots_ |= bit;
    *coins += 1;
  }
  Runner* me = Runner::This;
  if (!me) return;
  const Vector2 d = me->transP.xy() - p.xy();
  if (d.sqrMagnitude() <= reach * reach) {
    Game::score += 10;
    Game::coin += 1;
    if (SoundManager::I) SoundManager::I->SoundPlay(5, 0.4f);
    World::Destroy(gameObject());
    return;
  }
  const float m = me->magnetRadius;
  const float len = d.magnitude();
  if (m > 0 && len <= m) {
    // The pull grows from 0 at the magnet's edge toward 8 units a frame near the runner: with m =
    // 64 and len = 32 the coin moves 4. Dividing by len is sound because a distance of 0 has
    // already returned as a pickup.
    const Vector2 step = d * ((m - len) / m * 8 / len);
    transform()->SetPosition({p.x + step.x, p.y + step.y, p.z});
  }
}

DropCoin* DropCoin::Create(Runner* r, Vector2 p0, Vector2 p1) {
  engine::Object* obj = World::Instantiate("Prefab/Object/DropCoin");
  DropCoin* c = obj ? obj->GetComponent<DropCoin>() : nullptr;
  if (!c) {
    if (obj) World::Destroy(obj);
    return nullptr;
  }
  c->spRender = obj->GetComponent<engine::SpriteRenderer>();
  c->animator = obj->GetComponent<engine::Animator>();
  c->radius = std::fabs(c->transform()->localScale().x) * 8;
  c->runner = r;
  const float z = c->transform()->position().z;
  c->targetP = {p1.x, p1.y, z};
  c->transform()->SetPosition({p0.x, p0.y, z});
  if (c->animator) c->animator->speed = 1 + Items::engineRand.fu();
  c->SetState(&DropCoin::StatePopOut);
  return c;
}

void DropCoin::Spread(Runner* r, Vector2 p0, int count) {
  if (count <= 0) return;
  constexpr float kTwoPi = 6.2831855f;
  // Gives each coin about 12 units of the circumference: 10 coins make a radius of about 19. Up to
  // 4 coins use the minimum of 8, and 21 or more the maximum of 40.
  const float R = ExMath::Clamp(float(count) * 12 / kTwoPi, 8.0f, 40.0f);
  for (int i = 0; i < count; ++i) {
    const float a = float(i) / float(count) * kTwoPi;
    Create(r, p0, {p0.x + R * ExMath::Sin(a), p0.y + 32 + R * ExMath::Cos(a)});
  }
}

void DropCoin::StatePopOut() {
  Vector3 p = transform()->position();
  // Covers a sixth of the remaining distance per frame, so after 30 frames less than half a
  // percent is left.
  p = p + (targetP - p) * (1.0f / 6.0f);
  transform()->SetPosition(p);
  if (++step >= 30) SetState(&DropCoin::StateStay);
}

void DropCoin::StateStay() {
  const Vector2 p = transform()->position().xy();
  for (auto& [id, b] : Runner::dict) {
    if (!b) continue;
    if (b == runner.get() && step < 180) continue;  // its own coins stay out of reach for 3 seconds
    const float reach = b->radius() + radius;
    if ((b->transP.xy() - p).sqrMagnitude() > reach * reach) continue;
    if (b == Runner::This) Game::score += 10;
    if (int* coins = b->OwnCoins()) *coins += rate;
    RunnerFrame::PlaySe(transform()->position(), 5, 0.6f, 1);
    // Lifts step past 300 so that the last test below destroys the coin in this same call. The
    // loop carries on, so another runner in reach this frame is paid too.
    step = 59940;
  }
  ++step;
  // Bit 16 flips every 16 frames, which makes the coin blink through its last 120.
  if (step >= 180 && spRender) spRender->color = (step & 16) ? engine::Color{1, 1, 1, 0.5f} : engine::Color::White();
  if (step >= 300) World::Destroy(gameObject());
}

void Items::SeedEngineRand() { engineRand.seed = int32_t(SystemRandom::UInt32()); }
