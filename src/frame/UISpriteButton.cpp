/*
 * Ties two sprite controls to touch areas kept by the UITouch manager. Each registers its area
 * once, centred on its local position, and its Update later reads the state that the manager's
 * input phase wrote into the shared area to choose a colour or leave the match.
 */
#include "frame/UISpriteButton.h"

#include "frame/Game.h"
#include "platform/engine/Camera.h"
#include "platform/engine/World.h"

void UISpriteButton::Setup() {
  if (setUp_) return;
  setUp_ = true;
  if (!sr) sr = gameObject()->GetComponent<engine::SpriteRenderer>();
  engine::Vector3 p = transform()->position();
  engine::Camera* cam = engine::Camera::main();
  // A button the scene already put on the camera holds its offset from the screen centre as it is; taking
  // its world position as that offset would count the camera's position twice.
  if (cam && transform()->parent() != cam->transform()) {
    transform()->SetParent(cam->transform(), false);
    transform()->SetLocalPosition(p);
  }
  // The fourth power darkens mid tones but leaves full channels alone: 0.5 becomes 0.0625, while 1
  // stays 1.
  c0 = sr ? sr->color : engine::Color::White();
  auto p4 = [](float v) { return v * v * v * v; };
  c1 = {p4(c0.r), p4(c0.g), p4(c0.b), 2.0f};
  engine::Vector2 size = sr ? sr->size() : engine::Vector2{};
  if (wide == 0) wide = size.x + 16;
  if (high == 0) high = size.y + 16;
  UITouch* touch = UITouch::Create();
  engine::Vector3 local = transform()->localPosition();
  if (touch) area_ = touch->AddTouchArea({local.x, local.y}, wide, high, prio);
}

void UISpriteButton::Update() {
  if (sr) sr->color = (area_ && area_->Touch()) || flash ? c1 : c0;
  // Cleared after use, so a caller must call Flash again for each frame that should blink.
  flash = false;
}

void UISpriteButton::Flash() { flash = (Game::playFrame() & 12) == 12; }

void UISpriteButton::OnDestroy() {
  // The manager may already be gone when the scene is torn down.
  if (area_ && UITouch::This) UITouch::This->RemoveTouchArea(area_.get());
}

void UIButtonExit::Start() {
  if (!sr) sr = gameObject()->GetComponent<engine::SpriteRenderer>();
  UITouch* touch = UITouch::Create();
  engine::Vector2 size = sr ? sr->size() : engine::Vector2{};
  engine::Vector3 local = transform()->localPosition();
  if (touch) touchArea = touch->AddTouchArea({local.x, local.y}, size.x * 2, size.y * 2, 0);
}

void UIButtonExit::Update() {
  if (!sr) return;
  engine::Color& c = sr->color;
  // Eases each channel 5% of the way to 1 per frame: 0.25 after a press becomes 0.2875.
  c = {c.r + (1 - c.r) * 0.05f, c.g + (1 - c.g) * 0.05f, c.b + (1 - c.b) * 0.05f, c.a + (1 - c.a) * 0.05f};
  if (touchArea && touchArea->Press()) {
    c = {0.25f, 0.25f, 0.25f, 1};
    if (leaveRoom) leaveRoom();
    engine::World::LoadScene("SelectShop");
  }
}
