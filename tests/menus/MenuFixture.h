#pragma once
// A data folder of its own with a fresh progress record, the menu scenes registered on the headless platform,
// and helpers to press a screen's buttons where a finger would.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "platform/Analytics.h"
#include "support/TempDir.h"

class MenuFixture : public ::testing::Test {
 protected:
  testing_support::TempDir dir;

  struct Events : Analytics::Service {
    std::vector<std::pair<std::string, Analytics::Params>> sent;
    void CustomEvent(std::string_view name, const Analytics::Params& params) override { sent.emplace_back(name, params); }
  } events;

  void SetUp() override;
  void TearDown() override;

  // Loads a scene and runs its first frame.
  void Load(const char* scene);
  // Touches the button of the screen on display (or a house-ad panel) for one frame; false when it is not there.
  bool Press(const std::string& button);
  void Frames(int n);
  // Effects played since the last call, by clip name.
  std::vector<int> EffectsPlayed();
  // The save store's text, to see that nothing changed.
  static std::string SaveText();
  std::string SaveFileBytes() const;
};
