#pragma once
// A fresh world with the headless platform, the frame's templates and a camera rig, for the UI tests.
#include <gtest/gtest.h>

#include "frame/CameraUtil.h"
#include "frame/FrameTemplates.h"
#include "frame/Game.h"
#include "frame/Rand.h"
#include "frame/SoundManager.h"
#include "frame/UITouch.h"
#include "platform/Audio.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"

class UiFixture : public ::testing::Test {
 protected:
  void SetUp() override {
    engine::World::ResetAll();
    Input::Reset();
    headless::ResetInput();
    audio::Reset();
    engine::Atlas::Clear();
    Game::Reset();
    Rand::ResetShared();
    CameraUtil::Reset();
    Log::Clear();
    headless::Attach(1280, 800);
    RegisterFrameTemplates();
  }
  void TearDown() override {
    engine::World::ResetAll();
    Input::Reset();
    headless::ResetInput();
    audio::Reset();
    engine::Atlas::Clear();
    Game::Reset();
  }
  // A sprite of w × h pixels in the atlas (no image needed for sizes).
  static void AddSprite(const char* name, int w, int h) { engine::Atlas::AddFrame({name, "fixture", 0, 0, w, h}); }
};
