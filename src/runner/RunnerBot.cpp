#include "runner/RunnerBot.h"

#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "stage/Map.h"

void RunnerBot::Attach() {
  RunnerFrame::padDriver = [this](const Runner& r) { return Decide(r); };
  attached_ = true;
}

void RunnerBot::Detach() {
  if (!attached_) return;
  RunnerFrame::padDriver = nullptr;
  attached_ = false;
}

bool RunnerBot::NeedsJump(const Runner& r) const {
  const Map* map = Map::I();
  if (!map) return false;
  const float g = r.gravitySign;
  const Map::Index at = Map::IndexByPosition(r.transP.xy());
  // A wall within the next two columns, at the height of the body or just above the feet.
  for (int dx = 1; dx <= 2; ++dx)
    for (int dy = 0; dy <= 1; ++dy)
      if (Map::IsBlock(map->GetChip(at.ix + dx, at.iy + int(g) * dy))) return true;
  // A gap: no ground under the next column, nor anywhere down to the bottom of the map.
  const int ahead = at.ix + 1;
  for (int iy = at.iy - int(g); iy >= 0 && iy < map->high(); iy -= int(g))
    if (Map::IsBlock(map->GetChip(ahead, iy))) return false;
  return true;
}

bool RunnerBot::EnemyAhead(const Runner& r) const {
  if (!AttackManager::This) return false;
  // An enemy (or trap) on the way at body height: jumping on it stomps it.
  for (const AtTarget* t : AttackManager::This->atTargetList()) {
    if (t->owner < AtTarget::ownerEnemy) continue;
    const float dx = t->position.x - r.transP.x, dy = t->position.y - r.transP.y;
    if (dx > 0 && dx < 40 + t->radius && dy * dy < 24.0f * 24.0f) return true;
  }
  return false;
}

bool RunnerBot::BoxAbove(const Runner& r) const {
  const Map* map = Map::I();
  if (!map || r.gravitySign < 0) return false;
  const Map::Index at = Map::IndexByPosition(r.transP.xy());
  // An item or weapon box two or three rows up, in this column or the next.
  for (int dx = 0; dx <= 1; ++dx)
    for (int dy = 2; dy <= 3; ++dy) {
      const int c = int(map->GetChip(at.ix + dx, at.iy + dy));
      if (c == int(Map::Chip::ExBox) || c == int(Map::Chip::WpBox) || (c >= 32 && c <= 47)) return true;
    }
  return false;
}

RunnerFrame::PadsHeld RunnerBot::Decide(const Runner& r) {
  RunnerFrame::PadsHeld h;
  h.right = true;
  // Fires a held weapon every half second (a press needs the pad released in between).
  bool armed = false;
  for (int t = kFirstWeapon; t < int(ItemType::Wp15); ++t) armed |= r.ItemCount(ItemType(t)) > 0;
  h.attack = armed && !attackHeld_ && ++attackWait_ >= 30;
  if (h.attack) attackWait_ = 0;
  attackHeld_ = h.attack;
  const bool onGround = r.landing;
  if (r.landingByOther) {
    h.jump = true;  // on a spring: held, it launches
  } else if (onGround) {
    // A press needs the pad released first; stuck runners jump too.
    h.jump = !jumpHeld_ && (NeedsJump(r) || BoxAbove(r) || EnemyAhead(r) || r.stuckFrame > 20);
  } else {
    h.jump = jumpHeld_ && r.transV.y * r.gravitySign > 0;  // held while rising: the full height
  }
  jumpHeld_ = h.jump;
  return h;
}
