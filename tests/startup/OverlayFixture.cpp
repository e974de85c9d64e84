/*
 * Gives each overlay test a rebuilt headless world and drives it frame by frame. SetUp points the
 * data folder at the test's own directory, resets the process-wide stores and then calls Restart,
 * which clears the world and builds the camera, touch manager and cloud pump again. The input
 * helpers change the simulated keys or fingers and then run a frame, so that the overlay sees each
 * change. TearDown resets the shared state for whatever test follows.
 */
#include "OverlayFixture.h"

#include <stdlib.h>

#include <chrono>
#include <thread>

#include "backend/SVStartup.h"
#include "frame/FrameTemplates.h"
#include "frame/Game.h"
#include "frame/UITouch.h"
#include "persistence/EJSaveData.h"
#include "platform/Audio.h"
#include "platform/Input.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Settings.h"
#include "platform/Url.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"

namespace {
constexpr int kWindowW = 1280, kWindowH = 800;  // 5 pixels per unit
}

void OverlayFixture::SetUp() {
  setenv("KESTROVA_DATA_DIR", dataDir.path().c_str(), 1);
  Settings::Reset();
  Prefs::Reset();
  EJSaveData::Reset();
  Url::ClearOpened();
  Localization::Clear();
  Localization::SetLanguage("English");
  Localization::SetEntry("NewVersion", "English", "A new version is out.");
  Game::Reset();
  Log::Clear();
  Restart();
}

// Settings, texts and the Game state are not reset here, so what a test has overridden still holds
// after the restart.
void OverlayFixture::Restart() {
  SVStartup::Reset();
  engine::World::ResetAll();
  Input::Reset();
  headless::ResetInput();
  audio::Reset();
  engine::Atlas::Clear();
  EJSaveData::Reset();
  Prefs::Reset();
  headless::Attach(kWindowW, kWindowH);
  RegisterFrameTemplates();
  RegisterSVTemplates();
  CreateCameraRig();
  UITouch::Create();
  SVStartup::InstallCloudPump();
}

void OverlayFixture::TearDown() {
  SVStartup::Reset();
  engine::World::ResetAll();
  Input::Reset();
  headless::ResetInput();
  audio::Reset();
  EJSaveData::Reset();
  Prefs::Reset();
  Settings::Reset();
  Url::ClearOpened();
  unsetenv("KESTROVA_DATA_DIR");
}

bool OverlayFixture::RunUntil(const std::function<bool()>& pred, double seconds) {
  auto end = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  while (std::chrono::steady_clock::now() < end) {
    headless::RunFrames(1);
    if (pred()) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
  }
  // One last look, for a condition that came true during the final sleep.
  return pred();
}

void OverlayFixture::RunFrames(int frames) {
  for (int i = 0; i < frames; ++i) {
    headless::RunFrames(1);
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// Press and release each need a frame of their own, so that a second call counts as a new press.
void OverlayFixture::PressReturn() {
  headless::KeyDown(Input::Key::Return);
  headless::RunFrames(1);
  headless::KeyUp(Input::Key::Return);
  headless::RunFrames(1);
}

void OverlayFixture::Tap(engine::Vector2 u) {
  constexpr float kPixelsPerUnit = float(kWindowH) / 160.0f;
  // 800 / 160 = 5 pixels per unit from the window's centre at (640, 400): the point (60, 0)
  // becomes pixel (940, 400).
  engine::Vector2 px{kWindowW / 2.0f + u.x * kPixelsPerUnit, kWindowH / 2.0f + u.y * kPixelsPerUnit};
  headless::Fingers().Down(0, px);
  headless::RunFrames(1);
  headless::Fingers().Up(0, px);
  headless::RunFrames(1);
}

bool OverlayFixture::ErrorShowing() {
  // The overlay may not exist yet, so the pointer is tested first. The OK button is tested as well
  // because the busy state writes its dots to the same error text but shows no button.
  return SVStateUI::I && SVStateUI::I->panelError->activeSelf() && SVStateUI::I->buttonErrorOK->activeSelf();
}

std::string OverlayFixture::ErrorText() { return SVStateUI::I ? SVStateUI::I->textError->text : ""; }
