#include "runner/RunnerBot.h"

#include <cmath>

#include "frame/Game.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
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

bool RunnerBot::NeedsJump(const Runner& r, int dir) const {
  const Map* map = Map::I();
  if (!map) return false;
  const float g = r.gravitySign;
  const Map::Index at = Map::IndexByPosition(r.transP.xy());
  // A wall within the next two columns, at the height of the body or just above the feet.
  for (int dx = 1; dx <= 2; ++dx)
    for (int dy = 0; dy <= 1; ++dy)
      if (Map::IsBlock(map->GetChip(at.ix + dir * dx, at.iy + int(g) * dy))) return true;
  // A gap: no ground under the next column, nor anywhere down to the bottom of the map.
  const int ahead = at.ix + dir;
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

bool RunnerBot::NearestRival(const Runner& r, float& dx, float& dy) const {
  bool found = false;
  float best = kRivalReach;
  for (const auto& [id, other] : Runner::dict) {
    if (!other || other == &r || other->IsDead() || other->Finished()) continue;
    if (r.team0AB != 0 && other->team0AB == r.team0AB) continue;
    const float ox = RunnerFrame::RivalX(other->transP.x) - r.transP.x, oy = other->transP.y - r.transP.y;
    if (std::fabs(ox) >= best || std::fabs(oy) > 64) continue;
    best = std::fabs(ox);
    dx = ox;
    dy = oy;
    found = true;
  }
  return found;
}

RunnerFrame::PadsHeld RunnerBot::Decide(const Runner& r) {
  RunnerFrame::PadsHeld h;
  bool armed = false;
  for (int t = kFirstWeapon; t < int(ItemType::Wp15); ++t) armed |= r.ItemCount(ItemType(t)) > 0;
  // A battle: an armed runner turns to a rival close behind (weapons fly the way the runner faces); else it
  // runs on, collecting coins, and jumps onto a rival just ahead.
  float rx = 0, ry = 0;
  const bool rival = Game::IsBattle() && NearestRival(r, rx, ry);
  const bool level = rival && std::fabs(ry) < 32;
  const int dir = armed && level && rx < 0 ? -1 : 1;
  (dir > 0 ? h.right : h.left) = true;
  // Fires a held weapon every half second (a press needs the pad released in between), in a battle only
  // at a rival in front (or after five seconds with none).
  const bool aimed = !Game::IsBattle() || level || ++idleWait_ >= 300;
  h.attack = armed && aimed && !attackHeld_ && ++attackWait_ >= 30;
  if (h.attack) attackWait_ = idleWait_ = 0;
  attackHeld_ = h.attack;
  const bool onGround = r.landing;
  // A rival just ahead and not above: a jump lands on it.
  const bool pounce = rival && rx > 0 && rx < 40 && ry <= 8;
  if (r.landingByOther) {
    h.jump = true;  // on a spring: held, it launches
  } else if (onGround) {
    // A press needs the pad released first; stuck runners jump too.
    h.jump = !jumpHeld_ && (NeedsJump(r, dir) || BoxAbove(r) || EnemyAhead(r) || pounce || r.stuckFrame > 20);
  } else {
    h.jump = jumpHeld_ && r.transV.y * r.gravitySign > 0;  // held while rising: the full height
  }
  jumpHeld_ = h.jump;
  return h;
}
