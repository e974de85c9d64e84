#pragma once
// An on-screen pad: rides on the main camera, registers its own touch area and darkens while touched.
#include "frame/UITouch.h"
#include "platform/engine/SpriteRenderer.h"

class UISpriteButton : public engine::Component {
 public:
  float wide = 0;  // area width; 0: the sprite's width + 16
  float high = 0;  // area height; 0: the sprite's height + 16
  int prio = 0;
  engine::SpriteRenderer* sr = nullptr;  // its sprite; found on the object when not set
  engine::Color c0, c1;                   // normal and pressed colours
  bool flash = false;

  // Its touch area, registered on first use (so the creator can bind a key right after instantiating).
  const UITouch::AreaPtr& area() {
    Setup();
    return area_;
  }
  // On for 4 frames of every 16 of the play clock (the attack pad blinks while a weapon is held).
  void Flash();

  void Start() override { Setup(); }
  void Update() override;
  void OnDestroy() override;

 private:
  void Setup();
  UITouch::AreaPtr area_;
  bool setUp_ = false;
};

// The leave-the-match button: a press leaves the network room and goes to the shop.
class UIButtonExit : public engine::Component {
 public:
  engine::SpriteRenderer* sr = nullptr;
  UITouch::AreaPtr touchArea;
  // Set by the online session; called on a press before the scene changes.
  static inline void (*leaveRoom)() = nullptr;

  void Start() override;
  void Update() override;
};
