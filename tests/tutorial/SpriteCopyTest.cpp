// The two components that copy a sprite: the blur trail and the spot shadow.
#include <gtest/gtest.h>

#include "effects/BlurSprite.h"
#include "effects/SpotShadow.h"
#include "frame/GameBehaviour.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"

namespace {

namespace World = engine::World;

class SpriteCopyTest : public ::testing::Test {
 protected:
  void SetUp() override { World::Reset(); }
  void TearDown() override {
    // Pause is global and outlives the world; two of these tests end paused, so it is cleared here
    // for the next one.
    GameBehaviour::SetPause(false);
    World::Reset();
  }
  static engine::Object* Body(const char* sprite, engine::Vector3 p = {}) {
    engine::Object* o = World::Create("Body");
    auto* sr = o->AddComponent<engine::SpriteRenderer>();
    sr->sprite = sprite;
    // The blur test checks that its copies sort below this 5, that is, behind the body.
    sr->sortingOrder = 5;
    o->transform.SetPosition(p);
    return o;
  }
  // Searches the whole world by name, so copies can still be counted once the blur that held them
  // is gone.
  static std::vector<engine::Object*> Copies() {
    std::vector<engine::Object*> found;
    for (engine::Object* o : World::Objects())
      if (o->name == "BlurSprite shadow") found.push_back(o);
    return found;
  }
};

TEST_F(SpriteCopyTest, ABlurTrailsItsBodyFrameByFrameFadingWithDistance) {
  engine::Object* body = Body("Runners1_0", {10, 20, 0});
  BlurSprite* blur = BlurSprite::Create(body, 5);
  ASSERT_NE(blur, nullptr);
  EXPECT_EQ(blur->gameObject()->name, "BlurSprite");
  headless::RunFrames(1);
  EXPECT_EQ(blur->transform()->parent(), &body->transform);
  ASSERT_EQ(blur->shadowSprite.size(), 5u);
  for (int k = 1; k <= 5; ++k) {
    engine::SpriteRenderer* sr = blur->shadowSprite[size_t(k - 1)].get();
    ASSERT_NE(sr, nullptr);
    EXPECT_EQ(sr->sprite, "Runners1_0");
    EXPECT_EQ(sr->color.r, 0);
    EXPECT_EQ(sr->color.g, 0);
    EXPECT_EQ(sr->color.b, 0);
    // The alpha falls in sixths: copy 1 has 5/6, copy 5 has 1/6, so even the last one stays
    // visible.
    EXPECT_FLOAT_EQ(sr->color.a, float(6 - k) / 6.0f) << "copy " << k;
    EXPECT_LT(sr->sortingOrder, 5);
  }
  // The body moves one unit, turns and grows a little after every frame; the game is paused half the time.
  for (int f = 1; f <= 12; ++f) {
    // Even frames run paused, and the trail must still advance on them; otherwise the copies would
    // lag further than k frames.
    GameBehaviour::SetPause(f % 2 == 0);
    headless::RunFrames(1);
    // The body changes after the frame has run, so pose f is first there to be seen in frame f +
    // 1.
    body->transform.SetPosition({10.0f + float(f), 20, 0});
    body->transform.SetLocalEulerAngles({0, 0, float(f) * 10});
    body->transform.SetLocalScale({1.0f + float(f) * 0.1f, 1, 1});
  }
  // Pose 12 was set after the loop's last frame; this one lets the blur pick it up.
  headless::RunFrames(1);
  // Copy k shows where the body was k frames ago.
  for (int k = 1; k <= 5; ++k) {
    engine::Transform& t = blur->shadow[size_t(k - 1)]->transform;
    // Copy 1 shows pose 12 (x 22, angle 120, scale 2.2) and copy 5 shows pose 8 (x 18, angle 80,
    // scale 1.8).
    const float f = float(13 - k);
    EXPECT_FLOAT_EQ(t.position().x, 10.0f + f) << "copy " << k;
    EXPECT_FLOAT_EQ(t.position().y, 20);
    EXPECT_FLOAT_EQ(t.localEulerAngles().z, f * 10);
    EXPECT_FLOAT_EQ(t.localScale().x, 1.0f + f * 0.1f);
  }
}

TEST_F(SpriteCopyTest, TheCopiesGoWithTheBlurAndABlurWithoutBodyGoesAtOnce) {
  engine::Object* body = Body("Runners1_0");
  BlurSprite::Create(body, 3);
  headless::RunFrames(2);
  EXPECT_EQ(Copies().size(), 3u);
  World::Destroy(body);  // the blur rides on it
  headless::RunFrames(1);
  EXPECT_TRUE(Copies().empty());
  EXPECT_TRUE(World::FindObjectsOfType<BlurSprite>().empty());

  engine::Object* gone = Body("Runners1_0");
  BlurSprite::Create(gone, 3);
  // Here the body is destroyed before any frame has run since the blur was created, unlike the
  // first case, where the copies already existed.
  World::Destroy(gone);
  headless::RunFrames(2);
  EXPECT_TRUE(Copies().empty());
  EXPECT_TRUE(World::FindObjectsOfType<BlurSprite>().empty());
}

TEST_F(SpriteCopyTest, ASpotShadowShowsItsRootsSpriteEvenWhilePaused) {
  engine::Object* root = Body("Runners1_0");
  engine::Object* mid = World::Create("Middle");
  // The middle object has no sprite of its own, so the shadow has to look past its direct parent
  // to find the root's renderer.
  mid->transform.SetParent(&root->transform, false);
  engine::Object* shade = World::Create("Shadow");
  shade->transform.SetParent(&mid->transform, false);
  auto* own = shade->AddComponent<engine::SpriteRenderer>();
  own->sprite = "SpotShadow";
  auto* spot = shade->AddComponent<SpotShadow>();
  headless::RunFrames(1);
  EXPECT_EQ(spot->target.get(), root->GetComponent<engine::SpriteRenderer>());
  EXPECT_EQ(own->sprite, "Runners1_0");
  GameBehaviour::SetPause(true);
  // The sprite changes only once the game is paused, so a match below can only come from a copy
  // made during the paused frame.
  root->GetComponent<engine::SpriteRenderer>()->sprite = "Runners1_1";
  headless::RunFrames(1);
  EXPECT_EQ(own->sprite, "Runners1_1");
}

}  // namespace
