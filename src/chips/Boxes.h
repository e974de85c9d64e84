#pragma once
// The stage pieces made from solid chips that do more than stand still: item and weapon boxes, the hop
// box, the glowing reverse box, floors that crumble, rows of cubes that fall, and the fragments of a broken
// block. Each reacts to this device's runner only; every device runs its own copy.
#include <array>
#include <string>
#include <vector>

#include "frame/GameBehaviour.h"
#include "frame/ItemType.h"
#include "platform/engine/Math.h"
#include "platform/engine/World.h"
#include "stage/Map.h"

class Runner;
namespace engine {
class Animator;
class SpriteRenderer;
}  // namespace engine

class ExBox : public GameBehaviour, public BoxKnock {
 public:
  static constexpr int knockInterval = 900;
  static ExBox* Create(float x, float y, Map::Chip chip);
  void Init(float x, float y, Map::Chip chip);
  bool Knock(Runner* r) override;
  // The owner's device sends the cell's item to every device, half a chip above the box's centre.
  static void KnockItem(int ix, int iy, Runner* r);
  // The item the box at (ix, iy) gives to runner r (on the knocking runner's device); Total for none.
  static ItemType GetItemTypeByIndex(const Map& map, int ix, int iy, Runner* r);

  engine::Animator* animator = nullptr;
  int knockTimer = 0;  // 0 ready; > 0 frames until ready again; -1 knocked for good
  engine::Vector2 baseP;
  engine::Vector3 transP;
  int mapIX = 0, mapIY = 0;

  void GameUpdate() override;
  void AdjustP(float co);

 protected:
  void ApplyLook();
  bool wpbox_ = false;
  bool knock_ = false;
};

class ExBoxHop : public ExBox {
 public:
  static ExBoxHop* Create(float x, float y);
  void StateStay();
  void StateHop();
};

class ReverseBox : public GameBehaviour {
 public:
  static ReverseBox* Create(float x, float y);
  engine::Object* bloomEffect = nullptr;
  engine::SpriteRenderer* spRender = nullptr;
  void GameUpdate() override;
};

class BreakFloor : public GameBehaviour {
 public:
  static BreakFloor* Create(float x, float y, int xc, int yc, bool looks);
  void Init(float x, float y, int xc, int yc, bool lk);
  engine::Vector3 baseP, transP;
  int xcount = 1, ycount = 1;
  int looks = 0;
  engine::Color color;
  float range = 8;
  std::vector<engine::Handle<engine::Object>> childs;  // [i * ycount + j]
  void GameUpdate() override;
};

class FallCube : public GameBehaviour {
 public:
  static FallCube* Create(float x, float y, int count, bool looks, float range);
  void Init(float x, float y, int cnt, bool lk, float rg);
  engine::Vector2 watchP;
  engine::Vector3 baseP, transP;
  int count = 1;
  int looks = 0;
  float range = 32;
  engine::Color color;
  float vy = 0;
  std::vector<engine::Handle<engine::Object>> childs;
  void StateWatch();
  void StateFalling();
  void GameUpdate() override { RunState(); }

 private:
  void CheckHitRunner();
  bool CheckScreenOut();
};

class EffectBlock : public GameBehaviour {
 public:
  // One of the stage environment's three fragment looks, drawn at random.
  static EffectBlock* Create(float x, float y);
  static EffectBlock* Create(float x, float y, engine::Color color);
  void Init(float x, float y);
  engine::Vector3 transP;
  engine::Vector2 v;
  float rv = 0;
  void GameUpdate() override;
  // The usual burst of a broken block: six fragments.
  static void Burst(float x, float y);
};
