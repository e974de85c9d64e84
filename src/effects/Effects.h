#pragma once
// Short-lived sprite effects. Each is an instance of the template "Prefab/Effect/" + its class name, whose
// picture is an asset; the code sets position, size, colour and motion and destroys it when it has run out.
// The GameBehaviour ones stand still while the game is paused; EffectBomb keeps running.
#include <string_view>

#include "frame/GameBehaviour.h"
#include "platform/engine/Math.h"

namespace engine {
class Object;
}

// What every effect shares: a colour (applied to the object's sprite when it has one) and frames lived.
class EffectColor {
 public:
  engine::Color color = engine::Color::White();
  float opacity() const { return color.a; }

 protected:
  void SetColor(engine::Color c, engine::Object* obj);
  void SetOpacity(float a, engine::Object* obj);
};

class EffectBomb : public engine::Component, public EffectColor {
 public:
  static EffectBomb* Create(float x, float y, float size, float speed, int more);
  static constexpr std::string_view kClip = "EffectBombBurst";  // the burst the template plays
  float ctxSize = 0;
  float ctxSpeed = 1;
  int ctxMore = 0;  // follow-up explosions still to spawn
  int frame = 0;
  // Length of the explosion animation at speed 1, in frames (the template's clip sets it).
  float clipFrames = 24;
  float normalizedTime() const { return animTime_ / clipFrames; }
  void Update() override;

 private:
  float animTime_ = 0;
};

class EffectCharge : public GameBehaviour, public EffectColor {
 public:
  static EffectCharge* Create(float x, float y, float size, int frame, float scaleCo);
  float scale = 1;
  float scaleCo = 1;
  float alphaD = 0;
  void GameUpdate() override;
};

class EffectConfetti : public GameBehaviour, public EffectColor {
 public:
  static EffectConfetti* Create();
  engine::Vector3 transP;
  engine::Vector2 v;
  engine::Vector3 rv;  // turn per frame about x, y, z in degrees
  void GameUpdate() override;
};

class EffectDash : public GameBehaviour, public EffectColor {
 public:
  static EffectDash* Create(engine::Vector2 p, engine::Vector2 v, float size);
  engine::Vector3 transP;
  engine::Vector2 transV;
  void GameUpdate() override;

 private:
  int updates_ = 0;
};

class EffectEnergy : public GameBehaviour, public EffectColor {
 public:
  static constexpr int frames = 20;  // lifetime
  static EffectEnergy* Create(engine::Object* parent, float scale, float co);
  float scale = 1;
  float coef = 1;
  engine::Vector3 localP;
  void GameUpdate() override;

 private:
  int lived_ = 0;
};

class EffectFlash : public GameBehaviour, public EffectColor {
 public:
  static EffectFlash* Create(float x, float y, float size);
  void GameUpdate() override;
};

class EffectSonic : public GameBehaviour, public EffectColor {
 public:
  static EffectSonic* Create(float x, float y, float size, int frame);
  float alphaD = 0;
  void GameUpdate() override;
};

class EffectSpark : public GameBehaviour, public EffectColor {
 public:
  static EffectSpark* Create(engine::Vector2 p, engine::Vector2 v, float scale, int frame);
  engine::Vector2 p;
  engine::Vector2 v;
  float scale = 1;
  int frame = 1;  // lifetime
  void GameUpdate() override;

 private:
  int lived_ = 0;
};

class EffectSweat : public GameBehaviour, public EffectColor {
 public:
  static EffectSweat* Create(float x, float y, float scale);
  float scale = 1;
  engine::Vector3 transP;
  engine::Vector2 transV;
  void GameUpdate() override;

 private:
  int lived_ = 0;
};

namespace Effects {
// Registers "Prefab/Effect/<class>" for every effect unless a template of that path is already there (the
// asset side may register richer ones with pictures first).
void RegisterTemplates();
}  // namespace Effects
