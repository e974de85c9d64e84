#pragma once
// Plays atlas animation clips on the SpriteRenderer of its object. States map to clips; bool parameters
// may switch states through transitions. Time runs on scaled time times `speed`.
#include <string>
#include <string_view>
#include <vector>

#include "platform/engine/Object.h"

namespace engine {

class SpriteRenderer;

class Animator : public Component {
 public:
  float speed = 1;

  // State name -> clip name (the clip is looked up in the atlas when played).
  void AddState(std::string state, std::string clip);
  // From `from` ("" = any state) to `to` when bool `parameter` equals `value`.
  void AddTransition(std::string from, std::string to, std::string parameter, bool value);

  // Starts the state from its first frame. A name that is not a state plays the clip of that name.
  void Play(std::string_view state);
  void SetBool(std::string_view parameter, bool value);
  // Moves the current state on by `seconds` of clip time at once (not scaled by speed or the time scale),
  // as if that much had been played.
  void Advance(float seconds);
  bool GetBool(std::string_view parameter) const;

  const std::string& state() const { return state_; }
  float stateTime() const { return time_; }  // seconds into the state (scaled, times speed)
  // Current frame index within the clip, and whether a non-looping clip has ended.
  int frameIndex() const { return frameIndex_; }
  bool finished() const { return finished_; }

  void LateUpdate() override;

 private:
  struct State {
    std::string name, clip;
  };
  struct Transition {
    std::string from, to, parameter;
    bool value;
  };
  struct Param {
    std::string name;
    bool value;
  };
  void Apply();
  void CheckTransitions();
  std::vector<State> states_;
  std::vector<Transition> transitions_;
  std::vector<Param> params_;
  std::string state_, clip_;
  float time_ = 0;
  int frameIndex_ = 0;
  bool finished_ = false;
};

}  // namespace engine
