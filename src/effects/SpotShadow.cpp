/*
 * Start finds the topmost parent's sprite renderer once; Update then copies its sprite, skipping a
 * shadow that is itself the root.
 */
#include "effects/SpotShadow.h"

#include "platform/engine/SpriteRenderer.h"

void SpotShadow::Start() {
  engine::Transform* root = transform();
  while (root->parent()) root = root->parent();
  target = root->gameObject()->GetComponent<engine::SpriteRenderer>();
  shadow = gameObject()->GetComponent<engine::SpriteRenderer>();
}

void SpotShadow::Update() {
  engine::SpriteRenderer* t = target.get();
  engine::SpriteRenderer* s = shadow.get();
  if (t && s && s != t) s->sprite = t->sprite;
}
