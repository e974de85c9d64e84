#pragma once
// A shadow placed in an object template: its own sprite always shows the sprite its root object shows.
// Runs on the plain per-frame call, so it follows during a pause too.
#include "platform/engine/Object.h"
#include "platform/engine/World.h"

namespace engine {
class SpriteRenderer;
}

class SpotShadow : public engine::Component {
 public:
  engine::Handle<engine::SpriteRenderer> target;  // the root object's sprite
  engine::Handle<engine::SpriteRenderer> shadow;  // its own

  void Start() override;
  void Update() override;
};
