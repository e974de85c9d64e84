// Places and finishing of a race: the place from the master's published result or live from the positions,
// the goal line and the time-out, and the walk to the goal slots.
#include <algorithm>

#include "frame/ExMath.h"
#include "frame/Game.h"
#include "platform/Log.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "stage/Map.h"

void Runner::UpdatePlaceRace(const std::vector<int16_t>& result) {
  if (!result.empty() && result[0] != 0) {
    auto it = std::find(result.begin(), result.end(), int16_t(PID()));
    if (it != result.end()) {
      place = int(it - result.begin()) + 1;
      if (IsMine()) Game::resultRank = place;
      return;
    }
    if (Game::limitSec < 0) {
      place = 6;
      if (IsMine()) Game::resultRank = 99;
      return;
    }
  }
  // Live: equal x counts as ahead for both.
  int ahead = 0;
  for (const auto& [id, other] : dict)
    if (other && other != this && other->transP.x >= transP.x) ++ahead;
  place = 1 + ahead;
}

namespace {
void DropEverything(Runner& r) {
  for (int t = 0; t <= int(ItemType::Wp15); ++t) r.RemoveItems(ItemType(t));
  r.DeleteShield();
}
}  // namespace

void Runner::SetFinishRaceInGoal() {
  Log::Write("SetFinishRaceInGoal() pid=" + std::to_string(PID()));
  SetState(&Runner::StateFinishRace);
  DropEverything(*this);
  spriteRotationZ = angleZ = 0;
  if (IsMine()) Game::goalFrame = Game::playFrame();
}

void Runner::SetFinishRaceByTimeOut() {
  Log::Write("SetFinishRaceByTimeOut() pid=" + std::to_string(PID()));
  SetState(&Runner::StateFinishRace);
  DropEverything(*this);
  transP.z = 2;  // behind the others
  spriteRotationZ = angleZ = -90;  // lies down
  if (IsMine()) Game::goalFrame = Game::playFrame();
}

void Runner::StateFinishRace() {
  mutekiFlag = true;
  Map* map = Map::I();
  const float total = map ? map->totalX() : transP.x;
  const engine::Vector2 target{total - 44 - 20.0f * float(place), 78 - 8.0f * float(place)};
  transV = {(target.x - transP.x) * 0.0625f, (target.y - transP.y) * 0.0625f};
  transP.x += transV.x;
  transP.y += transV.y;
  landing = false;
  ProcessCamera(1);
  ProcessTransform(0);
  ProcessAnimation();
  if (atTarget) atTarget->position = transP.xy();
}
