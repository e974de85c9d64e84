/*
 * Keeps the list of active targets and applies weapon hits to them. Attack and AttackCapsule each
 * supply a range test to ForEachTarget, which filters by owner, marks the hit and takes the
 * points. Targets made here are owned by the registry; others are merely listed, and their owners
 * must keep them alive while they are.
 */
#include "runner/AttackManager.h"

#include <algorithm>

#include "frame/ExMath.h"
#include "platform/Log.h"
#include "platform/engine/World.h"

AttackManager* AttackManager::This = nullptr;

void AtTarget::SetActive(bool flag) {
  if (flag == active_) return;
  active_ = flag;
  AttackManager* m = AttackManager::This;
  if (!m) return;
  if (flag)
    m->AppendAtTarget(this);
  else
    m->list_.erase(std::remove(m->list_.begin(), m->list_.end(), this), m->list_.end());
  active_ = flag;
}

AttackManager* AttackManager::Create() {
  if (This) return This;
  if (auto* found = engine::World::FindObjectOfType<AttackManager>()) return This = found;
  engine::Object* obj = engine::World::Create("AttackManager");
  auto* m = obj ? obj->AddComponent<AttackManager>() : nullptr;
  if (!m) Log::Error("AttackManager is none.");
  return m;
}

void AttackManager::Awake() {
  This = this;
  list_.clear();
}

void AttackManager::OnDestroy() {
  for (AtTarget* t : list_) t->active_ = false;
  list_.clear();
  // Cleared only if it points at a target about to be freed here; one owned elsewhere stays set.
  if (localRunnerTarget) {
    for (auto& o : owned_)
      if (o.get() == localRunnerTarget) localRunnerTarget = nullptr;
  }
  owned_.clear();
  if (This == this) This = nullptr;
}

AtTarget* AttackManager::AppendAtTarget(engine::Vector2 p, float r, int hp, int owner) {
  auto t = std::make_unique<AtTarget>();
  t->position = p;
  t->radius = r;
  t->hitPoint = hp;
  t->owner = owner;
  AtTarget* raw = t.get();
  owned_.push_back(std::move(t));
  AppendAtTarget(raw);
  return raw;
}

void AttackManager::AppendAtTarget(AtTarget* t) {
  if (!t) return;
  // A target already listed keeps its place and is not added twice, or one attack would hit it
  // twice.
  if (std::find(list_.begin(), list_.end(), t) == list_.end()) list_.push_back(t);
  t->active_ = true;
}

void AttackManager::RemoveAtTarget(AtTarget* t) {
  if (!t) return;
  list_.erase(std::remove(list_.begin(), list_.end(), t), list_.end());
  t->active_ = false;
  if (localRunnerTarget == t) localRunnerTarget = nullptr;
  auto it = std::find_if(owned_.begin(), owned_.end(), [t](const auto& o) { return o.get() == t; });
  if (it == owned_.end()) return;
  // Inside a hit query the target may still be visited: free it when the query ends.
  if (busy_)
    retired_.push_back(std::move(*it));
  // Outside a query this frees the target; inside one the slot is already empty, its target held
  // by retired_.
  owned_.erase(it);
}

bool AttackManager::IsTarget(int attackOwner, const AtTarget* defender) {
  if (!defender || defender->owner == attackOwner) return false;
  // With attackOwner 3, a defender of owner 256 qualifies, while one of owner 4 does so only as
  // the local runner or a bot driven here.
  return defender->owner >= AtTarget::ownerEnemy || defender == localRunnerTarget || defender->botDrivenHere;
}

void AttackManager::HitTarget(AtTarget* t, int point, const OnBeat& onBeat) {
  t->hit = true;
  if (!t->shield) t->hitPoint -= point;
  // Runs on each hit that leaves no points, not just the first: 3 points hit for 5 become -2, and
  // a further hit calls it again.
  if (onBeat && t->hitPoint <= 0) onBeat(t->position);
}

bool AttackManager::ForEachTarget(int owner, const std::function<bool(AtTarget*)>& inRange, int point,
                                  const OnBeat& onBeat) {
  bool any = false;
  // A copy: onBeat may end the target's owner, which takes the target out of the list.
  const std::vector<AtTarget*> targets = list_;
  // onBeat may start another attack. Only the outermost query frees retired targets, since its
  // loop may still hold pointers to them.
  const bool outer = !busy_;
  busy_ = true;
  for (AtTarget* t : targets) {
    if (!t->active_ || !IsTarget(owner, t) || !inRange(t)) continue;
    HitTarget(t, point, onBeat);
    any = true;
  }
  if (outer) {
    busy_ = false;
    retired_.clear();
  }
  return any;
}

bool AttackManager::Attack(engine::Vector2 p, float r, int point, int owner, const OnBeat& onBeat) {
  return ForEachTarget(owner, [&](AtTarget* t) {
    const float rr = t->radius + r;
    return (t->position - p).sqrMagnitude() <= rr * rr;
  }, point, onBeat);
}

bool AttackManager::AttackCapsule(engine::Vector2 p, engine::Vector2 v, float r, int point, int owner,
                                  const OnBeat& onBeat) {
  const float len = v.magnitude();
  // A sweep of no length has no direction: it hits nothing.
  if (!(len > 0)) return false;
  const engine::Vector2 dir = v * (1.0f / len);
  return ForEachTarget(owner, [&](AtTarget* t) {
    const engine::Vector2 d = t->position - p;
    // Nearest point of the sweep: from (0, 0) along (10, 0), a target at (13, 4) projects to 13,
    // clamps to 10 and lies 5 away, so radii summing to 5 or more hit.
    const float s = ExMath::Clamp(dir.x * d.x + dir.y * d.y, 0.0f, len);
    const engine::Vector2 c = p + dir * s;
    const float rr = t->radius + r;
    return (t->position - c).sqrMagnitude() <= rr * rr;
  }, point, onBeat);
}
