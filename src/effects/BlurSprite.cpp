/*
 * Draws a fading black trail behind a sprite. Create only stores the body and count; Start builds
 * the copies, and Update hands poses down the row each frame. The copies have no parent, so they
 * stay behind as the body moves, and OnDestroy has to remove them itself.
 */
#include "effects/BlurSprite.h"

#include "platform/engine/SpriteRenderer.h"

namespace World = engine::World;

namespace {

struct Pose {
  engine::Vector3 position, euler, scale;
};

// Position is in world space, but angle and scale are local, so turning or scaling a parent of the
// body does not show in the copies.
Pose PoseOf(const engine::Transform& t) { return {t.position(), t.localEulerAngles(), t.localScale()}; }

void Apply(engine::Transform& t, const Pose& p) {
  t.SetPosition(p.position);
  t.SetLocalEulerAngles(p.euler);
  t.SetLocalScale(p.scale);
}

}  // namespace

BlurSprite* BlurSprite::Create(engine::Object* body, int count) {
  engine::Object* o = World::Create("BlurSprite");
  auto* blur = o->AddComponent<BlurSprite>();
  blur->body = body;
  blur->count = count;
  return blur;
}

void BlurSprite::Start() {
  engine::Object* b = body.get();
  if (!b) {
    World::Destroy(gameObject());
    return;
  }
  // As a child of the body, this object shares its lifetime.
  transform()->SetParent(&b->transform, false);
  engine::SpriteRenderer* src = b->GetComponent<engine::SpriteRenderer>();
  bodySprite = src;
  const Pose start = PoseOf(b->transform);
  for (int k = 1; k <= count; ++k) {
    engine::Object* copy = World::Create("BlurSprite shadow");
    auto* sr = copy->AddComponent<engine::SpriteRenderer>();
    if (src) {
      sr->sprite = src->sprite;
      sr->flipX = src->flipX;
      sr->flipY = src->flipY;
      sr->sortingOrder = src->sortingOrder - 1;  // behind the body
    }
    // With count 3 the alphas are 0.75, 0.5 and 0.25.
    sr->color = {0, 0, 0, 1.0f - float(k) / float(count + 1)};
    Apply(copy->transform, start);
    shadow.emplace_back(copy);
    shadowSprite.emplace_back(sr);
  }
}

void BlurSprite::Update() {
  engine::Object* b = body.get();
  // The empty test also protects the loop below, where size() - 1 would wrap round.
  if (!b || shadow.empty()) return;
  // Runs from the tail so each copy gets its neighbour's previous pose; forwards, one pose would
  // spread to all.
  for (size_t k = shadow.size() - 1; k >= 1; --k) {
    engine::Object* to = shadow[k].get();
    engine::Object* from = shadow[k - 1].get();
    if (to && from) Apply(to->transform, PoseOf(from->transform));
  }
  if (engine::Object* first = shadow[0].get()) Apply(first->transform, PoseOf(b->transform));
}

void BlurSprite::OnDestroy() {
  for (auto& s : shadow)
    if (engine::Object* o = s.get()) World::Destroy(o);
  shadow.clear();
  shadowSprite.clear();
}
