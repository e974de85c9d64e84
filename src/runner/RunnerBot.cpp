#include "runner/RunnerBot.h"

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

RunnerFrame::PadsHeld RunnerBot::Decide(const Runner& r) {
  RunnerFrame::PadsHeld h;
  h.right = true;
  const bool onGround = r.landing;
  if (onGround) {
    // A press needs the pad released first; stuck runners jump too.
    h.jump = !jumpHeld_ && (NeedsJump(r) || r.stuckFrame > 20);
  } else {
    h.jump = jumpHeld_ && r.transV.y * r.gravitySign > 0;  // held while rising: the full height
  }
  jumpHeld_ = h.jump;
  return h;
}
