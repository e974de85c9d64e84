#pragma once
// A fresh headless world with the frame's templates, a camera, the touch manager and the cloud pump, a
// save store in a folder of its own, and helpers to run frames and press the overlay's buttons.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "backend/SVStateUI.h"
#include "support/TempDir.h"

class OverlayFixture : public ::testing::Test {
 protected:
  testing_support::TempDir dataDir;

  void SetUp() override;
  void TearDown() override;

  // A new world as a restarted program has it (the save file stays; the store reloads it).
  void Restart();
  // Runs frames (with a short sleep each, so the client's thread gets answers back) until pred holds or
  // the time is up; whether it held.
  static bool RunUntil(const std::function<bool()>& pred, double seconds = 15);
  static void RunFrames(int frames);
  // Presses and releases Return over two frames.
  static void PressReturn();
  // Taps the window pixel under a point given relative to the screen's centre, in logical units.
  static void Tap(engine::Vector2 unitsFromCentre);

  static bool ErrorShowing();
  static std::string ErrorText();
};
