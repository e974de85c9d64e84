#pragma once
// Keeps the UI root at the logical height: on displays taller than 16:10 the root grows so the UI keeps
// its width.
#include "platform/engine/Object.h"

// The UI kit's root: UI is laid out in units where the screen is `manualHeight` high when fixedSize is on.
class UIRoot : public engine::Component {
 public:
  int manualHeight = 160;
  bool fixedSize = false;
};

class UIRootScale : public engine::Component {
 public:
  int manualWidth = 256;
  int manualHeight = 160;
  UIRoot* root = nullptr;  // found on the object when not set

  void Awake() override;
  void Start() override { Apply(); }
  // Screen height over the root's fixed height (1 without a root).
  float Ratio() const;
  void Apply();
};
