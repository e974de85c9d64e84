#pragma once
// Hit-point targets and the registry that weapons ask to hit everything inside a circle or a swept circle.
#include <cstdint>
#include <functional>
#include <list>
#include <memory>
#include <vector>

#include "frame/GameBehaviour.h"
#include "platform/engine/Math.h"

class AttackManager;

class AtTarget {
 public:
  static constexpr int ownerPlayerMax = 255;  // owners up to here are players (or teams)
  static constexpr int ownerEnemy = 256;      // enemies and traps

  engine::Vector2 position;
  float radius = 0;
  bool hit = false;  // set by the registry; the owner object reads and clears it
  int hitPoint = 0;
  int owner = 0;
  bool shield = false;  // hits mark `hit` but take no hit points
  bool botDrivenHere = false;  // a bot's runner this device drives: hit here as the local runner is

  bool active() const { return active_; }
  // Which target this is, for as long as the process runs: a freed target's address is soon another's, so
  // whoever remembers targets beyond a frame remembers this.
  uint64_t serial() const { return serial_; }
  // Adds the target to the end of the registry's list (true) or takes it out (false).
  void SetActive(bool flag);

 private:
  friend class AttackManager;
  static inline uint64_t lastSerial_ = 0;
  bool active_ = false;
  uint64_t serial_ = ++lastSerial_;
};

class AttackManager : public GameBehaviour {
 public:
  using OnBeat = std::function<void(engine::Vector2)>;

  static AttackManager* This;

  // The scene's registry: the one present, else a new object "AttackManager" carrying it.
  static AttackManager* Create();

  // Active targets in registration order (a target deactivated and activated again goes to the end).
  const std::vector<AtTarget*>& atTargetList() const { return list_; }

  // A new target, active, owned by the registry until removed.
  AtTarget* AppendAtTarget(engine::Vector2 p, float r, int hp, int owner);
  void AppendAtTarget(AtTarget* t);
  // Takes the target out of the list and, if the registry made it, frees it.
  void RemoveAtTarget(AtTarget* t);

  // Whether a weapon of attackOwner may hit the defender on this device: enemies, the local runner and the
  // bots it drives.
  static bool IsTarget(int attackOwner, const AtTarget* defender);
  // The target of the local player's runner (only it, of all runners, is hit on this device).
  static inline const AtTarget* localRunnerTarget = nullptr;

  bool Attack(engine::Vector2 p, float r, int point, int owner, const OnBeat& onBeat = {});
  bool AttackCapsule(engine::Vector2 p, engine::Vector2 v, float r, int point, int owner, const OnBeat& onBeat = {});

  void Awake() override;
  void OnDestroy() override;
  void GameUpdate() override {}

 private:
  friend class AtTarget;
  void HitTarget(AtTarget* t, int point, const OnBeat& onBeat);
  bool ForEachTarget(int owner, const std::function<bool(AtTarget*)>& inRange, int point, const OnBeat& onBeat);
  std::vector<AtTarget*> list_;
  std::vector<std::unique_ptr<AtTarget>> owned_;
  std::vector<std::unique_ptr<AtTarget>> retired_;
  bool busy_ = false;
};
