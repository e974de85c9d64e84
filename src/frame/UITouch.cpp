/*
 * Keeps the list of touch areas and refreshes their state once per frame from the engine's input
 * hook. Buttons obtain the manager through Create, add an area and hold a shared pointer to it;
 * Evaluate then resets the areas, hands fingers out by list order and merges the bound keys. The
 * list order set by AddTouchArea decides which of two overlapping areas gets a finger.
 */
#include "frame/UITouch.h"

#include <algorithm>

#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/engine/Camera.h"
#include "platform/engine/World.h"

// A zero half height selects the circle test with w05 as radius; otherwise it is a box. Points
// exactly on the edge count as inside in both.
bool UITouch::TouchArea::EvaluateTouch(engine::Vector2 p) const {
  engine::Vector2 d = p - center;
  if (h05 != 0) return (d.x < 0 ? -d.x : d.x) <= w05 && (d.y < 0 ? -d.y : d.y) <= h05;
  return d.x * d.x + d.y * d.y <= w05 * w05;
}

UITouch* UITouch::Create() {
  if (This) return This;
  if (UITouch* found = engine::World::FindObjectOfType<UITouch>()) {
    This = found;
    return found;
  }
  engine::Object* o = engine::World::Instantiate("Prefab/UI/UITouch");
  UITouch* made = o ? o->GetComponent<UITouch>() : nullptr;
  if (!made) {
    Log::Error("Prefab/UI/UITouch is none.");
    return nullptr;
  }
  made->areaList.clear();
  This = made;
  return made;
}

UITouch::AreaPtr UITouch::AddTouchArea(engine::Vector2 center, float w, float h, int prio) {
  auto area = std::make_shared<TouchArea>();
  area->center = center;
  area->w05 = w / 2;
  area->h05 = h / 2;
  area->prio = prio;
  // With priorities 0, 5, 5 in the list, a new 5 goes to index 1; a new 9 finds no match and goes
  // to the end.
  auto at = std::find_if(areaList.begin(), areaList.end(), [&](const AreaPtr& a) { return a->prio >= prio; });
  areaList.insert(at, area);
  return area;
}

void UITouch::RemoveTouchArea(const TouchArea* area) {
  areaList.erase(std::remove_if(areaList.begin(), areaList.end(), [&](const AreaPtr& a) { return a.get() == area; }),
                 areaList.end());
}

engine::Vector2 UITouch::ScreenToWorld(engine::Vector2 screen) {
  engine::Camera* cam = engine::Camera::main();
  if (!cam) return {};
  engine::Vector3 w = cam->ScreenToWorldPoint(screen);
  engine::Vector3 c = cam->transform()->position();
  return {w.x - c.x, w.y - c.y};
}

void UITouch::Evaluate() {
  for (auto& a : areaList) {
    a->state = State::None;
    a->touchP = a->touchV = {};
  }
  for (const Input::Touch& t : Input::touches()) {
    engine::Vector2 p = ScreenToWorld(t.position);
    // Both ends of the movement are converted, so the velocity comes out in world units rather
    // than pixels.
    engine::Vector2 v = p - ScreenToWorld(t.position - t.deltaPosition);
    State s = State::Touch;
    switch (t.phase) {
      case Input::TouchPhase::Began: s = State::Press; break;
      case Input::TouchPhase::Moved:
      case Input::TouchPhase::Stationary: s = State::Touch; break;
      case Input::TouchPhase::Ended:
      case Input::TouchPhase::Canceled: s = State::Release; break;
    }
    for (auto& a : areaList) {
      if (!a->EvaluateTouch(p)) continue;
      // Relies on the State order None, Release, Touch, Press: with two fingers on one area the
      // stronger state stays, though the position is that of the last finger.
      a->state = std::max(a->state, s);
      a->touchP = p;
      a->touchV = v;
      break;
    }
  }
  // Keys: down this frame presses, held touches, up releases; a finger's stronger state wins.
  for (auto& a : areaList) {
    if (a->keyCode < 0 || a->keyCode >= int(Input::Key::Count)) continue;
    auto key = Input::Key(a->keyCode);
    State s = Input::GetKeyDown(key) ? State::Press
              : Input::GetKey(key)   ? State::Touch
              : Input::GetKeyUp(key) ? State::Release
                                     : State::None;
    a->state = std::max(a->state, s);
  }
}

void UITouch::Awake() {
  // The hook captures this, so OnDestroy has to remove it before the object goes.
  hook_ = engine::World::AddHook(engine::FramePhase::Input, [this] {
    if (gameObject()->activeInHierarchy() && enabled) Evaluate();
  });
}

void UITouch::OnDestroy() {
  engine::World::RemoveHook(hook_);
  if (This == this) This = nullptr;
}
