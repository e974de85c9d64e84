#pragma once
// Base of every per-frame game object: a global pause and a state machine made of the current state
// routine and its frame counter `step` (assigning a state resets `step`).
#include "platform/engine/Object.h"

class GameBehaviour : public engine::Component {
 public:
  using StateMethod = void (GameBehaviour::*)();

  static bool pause() { return pause_; }
  // Pausing also stops engine-timed things: the time scale goes to 0 (1 on resume).
  static void SetPause(bool flag);

  // The engine's per-frame entry: runs GameUpdate unless paused.
  void Update() override {
    if (!pause_) GameUpdate();
  }
  virtual void GameUpdate() = 0;

  int step = 0;

  StateMethod stateMethod() const { return stateMethod_; }
  template <class T>
  bool IsState(void (T::*method)()) const {
    return stateMethod_ == static_cast<StateMethod>(method);
  }

 protected:
  // Assigning a state (even the current one) restarts its step count.
  template <class T>
  void SetState(void (T::*method)()) {
    stateMethod_ = static_cast<StateMethod>(method);
    step = 0;
  }
  void RunState() {
    if (stateMethod_) (this->*stateMethod_)();
  }
  // Does nothing: every object starts here until its creator assigns a real state.
  void StateNone() {}

 private:
  static inline bool pause_ = false;
  StateMethod stateMethod_ = &GameBehaviour::StateNone;
};
