#pragma once
// A motion-blur trail: `count` dark copies of a body's sprite that follow it 1 to `count` frames behind,
// fading with distance. Runs on the plain per-frame call, so it keeps trailing while the game is paused.
#include <vector>

#include "platform/engine/Object.h"
#include "platform/engine/World.h"

namespace engine {
class SpriteRenderer;
}

class BlurSprite : public engine::Component {
 public:
  // A new object "BlurSprite" that attaches itself to body at its start.
  static BlurSprite* Create(engine::Object* body, int count);

  int count = 0;
  engine::Handle<engine::Object> body;
  engine::Handle<engine::SpriteRenderer> bodySprite;
  std::vector<engine::Handle<engine::Object>> shadow;  // nearest to the body first
  std::vector<engine::Handle<engine::SpriteRenderer>> shadowSprite;

  void Start() override;
  void Update() override;
  void OnDestroy() override;
};
