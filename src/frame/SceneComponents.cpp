#include "frame/SceneComponents.h"

#include "platform/Device.h"
#include "platform/Input.h"
#include "platform/Localization.h"
#include "platform/engine/World.h"

void QuitOnEscapeOrBack::Update() {
  if (Input::GetKeyDown(Input::Key::Escape)) engine::World::Quit();
}

void LocalizationLanguage::Awake() {
  Localization::SetLanguage("English");
  if (Device::SystemLanguage() == "Japanese") Localization::SetLanguage("Japanese");
}

void RegisterFrameScenes() {
  engine::World::RegisterScene("TestScene", [] {
    auto* root = engine::World::Create("TestScene");
    root->AddComponent<TestScene>();
    root->AddComponent<QuitOnEscapeOrBack>();
  });
}
