/*
 * Drives small components through headless frames and checks the state machine, the pause, the
 * singleton lookup, quitting by key and the language choice. A component picks a method with
 * SetState, RunState calls it from GameUpdate, and step counts its frames because SetState sets it
 * back to 0. The fixture resets the world around each test, while input, log and environment are
 * cleaned up by the tests that touch them.
 */
#include <gtest/gtest.h>

#include "frame/GameBehaviour.h"
#include "frame/SceneComponents.h"
#include "frame/SingletonComponent.h"
#include "platform/Input.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"

namespace {

namespace World = engine::World;

// Three frames in StateOn, then StateOff for good. The switch on the third frame zeroes step, so
// after 5 frames step is 2, counted by StateOff alone.
class Blinker : public GameBehaviour {
 public:
  int onFrames = 0;
  void Start() override { SetState(&Blinker::StateOn); }
  void GameUpdate() override { RunState(); }
  void StateOn() {
    ++step;
    ++onFrames;
    if (step == 3) SetState(&Blinker::StateOff);
  }
  void StateOff() { ++step; }
  void Restart() { SetState(&Blinker::StateOff); }
  bool Off() const { return IsState(&Blinker::StateOff); }
};

class GameBehaviourTest : public ::testing::Test {
 protected:
  void SetUp() override { World::Reset(); }
  void TearDown() override {
    // Pause is static and not tied to an object, so it is lifted even when a failed ASSERT left a
    // test early.
    GameBehaviour::SetPause(false);
    World::Reset();
  }
};

TEST_F(GameBehaviourTest, StartsInStateNone) {
  struct Idle : GameBehaviour {
    void GameUpdate() override { RunState(); }
    bool InNone() const { return IsState(&Idle::StateNone); }
  };
  auto* idle = World::Create("idle")->AddComponent<Idle>();
  EXPECT_TRUE(idle->InNone());
  headless::RunFrames(3);
  EXPECT_EQ(idle->step, 0);
}

TEST_F(GameBehaviourTest, StatesTimeThemselvesWithStep) {
  auto* b = World::Create("b")->AddComponent<Blinker>();
  headless::RunFrames(5);
  EXPECT_EQ(b->onFrames, 3);
  EXPECT_TRUE(b->Off());
  EXPECT_EQ(b->step, 2);
}

TEST_F(GameBehaviourTest, AssigningTheSameStateResetsStep) {
  auto* b = World::Create("b")->AddComponent<Blinker>();
  headless::RunFrames(6);
  ASSERT_TRUE(b->Off());
  ASSERT_EQ(b->step, 3);
  b->Restart();
  EXPECT_EQ(b->step, 0);
  EXPECT_TRUE(b->Off());
}

TEST_F(GameBehaviourTest, PausedFramesAdvanceNothingAndKeepStep) {
  auto* b = World::Create("b")->AddComponent<Blinker>();
  headless::RunFrames(2);
  ASSERT_EQ(b->step, 2);
  GameBehaviour::SetPause(true);
  EXPECT_TRUE(GameBehaviour::pause());
  EXPECT_EQ(engine::Time::timeScale(), 0.0f);
  headless::RunFrames(10);
  EXPECT_EQ(b->step, 2);
  EXPECT_EQ(b->onFrames, 2);
  GameBehaviour::SetPause(false);
  EXPECT_EQ(engine::Time::timeScale(), 1.0f);
  // Two StateOn frames ran before the pause, so this single frame is the third and makes the
  // switch.
  headless::RunFrames(1);
  EXPECT_EQ(b->onFrames, 3);
  EXPECT_TRUE(b->Off());
}

class Lonely : public SingletonComponent<Lonely> {};

TEST_F(GameBehaviourTest, SingletonFindsCachesAndReportsAbsence) {
  Log::Clear();
  EXPECT_EQ(Lonely::I(), nullptr);
  EXPECT_TRUE(Log::Contains("Lonelyis nothing"));
  auto* obj = World::Create("lonely");
  auto* l = obj->AddComponent<Lonely>();
  EXPECT_EQ(Lonely::I(), l);
  World::Destroy(obj);
  // Runs a frame so that the destruction has taken effect before the next lookup.
  headless::RunFrames(1);
  // Without this, the message from the first lookup would satisfy the last check.
  Log::Clear();
  EXPECT_EQ(Lonely::I(), nullptr);  // the cached one is gone
  EXPECT_TRUE(Log::Contains("Lonelyis nothing"));
}

TEST_F(GameBehaviourTest, EscapeQuits) {
  RegisterFrameScenes();
  int ran = headless::RunScene("TestScene", 100, [](int frame) { Input::SetKey(Input::Key::Escape, frame == 4); });
  EXPECT_EQ(ran, 5);
  EXPECT_TRUE(World::QuitRequested());
  // The fixture resets only the world, so a held Escape would reach the next test.
  Input::Reset();
}

TEST_F(GameBehaviourTest, LanguageFollowsTheSystem) {
  struct Case {
    const char* lang;
    const char* want;
  } cases[] = {{"ja_JP.UTF-8", "Japanese"}, {"en_GB.UTF-8", "English"}, {"fr_FR.UTF-8", "English"}, {"C", "English"}};
  for (auto& c : cases) {
    setenv("LANGUAGE", c.lang, 1);
    // No frame is run before the check, so adding the component must be enough to set the
    // language.
    World::Create("lang")->AddComponent<LocalizationLanguage>();
    EXPECT_EQ(Localization::Language(), c.want) << c.lang;
  }
  unsetenv("LANGUAGE");
}

}  // namespace
