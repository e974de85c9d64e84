/*
 * Quits on the Escape key, sets the localization language at Awake, and registers a scene whose
 * root object carries the empty controller together with the quit component.
 */
#include "frame/SceneComponents.h"

#include "platform/Device.h"
#include "platform/Input.h"
#include "platform/Localization.h"
#include "platform/Prefs.h"
#include "platform/engine/World.h"

void QuitOnEscapeOrBack::Update() {
  if (Input::GetKeyDown(Input::Key::Escape)) engine::World::Quit();
}

std::string LocalizationLanguage::Choice() {
  std::string stored = Prefs::GetString("language", "");
  // Any other stored value, such as an empty or misspelt one, falls through to the system
  // language.
  if (stored == "English" || stored == "Japanese") return stored;
  return Device::SystemLanguage() == "Japanese" ? "Japanese" : "English";
}

void LocalizationLanguage::Awake() { Localization::SetLanguage(Choice()); }

void RegisterFrameScenes() {
  engine::World::RegisterScene("TestScene", [] {
    auto* root = engine::World::Create("TestScene");
    root->AddComponent<TestScene>();
    root->AddComponent<QuitOnEscapeOrBack>();
  });
}
