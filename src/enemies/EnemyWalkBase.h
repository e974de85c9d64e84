#pragma once
// The base of every ground enemy and of several stage devices: a circle that walks at a fixed speed, falls,
// turns at walls, hurts this device's runner on contact, is stomped from above and dies from one weapon hit.
// Enemies are never shared: each device runs its own copies against its own runner.
#include <string>
#include <string_view>
#include <type_traits>

#include "frame/GameBehaviour.h"
#include "platform/engine/Math.h"
#include "platform/engine/Object.h"
#include "platform/engine/World.h"

class AtTarget;
class Runner;
namespace engine {
class Animator;
class SpriteRenderer;
}  // namespace engine

class EnemyWalkBase : public GameBehaviour {
 public:
  static constexpr float pressYXco = 0.0625f;
  engine::Animator* animator = nullptr;
  engine::SpriteRenderer* spRender = nullptr;
  engine::Vector3 transP;
  engine::Vector2 transV;
  bool landing = false;
  float radius = 8;
  float gravityCo = 0.5f;
  AtTarget* atTarget = nullptr;
  float speedX = 0.25f;

  void GameUpdate() override { RunState(); }
  void OnDestroy() override;
  // The death reaction; toPlayerV is the local runner's position minus the enemy's.
  virtual void TransitStatePress(bool byRunner, engine::Vector2 toPlayerV);

  // Destroys the enemy when it has fallen out or is more than 384 units from the camera.
  bool CheckScreenOut();
  // Walking-base set-up: scale, place, leftward walk, attack target, StateMove.
  void Init(float x, float y);
  // One frame of the base behaviour.
  void StateMove();
  void StatePress();

  // Instantiates "Prefab/Enemy/" + name, multiplies its scale by `scale` and returns its component.
  template <class T>
  static T* Spawn(const std::string& name, float scale = 1);

 protected:
  void ProcessMove();
  void ProcessRestrict();
  void ProcessHitPlayer();
  void ProcessDamage();
  void PlaceAndFace();
  // Whether the local runner is ahead in the walking direction within n units.
  bool RunnerAhead(float n) const;
  void RemoveTarget();
  void SetAnimSpeed(float s);
  void SetAnimBool(const char* name, bool value);
  void SetRotationZ(float degrees);
  void TakeComponents();

 private:
  static engine::Object* SpawnObject(const std::string& name, float scale);
};

template <class T>
T* EnemyWalkBase::Spawn(const std::string& name, float scale) {
  engine::Object* o = SpawnObject(name, scale);
  T* e = o ? o->GetComponent<T>() : nullptr;
  if (e) e->TakeComponents();
  return e;
}

namespace Enemies {
// Builds the object of an enemy or trap template: a sprite (scaled by `scale`, playing `clip` when one is
// given) carrying T (nothing for void). Used by the template tables of every enemy file.
engine::Object* SpriteTemplateObject(const char* name, std::string_view spriteName, std::string_view clip,
                                     float scale, int order);

template <class T>
void RegisterSpriteTemplate(const std::string& path, const char* name, std::string_view spriteName,
                            std::string_view clip = {}, float scale = 1, int order = 10) {
  if (engine::World::HasTemplate(path)) return;
  engine::World::RegisterTemplate(path, [=] {
    engine::Object* o = SpriteTemplateObject(name, spriteName, clip, scale, order);
    if constexpr (!std::is_void_v<T>) o->AddComponent<T>();
    return o;
  });
}

template <class T>
void RegisterEmptyTemplate(const std::string& path, const char* name) {
  if (engine::World::HasTemplate(path)) return;
  engine::World::RegisterTemplate(path, [=] {
    engine::Object* o = engine::World::Create(name);
    o->AddComponent<T>();
    return o;
  });
}
}  // namespace Enemies
