/*
 * Checks how an animator turns clips into the sprite name on the renderer beside it. The fixture
 * registers three clips in the shared atlas and puts both components on one object; a test then
 * plays a clip, steps headless frames and reads the sprite back. The expected values rest on 60
 * frames a second.
 */
#include <gtest/gtest.h>

#include "platform/engine/Animator.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"

namespace {

namespace World = engine::World;

class AnimatorTest : public ::testing::Test {
 protected:
  // Both belong to the object in the world, so they are valid only until ResetAll.
  engine::SpriteRenderer* sr = nullptr;
  engine::Animator* anim = nullptr;
  void SetUp() override {
    World::ResetAll();
    engine::Atlas::Clear();
    engine::Atlas::AddClip({"Run", {"r0", "r1", "r2"}, 10, true, false});
    engine::Atlas::AddClip({"Bounce", {"b0", "b1", "b2"}, 10, true, true});
    engine::Atlas::AddClip({"Die", {"d0", "d1"}, 10, false, false});
    engine::Object* o = World::Create("runner");
    sr = o->AddComponent<engine::SpriteRenderer>();
    anim = o->AddComponent<engine::Animator>();
  }
  void TearDown() override {
    // The time scale is shared: left at 0, it would freeze the clips of later tests.
    engine::Time::SetTimeScale(1);
    World::ResetAll();
    engine::Atlas::Clear();
  }
  // The sprite shown after each of n frames.
  std::vector<std::string> Frames(int n) {
    std::vector<std::string> out;
    for (int i = 0; i < n; ++i) {
      headless::RunFrames(1);
      out.push_back(sr->sprite);
    }
    return out;
  }
};

TEST_F(AnimatorTest, ClipsAdvanceAtTheirRateLoopPingPongAndStop) {
  anim->Play("Run");
  EXPECT_EQ(sr->sprite, "r0");
  auto run = Frames(36);  // 10 fps: a new frame every 6 frames
  // Entry i is the sprite after i + 1 frames, so run[6] is one frame past the change and does not
  // hang on rounding at the boundary.
  EXPECT_EQ(run[4], "r0");
  EXPECT_EQ(run[6], "r1");
  EXPECT_EQ(run[12], "r2");
  EXPECT_EQ(run[18], "r0");
  anim->Play("Bounce");
  auto bounce = Frames(30);
  // The order is b0, b1, b2, b1, b0. A plain loop would show b0 at 18 and b1 at 24.
  EXPECT_EQ(bounce[12], "b2");
  EXPECT_EQ(bounce[18], "b1");
  EXPECT_EQ(bounce[24], "b0");
  anim->Play("Die");
  auto die = Frames(30);
  EXPECT_EQ(die.back(), "d1");
  EXPECT_TRUE(anim->finished());
}

TEST_F(AnimatorTest, SpeedAndTimeScaleStretchTime) {
  anim->Play("Run");
  anim->speed = 2;
  // At speed 2 a sprite lasts 3 frames instead of 6, so the fourth frame already shows r1.
  EXPECT_EQ(Frames(4).back(), "r1");
  engine::Time::SetTimeScale(0);
  EXPECT_EQ(Frames(30).back(), "r1");
}

TEST_F(AnimatorTest, StatesAndBoolTransitions) {
  anim->AddState("Walk", "Run");
  anim->AddState("Dead", "Die");
  // An empty source matches whatever state is current, which is how Walk reaches Dead below.
  anim->AddTransition("", "Dead", "dead", true);
  anim->AddTransition("Dead", "Walk", "dead", false);
  anim->Play("Walk");
  Frames(7);
  EXPECT_EQ(sr->sprite, "r1");
  anim->SetBool("dead", true);
  // No frame runs in between: SetBool itself takes the transition and shows the new clip's first
  // sprite.
  EXPECT_EQ(anim->state(), "Dead");
  EXPECT_EQ(sr->sprite, "d0");
  EXPECT_TRUE(anim->GetBool("dead"));
  anim->SetBool("dead", false);
  EXPECT_EQ(anim->state(), "Walk");
  EXPECT_FALSE(anim->GetBool("unknown"));
}

}  // namespace
