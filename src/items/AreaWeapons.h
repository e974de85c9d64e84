#pragma once
// The weapons that act on an area: the bomb thrown in an arc that bursts on contact and breaks blocks, the
// laser beam that grows across the screen, and the kick's aura in front of a somersaulting runner. Every
// device makes its own copy from the same message; block breaking runs on every device alike.
#include <vector>

#include "items/Weapons.h"
#include "platform/engine/DynamicMesh.h"
#include "stage/Map.h"

class WeaponBomb : public WeaponBase {
 public:
  float gravitySign = 1;
  float scale = 1;

  static WeaponBomb* Create(float x, float y, engine::Vector2 v, bool big, Runner* runner);
  void Init(float x, float y, engine::Vector2 v, bool big, Runner* r);
  void Explosion();
  // Every chip but pipes may break in the bomb's own cell.
  static bool IsBreakableInCenter(Map::Chip chip);
  // Around it, boxes, pipes and floors are spared.
  static bool IsBreakableAround(Map::Chip chip);
  bool IsBig() const { return scale > 1.9f; }
  void GameUpdate() override;
};

class WeaponLaser : public WeaponBase {
 public:
  static constexpr float range = 8;
  static constexpr float length = 2048;  // the tail runs out here
  engine::Handle<engine::Object> effect;  // the muzzle flash
  float speed = 0;
  float radian = 0;
  engine::Vector2 dir{1, 0};
  float target = 0, head = 0, tail = 0;
  engine::DynamicMesh* mesh = nullptr;

  // A beam from the muzzle's position; muzzleScale is its |x scale| (the beam starts 10 × that out).
  static WeaponLaser* Create(engine::Vector2 muzzle, float muzzleScale, float speed, float radian, Runner* runner,
                             bool sound);
  void Init(engine::Vector2 muzzle, float muzzleScale, float sp, float rad, Runner* r, bool sound);
  void GameUpdate() override;

 private:
  void SetVertices(float t, float h);
};

class WeaponKick : public GameBehaviour {
 public:
  static constexpr float lifeTime = 3;
  engine::Handle<Runner> runner;
  int frame = 0;

  static WeaponKick* Create(int level, Runner* runner);
  void Init(Runner* r);
  void GameUpdate() override;
};

namespace Weapons {
void NetSendFireBomb(Runner& r);
void NetSendLaser(Runner& r);
void NetSendKick(Runner& r);
void NetProcFireBomb(Runner& r, int px, int py, int vx, int vy, int sLR, int lv);
void NetProcLaser(Runner& r, int px, int py, int right, int lv);
void NetProcKick(Runner& r);
// Replaces the runner's kick aura by a new one (the old one is destroyed).
void CreateWeaponKick(Runner& r);
void DeleteWeaponKick(Runner& r);
// Fires a bomb, laser or kick: the hook Weapons::Fire calls for the area weapons.
void FireArea(Runner& r, ItemType t);
void RegisterAreaTemplates();
void InstallAreaMessages();
}  // namespace Weapons
