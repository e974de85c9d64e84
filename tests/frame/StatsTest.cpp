/*
 * Checks that the Stats overlay stays a single instance across scene loads and that its box
 * follows the show flag. The instance is static, so the tests reset the whole world before and
 * after.
 */
#include <gtest/gtest.h>

#include "frame/Stats.h"
#include "platform/engine/Gui.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"

namespace {

namespace World = engine::World;

TEST(Stats, OnePerProcessAcrossScenes) {
  World::ResetAll();
  World::RegisterScene("A", [] { World::Create("stats")->AddComponent<Stats>(); });
  World::RegisterScene("B", [] { World::Create("stats")->AddComponent<Stats>(); });
  World::LoadSceneNow("A");
  Stats* first = Stats::instance();
  ASSERT_NE(first, nullptr);
  World::LoadSceneNow("B");
  // Scene B adds a second Stats; these frames let it go, leaving the first.
  headless::RunFrames(2);
  EXPECT_EQ(Stats::instance(), first);
  EXPECT_EQ(World::FindObjectsOfType<Stats>().size(), 1u);
  World::ResetAll();
}

TEST(Stats, DrawsItsBoxWithFpsText) {
  World::ResetAll();
  auto* stats = World::Create("stats")->AddComponent<Stats>();
  headless::RunFrames(3);
  ASSERT_EQ(engine::Gui::Commands().size(), 1u);
  EXPECT_NE(engine::Gui::Commands()[0].text.find(" fps\n"), std::string::npos);
  stats->showMem = true;
  EXPECT_NE(stats->Text().find("Currently allocated\t\t\t"), std::string::npos);
  EXPECT_NE(stats->Text().find("Last collect delta\t\t\t"), std::string::npos);
  stats->show = false;
  headless::RunFrames(1);
  // The command list holds the latest frame's drawing only, so one hidden frame empties it.
  EXPECT_TRUE(engine::Gui::Commands().empty());
  World::ResetAll();
}

}  // namespace
