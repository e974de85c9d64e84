#pragma once
// Small scene components: the quit key, the language pick and the empty test scene controller.
#include "platform/engine/Object.h"

// Quits on the frame the Escape key (the device's Back key) goes down.
class QuitOnEscapeOrBack : public engine::Component {
 public:
  void Update() override;
};

// Picks "English", then "Japanese" when the system's language is Japanese.
class LocalizationLanguage : public engine::Component {
 public:
  void Awake() override;
};

// An empty scene controller.
class TestScene : public engine::Component {};

// Registers the scenes of this folder ("TestScene").
void RegisterFrameScenes();
