/*
 * Passes input, camera, sound and map lookups between a runner and the game frame. ReadHeld asks a
 * runner's own padSource first; the local player goes on to padDriver, or else to touch areas and
 * keys. The on-screen pads sit in one file-wide record, which CreatePads fills for a single owner.
 * The camera calls copy the runner's state into a CameraUtil::Follow, and only FollowCamera writes
 * it back.
 */
#include "runner/RunnerFrame.h"

#include <array>

#include "frame/CameraUtil.h"
#include "frame/SoundManager.h"
#include "frame/UISpriteButton.h"
#include "frame/UITouch.h"
#include "platform/Input.h"
#include "platform/engine/World.h"
#include "runner/Runner.h"
#include "stage/Map.h"

namespace World = engine::World;

namespace RunnerFrame {

namespace {
// The own runner's pads (one own runner per device): left, right, jump, attack.
struct Pads {
  engine::Handle<Runner> owner;
  std::array<engine::Handle<UISpriteButton>, 4> buttons;
  std::array<UITouch::AreaPtr, 4> areas;
};
Pads pads;

constexpr const char* kPadPaths[4] = {"Prefab/UI/KeyPadLeft", "Prefab/UI/KeyPadRight", "Prefab/UI/KeyPadJump",
                                      "Prefab/UI/KeyPadAttack"};
// Same order as kPadPaths, the Pads arrays and the held list in HeldNow: left, right, jump,
// attack. Change them together.
constexpr Input::Key kPadKeys[4] = {Input::Key::Left, Input::Key::Right, Input::Key::Up, Input::Key::RightShift};
}  // namespace

engine::Vector3 CameraP() { return CameraUtil::mainP; }
void SetCameraP(engine::Vector3 p) { CameraUtil::SetMainP(p); }

namespace {
PadsHeld HeldNow(const Runner& r) {
  if (padDriver) return padDriver(r);
  PadsHeld h;
  bool* held[4] = {&h.left, &h.right, &h.jump, &h.attack};
  // The choice is made per pad: one without an area falls back to its key, as do all four for a
  // runner that does not own the pads.
  const bool fromPads = pads.owner.get() == &r;
  for (int i = 0; i < 4; ++i) {
    // The touch manager has already driven the areas from fingers and their keys this frame.
    if (fromPads && pads.areas[size_t(i)])
      *held[i] = pads.areas[size_t(i)]->Touch();
    else
      *held[i] = Input::GetKey(kPadKeys[i]);
  }
  // A game controller's jump and attack buttons (its d-pad and stick are the arrow keys already).
  h.jump = h.jump || Input::GetKey(Input::Key::PadA);
  h.attack = h.attack || Input::GetKey(Input::Key::PadB);
  return h;
}
}  // namespace

PadsHeld ReadHeld(const Runner& r) {
  // A bot's hands are its driver's: never the player's pads, nor recorded as them.
  if (r.padSource) return r.padSource(r);
  if (!r.IsLocalPlayer()) return {};
  const PadsHeld h = HeldNow(r);
  // Reported after the driver or the player has been read, so both are recorded alike.
  if (padsRead) padsRead(r, h);
  return h;
}

void CreatePads(Runner& r) {
  // Cleared before the early returns, so buttons of an earlier runner never stay linked to the new
  // owner.
  pads = {};
  pads.owner = &r;
  if (!World::HasTemplate(kPadPaths[0])) return;  // no pads in this scene: the keys steer
  if (!UITouch::Create()) return;
  for (size_t i = 0; i < 4; ++i) {
    engine::Object* o = World::Instantiate(kPadPaths[i]);
    auto* b = o ? o->GetComponent<UISpriteButton>() : nullptr;
    if (!b) continue;
    pads.buttons[i] = b;
    pads.areas[i] = b->area();
    // Ties the key to the area, which HeldNow then reads instead of the key.
    if (pads.areas[i]) pads.areas[i]->keyCode = int(kPadKeys[i]);
  }
}

void HidePads() {
  for (auto& b : pads.buttons)
    if (UISpriteButton* button = b.get()) button->gameObject()->SetActive(false);
}

void FlashAttackPad(Runner& r) {
  if (pads.owner.get() != &r) return;
  if (UISpriteButton* b = pads.buttons[3].get()) b->Flash();
}

bool OutlineEnabled() { return outlineSetting() != 0; }

void PlaySe(engine::Vector3 at, int index, float volume, float pitch) {
  if (SoundManager* s = SoundManager::I) s->SoundPlay(at, index, volume, pitch);
}

float RivalX(float x) {
  Map* map = Map::I();
  // Without a map there is no loop, and x comes back unchanged.
  return map ? map->GetRivalX(x) : x;
}

std::optional<float> LocalRunnerX() {
  if (Runner::This) return Runner::This->transP.x;
  return std::nullopt;
}

void StreamOn(Runner& r) {
  streamOn(r);
}

namespace {
engine::Vector2 MapSize(bool* known) {
  Map* map = Map::I();
  *known = map != nullptr;
  return map ? engine::Vector2{map->totalX(), map->totalY()} : engine::Vector2{};
}
}  // namespace

void SnapCamera(Runner& r) {
  if (!r.IsLocalPlayer()) return;
  // The state is only read here; the runner itself is not moved.
  const CameraUtil::Follow f{r.transP.x, r.transP.y, r.transV.x, r.gravitySign, r.cameraLastX};
  bool known = false;
  const engine::Vector2 size = MapSize(&known);
  CameraUtil::SetMainP(CameraUtil::FollowTarget(f, known ? &size : nullptr));
}

void FollowCamera(Runner& r, float xco) {
  if (!r.IsLocalPlayer()) return;
  CameraUtil::Follow f{r.transP.x, r.transP.y, r.transV.x, r.gravitySign, r.cameraLastX};
  bool known = false;
  const engine::Vector2 size = MapSize(&known);
  CameraUtil::ProcessCamera(f, xco, known ? &size : nullptr);
  // ProcessCamera may change the position, speed and last camera x it was given, so all three go
  // back to the runner.
  r.transP.x = f.x;
  r.transV.x = f.vx;
  r.cameraLastX = f.cameraLastX;
}

}  // namespace RunnerFrame
