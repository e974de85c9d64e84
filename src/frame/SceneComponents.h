#pragma once
// Small scene components: the quit key, the language pick and the empty test scene controller.
#include <string>

#include "platform/engine/Object.h"

// Quits on the frame the Escape key (the device's Back key) goes down.
class QuitOnEscapeOrBack : public engine::Component {
 public:
  void Update() override;
};

// Picks the player's language: the preference "language" ("English" or "Japanese") when set, else Japanese
// on a Japanese system and English everywhere else.
class LocalizationLanguage : public engine::Component {
 public:
  static std::string Choice();
  void Awake() override;
};

// An empty scene controller.
class TestScene : public engine::Component {};

// Registers the scenes of this folder ("TestScene").
void RegisterFrameScenes();
