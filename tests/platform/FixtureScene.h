#pragma once
// A tiny atlas made in memory and a scene that shows it plainly, rotated, flipped and outlined, so the
// renderers can be checked pixel by pixel.
#include "platform/engine/Camera.h"
#include "platform/engine/Image.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/World.h"
#include "platform/sdl/SdlPlatform.h"

namespace fixture {

using Pixel = engine::Image::Pixel;
inline constexpr Pixel kRed{255, 0, 0, 255};
inline constexpr Pixel kGreen{0, 255, 0, 255};
inline constexpr Pixel kBlue{0, 0, 255, 255};
inline constexpr Pixel kBackground{0, 0, 128, 255};

// "Flag": 8 × 4 pixels, left half red, right half green, the top-left 2 × 2 blue. Put at (x, 0) of the
// sheet "fixture" (16 × 8) with a second copy of nothing around it, so sampling outside shows.
inline void AddFlag() {
  engine::Image sheet = engine::Image::Filled(16, 8, {0, 0, 0, 0});
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) sheet.Set(4 + x, 2 + y, x < 4 ? kRed : kGreen);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) sheet.Set(4 + x, 2 + y, kBlue);
  engine::Atlas::AddSheetImage("fixture", std::move(sheet));
  engine::Atlas::AddFrame({"Flag", "fixture", 4, 2, 8, 4});
}

inline engine::Object* Sprite(const char* name, engine::Vector3 p, float rotation = 0, bool flipX = false) {
  engine::Object* o = engine::World::Create(name);
  o->transform.SetPosition(p);
  o->transform.SetLocalEulerAngles({0, 0, rotation});
  auto* sr = o->AddComponent<engine::SpriteRenderer>();
  sr->sprite = "Flag";
  sr->flipX = flipX;
  return o;
}

// Camera at (128, 80): the view is world x 0..256, y 0..160. Plain flag at (64, 80), one turned 90° at
// (128, 80), a flipped one at (192, 80), an outlined one at (64, 40), a Japanese label at (128, 130).
inline void BuildScene() {
  AddFlag();
  engine::Object* cam = engine::World::Create("Main Camera");
  cam->transform.SetPosition({128, 80, -10});
  auto* c = cam->AddComponent<engine::Camera>();
  c->background = {0, 0, 128 / 255.0f, 1};
  Sprite("plain", {64, 80, 0});
  Sprite("turned", {128, 80, 0}, 90);
  Sprite("flipped", {192, 80, 0}, 0, true);
  auto* outlined = Sprite("outlined", {64, 40, 0})->GetComponent<engine::SpriteRenderer>();
  outlined->SetShader("Sprites-Outline");
  outlined->SetColor("_EColor", {1, 1, 0, 1});
  engine::Object* label = engine::World::Create("label");
  label->transform.SetPosition({128, 130, 0});
  auto* t = label->AddComponent<engine::TextLabel>();
  t->text = "日本語のラベル";
  t->fontSize = 12;
}

// The expected colour of target pixel (i, j) of the logical screen (j down), for the flags of BuildScene;
// nullopt where the scene has no flag (background or label).
struct Expect {
  int i, j;
  Pixel colour;
};
inline constexpr Expect kExpected[] = {
    // plain: target x 60..67, y 78..81; blue top-left
    {60, 78, kBlue}, {62, 80, kRed}, {66, 80, kGreen}, {67, 78, kGreen}, {59, 80, kBackground},
    // turned 90° anticlockwise: x 126..129, y 76..83; +x points up, so green is on top, red below,
    // and the blue corner is at the bottom left
    {128, 77, kGreen}, {128, 82, kRed}, {126, 83, kBlue}, {129, 83, kRed}, {131, 80, kBackground},
    // flipped: red on the right, blue top-right
    {195, 78, kBlue}, {194, 80, kRed}, {189, 80, kGreen}, {197, 80, kBackground},
    // outlined at (64, 40): target x 60..67, y 118..121; the edge is yellow one pixel outside
    {59, 120, {255, 255, 0, 255}}, {68, 119, {255, 255, 0, 255}}, {62, 117, {255, 255, 0, 255}},
    {59, 117, kBackground}, {61, 120, kRed},
};

// A hidden 4:3 window with no audio device: bars of 64 pixels above and below the 1024 × 640 picture.
inline sdl::Options HiddenWindow() {
  sdl::Options o;
  o.width = 1024;
  o.height = 768;
  o.hidden = true;
  o.audio = false;
  return o;
}

}  // namespace fixture
