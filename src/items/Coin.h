#pragma once
// Map coins, which only this device's runner collects (the bots it drives count each one once, and leave it),
// and the coins a hurt runner throws out in a battle, which any runner can pick up.
#include <cstdint>

#include "frame/GameBehaviour.h"
#include "frame/Rand.h"
#include "platform/engine/Math.h"
#include "platform/engine/World.h"

class Runner;
namespace engine {
class Animator;
class SpriteRenderer;
}  // namespace engine

class Coin : public GameBehaviour {
 public:
  static Coin* Create(float x, float y);
  void GameUpdate() override;

 private:
  uint32_t takenByBots_ = 0;  // bit (bot id mod 32) of each bot that has counted it
};

class DropCoin : public GameBehaviour {
 public:
  static constexpr int rate = 5;  // coins one dropped coin is worth
  static DropCoin* Create(Runner* r, engine::Vector2 p0, engine::Vector2 p1);

  engine::SpriteRenderer* spRender = nullptr;
  engine::Animator* animator = nullptr;
  float radius = 8;
  engine::Handle<Runner> runner;
  engine::Vector3 targetP;

  void StatePopOut();
  void StateStay();
  void GameUpdate() override { RunState(); }

  // Spreads `count` coins in a ring 32 units above p0 (the handler of the runner's coin drop).
  static void Spread(Runner* r, engine::Vector2 p0, int count);
};

namespace Items {
// The engine's own random source: not the shared Rand, so drawing from it leaves the match's shared
// sequence alone (box draws, the spin of dropped coins), and its draws differ between devices. The game
// seeds it once per launch with SeedEngineRand; tests seed it themselves (kEngineRandSeed until then).
constexpr int32_t kEngineRandSeed = 0x2545F491;
inline Rand engineRand{kEngineRandSeed};
// Seeds engineRand from the system's random source.
void SeedEngineRand();
}  // namespace Items
