/*
 * Spawns short-lived sprite effects from prefab templates, advances them a step per update and
 * destroys them when they run out. RegisterTemplates has to run first, because the Create
 * functions instantiate the paths it registers. Create goes through Spawn, passes a null result on
 * to the caller, and otherwise places, scales and tints the instance. From then on the object's
 * own update drives it and finishes by calling End. EffectColor keeps the working colour, so fades
 * read their opacity from there and not from the sprite.
 */
#include "effects/Effects.h"

#include <cmath>
#include <string>

#include "AssetNames.h"
#include "frame/ExMath.h"
#include "frame/Rand.h"
#include "platform/Log.h"
#include "platform/engine/Animator.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"

namespace World = engine::World;
using engine::Vector2;
using engine::Vector3;

namespace {

// The class name is both the end of the template path and part of the log text. An instance
// without a T is destroyed here, so a null result leaves no stray object for the caller to deal
// with.
template <class T>
T* Spawn(std::string_view className) {
  std::string path = "Prefab/Effect/" + std::string(className);
  engine::Object* obj = World::Instantiate(path);
  if (!obj) return nullptr;
  T* fx = obj->GetComponent<T>();
  if (!fx) {
    Log::Error(path + " has no " + std::string(className));
    World::Destroy(obj);
  }
  return fx;
}

// Keeps the template's z, as every effect does.
void PlaceXY(engine::Component* c, float x, float y) {
  Vector3 p = c->transform()->position();
  c->transform()->SetPosition({x, y, p.z});
}

// "A scale of s": the local scale (s, s, 1).
void SetScale(engine::Component* c, float s) { c->transform()->SetLocalScale({s, s, 1}); }
// Multiplies the present scale, so the template's proportions and a negative sign survive, where
// SetScale overwrites both.
void MulScale(engine::Component* c, float s) {
  Vector3 l = c->transform()->localScale();
  c->transform()->SetLocalScale({l.x * s, l.y * s, l.z});
}

// Destroys the whole object, not just the component, so callers make this the last thing an update
// does.
void End(engine::Component* c) { World::Destroy(c->gameObject()); }

}  // namespace

// The colour is stored even when obj is null or has no sprite, so opacity() still advances and the
// effects that end at a given opacity still end.
void EffectColor::SetColor(engine::Color c, engine::Object* obj) {
  color = c;
  if (obj)
    if (auto* sr = obj->GetComponent<engine::SpriteRenderer>()) sr->color = c;
}
void EffectColor::SetOpacity(float a, engine::Object* obj) {
  engine::Color c = color;
  c.a = a;
  SetColor(c, obj);
}

// --- EffectBomb ---

EffectBomb* EffectBomb::Create(float x, float y, float size, float speed, int more) {
  auto* fx = Spawn<EffectBomb>("EffectBomb");
  if (!fx) return nullptr;
  fx->ctxSpeed = speed;
  // The burst's length is its clip's; the picture plays at the effect's speed.
  if (const engine::AnimationClip* c = engine::Atlas::FindClip(kClip); c && c->fps > 0 && !c->frames.empty())
    fx->clipFrames = float(c->frames.size()) / c->fps * float(engine::Time::kFramesPerSecond);
  if (auto* anim = fx->gameObject()->GetComponent<engine::Animator>()) anim->speed = speed;
  PlaceXY(fx, x, y);
  // A size of 16 gives scale 1.
  SetScale(fx, size * 0.0625f);
  fx->ctxSize = size;
  fx->ctxMore = more;
  return fx;
}

void EffectBomb::Update() {
  // This counts updates, not engine time: every fifth one starts a follow-up until ctxMore is used
  // up. If the burst ends first, the follow-ups still due are dropped with the object.
  if (ctxMore > 0) {
    ++frame;
    if (frame % 5 == 0) {
      --ctxMore;
      const Vector3 p = transform()->position();
      const float x = p.x + Rand::FS() * ctxSize * 0.5f;
      const float y = p.y + Rand::FS() * ctxSize * 0.5f;
      const float s = ctxSize * (Rand::FS() * 0.15f + 0.4f);
      // Passing 0 for more keeps a follow-up from spawning its own, so the chain stops after one
      // generation.
      Create(x, y, s, ctxSpeed, 0);
    }
  }
  // The animation runs on engine time: it stops while paused even though this component does not.
  animTime_ += ctxSpeed * engine::Time::deltaTime() * float(engine::Time::kFramesPerSecond);
  // Twelve pictures at 24 per second last half a second, which clipFrames holds as half of
  // kFramesPerSecond. Without a usable clip it stays at 24, so the ratio still has a divisor.
  if (normalizedTime() >= 1.0f) End(this);
}

// --- EffectCharge ---

EffectCharge* EffectCharge::Create(float x, float y, float size, int frame, float scaleCo) {
  auto* fx = Spawn<EffectCharge>("EffectCharge");
  if (!fx) return nullptr;
  PlaceXY(fx, x, y);
  fx->scale = size / 14.0f;
  SetScale(fx, fx->scale);
  fx->scaleCo = scaleCo;
  // Opacity climbs from 0.1 to 0.75 in `frame` updates; 13 gives 0.05 per update. Zero or less
  // counts as 1, which avoids dividing by zero.
  fx->alphaD = 0.65f / float(frame > 0 ? frame : 1);
  fx->SetColor({1, 1, 1, 0.1f}, fx->gameObject());
  return fx;
}

void EffectCharge::GameUpdate() {
  scale *= scaleCo;
  SetScale(this, scale);
  SetOpacity(opacity() + alphaD, gameObject());
  // The test is strict, so float rounding decides whether the step that lands on 0.75 ends it or
  // the one after.
  if (opacity() > 0.75f) End(this);
}

// --- EffectConfetti ---

EffectConfetti* EffectConfetti::Create() {
  auto* fx = Spawn<EffectConfetti>("EffectConfetti");
  if (!fx) return nullptr;
  static const engine::Color kColors[4] = {{1, 0, 0.1f, 1}, {0, 0.8f, 1, 1}, {1, 1, 0.1f, 1}, {1, 1, 1, 1}};
  fx->SetColor(kColors[Rand::I() % 4], fx->gameObject());
  const float x = Rand::FS() * 128.0f;
  const float y = Rand::FU() * 16.0f + 160.0f;
  fx->transP = {x, y, fx->transform()->position().z};
  fx->transform()->SetPosition(fx->transP);
  const float rx = Rand::FS() * 10.0f, ry = Rand::FS() * 10.0f, rz = Rand::FS() * 10.0f;
  fx->rv = {rx, ry, rz};
  MulScale(fx, Rand::FU() + 0.5f);
  fx->v = {};
  return fx;
}

// Gravity and the 3% damping balance out: without the random part the fall settles near 0.0128 *
// 0.97 / 0.03, about 0.41 units per update.
void EffectConfetti::GameUpdate() {
  v.y -= 0.0128f;
  v.x += Rand::FS() * 0.1f;
  v.y += Rand::FS() * 0.1f;
  v = v * 0.97f;
  transP += Vector3(v);
  transform()->SetPosition(transP);
  transform()->SetLocalEulerAngles(transform()->localEulerAngles() + rv);
  if (transP.y < -8.0f) End(this);
}

// --- EffectDash ---

EffectDash* EffectDash::Create(Vector2 p, Vector2 v, float size) {
  auto* fx = Spawn<EffectDash>("EffectDash");
  if (!fx) return nullptr;
  PlaceXY(fx, p.x, p.y);
  fx->transP = fx->transform()->position();
  fx->transV = v;
  // A thin streak: size 32 gives a scale of 8 by 1.
  fx->transform()->SetLocalScale({size * 0.25f, size * 0.25f * 0.125f, 1});
  return fx;
}

// The first two updates move the streak and halve its height, for example 1 to 0.5 to 0.25. The
// third destroys it before it moves again.
void EffectDash::GameUpdate() {
  ++updates_;
  if (updates_ >= 3) {
    End(this);
    return;
  }
  transP += Vector3(transV);
  transform()->SetPosition(transP);
  Vector3 s = transform()->localScale();
  transform()->SetLocalScale({s.x, s.y * 0.5f, s.z});
}

// --- EffectEnergy ---

EffectEnergy* EffectEnergy::Create(engine::Object* parent, float scale, float co) {
  auto* fx = Spawn<EffectEnergy>("EffectEnergy");
  if (!fx) return nullptr;
  // Parented before the local position is set, since localP is an offset from the parent. With no
  // parent the same offset is taken from the world origin.
  if (parent) fx->transform()->SetParent(&parent->transform, false);
  fx->SetColor({1, 1, 1, 0.05f}, fx->gameObject());
  fx->scale = scale;
  fx->coef = co;
  const float a = Rand::FS() * ExMath::kPi;
  // At scale 1 a draw of 0.25 gives r = 1.28, which puts the start 25.6 units from the centre.
  const float r = (Rand::FU() + 0.25f) * 2.56f * scale;
  fx->localP = {-20.0f * r * ExMath::Cos(a), -20.0f * r * ExMath::Sin(a), -0.5f};
  fx->transform()->SetLocalPosition(fx->localP);
  MulScale(fx, scale);
  return fx;
}

void EffectEnergy::GameUpdate() {
  ++lived_;
  // A coef below 1 draws it inward: 0.9 leaves about 12% of the distance after 20 updates. The z
  // offset shrinks along with x and y.
  localP = localP * coef;
  transform()->SetLocalPosition(localP);
  // Opacity passes 1 on the 14th update (1.05) and reaches 1.5 on the last.
  SetOpacity(float(lived_) * 0.075f, gameObject());
  if (lived_ >= frames) End(this);
}

// --- EffectFlash ---

EffectFlash* EffectFlash::Create(float x, float y, float size) {
  auto* fx = Spawn<EffectFlash>("EffectFlash");
  if (!fx) return nullptr;
  PlaceXY(fx, x, y);
  SetScale(fx, size / 14.0f);
  return fx;
}

// It shows for one frame.
void EffectFlash::GameUpdate() { End(this); }

// --- EffectSonic ---

EffectSonic* EffectSonic::Create(float x, float y, float size, int frame) {
  auto* fx = Spawn<EffectSonic>("EffectSonic");
  if (!fx) return nullptr;
  fx->SetColor({1, 1, 1, 0.75f}, fx->gameObject());
  // Opacity falls from 0.75 to 0.25 in `frame` updates; 10 gives -0.05 per update.
  fx->alphaD = -0.5f / float(frame > 0 ? frame : 1);
  PlaceXY(fx, x, y);
  SetScale(fx, size / 14.0f);  // a negative size mirrors it
  return fx;
}

void EffectSonic::GameUpdate() {
  // The growth compounds, doubling the size in about six updates, and a mirrored sprite stays
  // mirrored.
  MulScale(this, 1.125f);
  SetOpacity(opacity() + alphaD, gameObject());
  if (opacity() < 0.25f) End(this);
}

// --- EffectSpark ---

EffectSpark* EffectSpark::Create(Vector2 p, Vector2 v, float scale, int frame) {
  auto* fx = Spawn<EffectSpark>("EffectSpark");
  if (!fx) return nullptr;
  fx->p = p;
  fx->v = v;
  // The template's scale is folded in once here, because GameUpdate overwrites the local scale
  // from this value. A twinkle therefore does not carry over into the next update.
  fx->scale = fx->transform()->localScale().x * scale;
  // At least 1, as GameUpdate divides by it.
  fx->frame = frame > 0 ? frame : 1;
  fx->transform()->SetPosition({p.x, p.y, 0});
  return fx;
}

void EffectSpark::GameUpdate() {
  p += v;
  v = v * 0.98f;
  const float dx = Rand::FS() * 0.2f;
  const float dy = Rand::FS() * 0.2f;
  v += {dx, dy};
  ++lived_;
  const float t = float(lived_) / float(frame);
  // The fade starts slowly: halfway through life k is still 0.75, and it reaches 0 on the last
  // update. It drives both size and opacity.
  float k = 1.0f - t * t;
  if ((Rand::I() & 31) == 0) k *= 2.5f;  // a twinkle
  transform()->SetPosition({p.x, p.y, 0});
  SetScale(this, k * scale);
  SetOpacity(k, gameObject());
  if (lived_ >= frame) End(this);
}

// --- EffectSweat ---

EffectSweat* EffectSweat::Create(float x, float y, float scale) {
  auto* fx = Spawn<EffectSweat>("EffectSweat");
  if (!fx) return nullptr;
  fx->scale = scale;
  PlaceXY(fx, x, y);
  fx->transP = fx->transform()->position();
  // Two named draws fix their order; as constructor arguments the order would be unspecified.
  const float vx = Rand::FS() * 1.7f;
  const float vy = Rand::FU() * 3.0f + 0.5f;
  fx->transV = Vector2(vx, vy) * scale;
  MulScale(fx, scale);
  return fx;
}

void EffectSweat::GameUpdate() {
  // Gravity is scaled like the starting velocity, so a larger drop follows the same arc with the
  // same timing, only bigger.
  transV.y -= 0.24f * scale;
  transP += Vector3(transV);
  transform()->SetPosition(transP);
  // lived_ is read before it is incremented, so opacity starts at 2, stays at 1 or more until
  // lived_ is 15, and ends near 0.07.
  SetOpacity(float(30 - lived_) / 30.0f * 2.0f, gameObject());
  ++lived_;
  if (lived_ >= 30) End(this);
}

// --- templates ---

namespace Effects {

namespace {
// Effects lie over runners, items and weapons: they are brief and meant to be seen.
constexpr int kEffectOrder = 40;

// The template: the class's component, its picture and, for an animated effect, the clip it plays.
template <class T>
void Register(const char* className, std::string_view sprite, std::string_view clip = {}) {
  std::string path = std::string("Prefab/Effect/") + className;
  // The first registration of a path wins, so repeated calls change nothing.
  if (World::HasTemplate(path)) return;
  // The captures are a pointer and two views, not copies of the text, so the strings must outlive
  // the template.
  World::RegisterTemplate(path, [className, sprite, clip] {
    engine::Object* obj = World::Create(className);
    auto* sr = obj->AddComponent<engine::SpriteRenderer>();
    sr->sprite = std::string(sprite);
    sr->sortingOrder = kEffectOrder;
    if (!clip.empty()) obj->AddComponent<engine::Animator>()->Play(clip);
    obj->AddComponent<T>();
    return obj;
  });
}
}  // namespace

// The names given here must match those the Create functions pass to Spawn, since both sides build
// the path from them.
void RegisterTemplates() {
  namespace sprite = asset_names::sprite;
  // The template plays kClip and Create looks up the burst's length by it; a differing asset name
  // stops the build.
  static_assert(EffectBomb::kClip == asset_names::anim::EffectBombBurst);
  Register<EffectBomb>("EffectBomb", sprite::EffectBomb0, EffectBomb::kClip);
  Register<EffectCharge>("EffectCharge", sprite::EffectCharge);
  Register<EffectConfetti>("EffectConfetti", sprite::EffectConfetti);
  Register<EffectDash>("EffectDash", sprite::EffectDash);
  Register<EffectEnergy>("EffectEnergy", sprite::EffectEnergy);
  Register<EffectFlash>("EffectFlash", sprite::EffectFlash);
  Register<EffectSonic>("EffectSonic", sprite::EffectSonic);
  Register<EffectSpark>("EffectSpark", sprite::EffectSpark);
  Register<EffectSweat>("EffectSweat", sprite::EffectSweat);
}

}  // namespace Effects
