// Places and finishing of a race: the place from the master's published result or live from the positions,
// the goal line and the time-out, and the walk to the goal slots.
#include <algorithm>

#include "frame/ExMath.h"
#include "frame/Game.h"
#include "platform/Log.h"
#include "runner/AttackManager.h"
#include "platform/engine/SpriteRenderer.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "runner/RunnerOverlays.h"
#include "frame/CameraUtil.h"
#include "stage/Map.h"

void Runner::UpdatePlaceRace(const std::vector<int16_t>& result) {
  if (!result.empty() && result[0] != 0) {
    auto it = std::find(result.begin(), result.end(), int16_t(PID()));
    if (it != result.end()) {
      place = int(it - result.begin()) + 1;
      if (IsLocalPlayer()) Game::resultRank = place;
      return;
    }
    if (Game::limitSec < 0) {
      place = 6;
      if (IsLocalPlayer()) Game::resultRank = 99;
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
// Walks the item types by number from 0 up to and including Wp15, so a type numbered above Wp15
// would not be removed here.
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
  if (IsLocalPlayer()) Game::goalFrame = Game::playFrame();
}

void Runner::SetFinishRaceByTimeOut() {
  Log::Write("SetFinishRaceByTimeOut() pid=" + std::to_string(PID()));
  SetState(&Runner::StateFinishRace);
  DropEverything(*this);
  transP.z = 2;  // behind the others
  spriteRotationZ = angleZ = -90;  // lies down
  if (IsLocalPlayer()) Game::goalFrame = Game::playFrame();
}

void Runner::StateFinishRace() {
  mutekiFlag = true;
  Map* map = Map::I();
  const float total = map ? map->totalX() : transP.x;
  // Place 1 stands at total - 64, height 70; each further place is 20 units more to the left and 8
  // lower. The place is read on every call, so a late change of result moves the runner to its new
  // slot.
  const engine::Vector2 target{total - 44 - 20.0f * float(place), 78 - 8.0f * float(place)};
  // Covers a sixteenth of the remaining gap per call, so the runner slows as it arrives: a gap of
  // 160 gives a step of 10, then 150 gives about 9.4.
  transV = {(target.x - transP.x) * 0.0625f, (target.y - transP.y) * 0.0625f};
  transP.x += transV.x;
  transP.y += transV.y;
  landing = false;
  ProcessCamera(1);
  ProcessTransform(0);
  ProcessAnimation();
  if (atTarget) atTarget->position = transP.xy();
}

// --- battle ---

void Runner::UpdatePlaceBattle(const std::vector<int16_t>& result,
                               const std::function<int(const Runner&)>& coinsOf) {
  if (!result.empty() && result[0] != 0) {
    auto it = std::find(result.begin(), result.end(), int16_t(PID()));
    place = it != result.end() ? int(it - result.begin()) + 1 : 0;
    if (IsLocalPlayer()) Game::resultRank = place;
    return;
  }
  // Live: equal coins count as ahead for both.
  const int mine = coinsOf(*this);
  int ahead = 0;
  for (const auto& [id, other] : dict)
    if (other && other != this && coinsOf(*other) >= mine) ++ahead;
  place = 1 + ahead;
}

namespace {
// The podium above the map: each place's offset from its centre and the size it grows to.
constexpr engine::Vector2 kPodiumCentre{128, 400};
// The offset is added to kPodiumCentre, and the scale goes to ProcessTransform on each call of the
// finish state.
struct PodiumSlot {
  engine::Vector2 offset;
  float scale;
};
// Indexed by place - 1. The winner ends at (198, 368) at size 3.5, and from 3rd place on the size
// stays 1.
constexpr PodiumSlot kPodium[6] = {{{70, -32}, 3.5f},  {{8, -40}, 1.75f},  {{-32, -44}, 1},
                                   {{-68, -44}, 1},    {{-104, -44}, 1},   {{-120, -44}, 1}};
}  // namespace

void Runner::SetFinishBattle() {
  Log::Write("SetFinishBattle() pid=" + std::to_string(PID()));
  SetState(&Runner::StateFinishBattle);
  DropEverything(*this);
  scaleLR = 1;
  spriteRotationZ = angleZ = 0;
  if (Map* map = Map::I()) transP.x = map->GetRelativeX(0, transP.x);
  if (IsLocalPlayer()) {
    Game::goalFrame = Game::playFrame();
    // The podium is for looking at: the pads would cover the runners standing on it.
    RunnerFrame::HidePads();
  }
}

void Runner::StateFinishBattle() {
  mutekiFlag = true;
  ++step;
  const float k = std::clamp(float(step) / 24.0f, 0.0f, 1.0f) * 0.125f;
  // A runner missing from the result (place 0) takes the last slot rather than none.
  const PodiumSlot& slot = kPodium[place >= 1 ? (place - 1) % 6 : 5];
  const engine::Vector2 target{kPodiumCentre.x + slot.offset.x, kPodiumCentre.y + slot.offset.y};
  transV = {(target.x - transP.x) * k, (target.y - transP.y) * k};
  transP.x += transV.x;
  transP.y += transV.y;
  landing = false;
  scaleLR = 1;
  if (IsLocalPlayer()) {
    const engine::Vector3 cam = CameraUtil::mainP;
    const engine::Vector3 goal{kPodiumCentre.x, kPodiumCentre.y, -10};
    CameraUtil::SetMainP({cam.x + (goal.x - cam.x) * k * 0.5f, cam.y + (goal.y - cam.y) * k * 0.5f,
                          cam.z + (goal.z - cam.z) * k * 0.5f});
  }
  ProcessTransform(slot.scale);
  ProcessAnimation();
  if (atTarget) atTarget->position = transP.xy();
}

void Runner::CreateBattlePodium(int places) {
  for (int p = 0; p < places && p < 6; ++p) {
    const PodiumSlot& slot = kPodium[p];
    // A runner's feet are 8 units per unit of scale below its position: the step's top meets them.
    CreatePodiumStep(kPodiumCentre.x + slot.offset.x, kPodiumCentre.y + slot.offset.y - 8 * slot.scale,
                     slot.scale > 2 ? 4 : 2);
  }
}

void Runner::SetTeam(int tm, int localRunnerTeam) {
  Log::Write("SetTeam( " + std::to_string(tm) + ", " + std::to_string(localRunnerTeam) +
             ")pid=" + std::to_string(PID()));
  team0AB = tm;
  if (atTarget) atTarget->owner = tm;
  ApplyTeamColours(*this);
  // The sprite's outline takes the team colour too, unless the player switched outlines off.
  if (!RunnerFrame::OutlineEnabled()) return;
  if (auto* sr = gameObject()->GetComponent<engine::SpriteRenderer>()) {
    sr->SetShader(engine::SpriteRenderer::kOutlineShader);
    sr->SetColor(engine::SpriteRenderer::kEdgeColorProperty, tm == 1 ? engine::Color{1, 0, 0, 1} : engine::Color{0, 1, 1, 1});
  }
}
