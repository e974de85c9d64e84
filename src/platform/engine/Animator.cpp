/*
 * Turns the time spent in the current state into one sprite name on the object's SpriteRenderer.
 * Play restarts the clock while Advance and LateUpdate move it on, and all three end in Apply,
 * which finds the clip and picks the frame. SetBool stores a parameter and then tests the
 * transitions, which may call Play.
 */
#include "platform/engine/Animator.h"

#include <cmath>

#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Time.h"

namespace engine {

void Animator::AddState(std::string state, std::string clip) {
  for (auto& s : states_)
    if (s.name == state) {
      s.clip = std::move(clip);
      return;
    }
  states_.push_back({std::move(state), std::move(clip)});
}

void Animator::AddTransition(std::string from, std::string to, std::string parameter, bool value) {
  transitions_.push_back({std::move(from), std::move(to), std::move(parameter), value});
}

void Animator::Play(std::string_view state) {
  state_ = std::string(state);
  clip_ = state_;
  for (auto& s : states_)
    if (s.name == state) clip_ = s.clip;
  time_ = 0;
  frameIndex_ = 0;
  finished_ = false;
  Apply();
}

void Animator::SetBool(std::string_view parameter, bool value) {
  for (auto& p : params_)
    if (p.name == parameter) {
      p.value = value;
      CheckTransitions();
      return;
    }
  params_.push_back({std::string(parameter), value});
  CheckTransitions();
}

bool Animator::GetBool(std::string_view parameter) const {
  for (auto& p : params_)
    if (p.name == parameter) return p.value;
  return false;
}

void Animator::CheckTransitions() {
  // The first match in the order added wins, and at most one is taken per SetBool, because Play
  // does not test transitions again.
  for (auto& t : transitions_) {
    if (!t.from.empty() && t.from != state_) continue;
    if (t.to == state_) continue;
    if (GetBool(t.parameter) == t.value) {
      Play(t.to);
      return;
    }
  }
}

void Animator::Advance(float seconds) {
  time_ += seconds;
  Apply();
}

void Animator::LateUpdate() {
  time_ += Time::deltaTime() * speed;
  Apply();
}

void Animator::Apply() {
  const AnimationClip* clip = Atlas::FindClip(clip_);
  if (!clip || clip->frames.empty()) return;
  int n = int(clip->frames.size());
  int step = int(std::floor(std::max(0.0f, time_) * clip->fps));
  // A ping-pong clip runs out and back without repeating its end frames: 4 frames make a cycle of
  // 6 steps, 0 1 2 3 2 1, so step 4 shows frame 6 - 4 = 2.
  int cycle = clip->pingPong && n > 1 ? 2 * n - 2 : n;
  if (!clip->loop && step >= cycle) {
    finished_ = true;
    step = cycle - 1;
  }
  step %= cycle;
  frameIndex_ = step < n ? step : cycle - step;
  if (auto* sr = gameObject()->GetComponent<SpriteRenderer>()) sr->sprite = clip->frames[size_t(frameIndex_)];
}

}  // namespace engine
