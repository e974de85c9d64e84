#pragma once
// The scene's touch manager: once per frame, before any object updates, it clears every registered area
// and gives each finger (in camera-relative units) to the first area by priority that contains it.
// Areas bound to a key are also driven by that key (a desktop keyboard plays the pads).
#include <cstdint>
#include <memory>
#include <vector>

#include "platform/engine/Math.h"
#include "platform/engine/Object.h"

class UITouch : public engine::Component {
 public:
  enum class State : int32_t { None = 0, Release = 1, Touch = 2, Press = 3 };

  class TouchArea {
   public:
    engine::Vector2 center;  // units relative to the camera
    float w05 = 0;           // half width; the radius of a circle when h05 is 0
    float h05 = 0;
    int prio = 0;            // lower is tried first
    int keyCode = -1;        // an Input::Key as int; -1 for none
    State state = State::None;
    engine::Vector2 touchP, touchV;

    bool Press() const { return state == State::Press; }
    bool Touch() const { return state == State::Touch || state == State::Press; }
    bool Release() const { return state == State::Release; }
    bool EvaluateTouch(engine::Vector2 p) const;
  };
  using AreaPtr = std::shared_ptr<TouchArea>;

  static inline UITouch* This = nullptr;
  std::vector<AreaPtr> areaList;  // sorted by prio, ascending

  // The manager: the known one, else the first in the scene, else a new "Prefab/UI/UITouch".
  static UITouch* Create();
  // Inserted before the first area of equal or greater prio: among equals the newest is tried first.
  AreaPtr AddTouchArea(engine::Vector2 center, float w, float h, int prio);
  void RemoveTouchArea(const TouchArea* area);

  // This frame's evaluation (run from the engine's input phase).
  void Evaluate();
  // The point under a window pixel seen by the main camera, relative to the camera's position.
  static engine::Vector2 ScreenToWorld(engine::Vector2 screen);

  void Awake() override;
  void OnDestroy() override;

 private:
  int hook_ = 0;
};
