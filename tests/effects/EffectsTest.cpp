/*
 * Checks the game's visual effects by creating one, stepping headless frames, then reading its
 * state or counting how many of its type are left in the world. The fixture gives each test an
 * empty world, a reset shared random generator and freshly registered effect templates. Many tests
 * pin the exact update on which an effect ends: they look one frame before it, then step one more.
 * Once an effect has ended, the tests ask only for its count and no longer read through the
 * pointer that Create returned.
 */
#include <gtest/gtest.h>

#include <map>
#include <string_view>

#include "AssetNames.h"
#include "effects/Effects.h"
#include "frame/GameBehaviour.h"
#include "frame/Rand.h"
#include "platform/engine/Animator.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"

namespace {

namespace World = engine::World;

class EffectsTest : public ::testing::Test {
 protected:
  void SetUp() override {
    World::Reset();
    Rand::ResetShared();
    Effects::RegisterTemplates();
  }
  void TearDown() override {
    // A fatal assertion can leave a test while the game is paused, so the pause is lifted here
    // rather than left to reach the next test.
    GameBehaviour::SetPause(false);
    World::Reset();
  }
  template <class T>
  static int Count() {
    return int(World::FindObjectsOfType<T>().size());
  }
};

TEST_F(EffectsTest, FlashShowsOneFrameAndWaitsOutAPause) {
  GameBehaviour::SetPause(true);
  auto* f = EffectFlash::Create(10, 20, 28);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->transform()->position().x, 10);
  // Size 28 gives scale 2, one per 14 units; the bomb's scale is one per 16, so there 64 gives 4.
  EXPECT_EQ(f->transform()->localScale().x, 2.0f);
  // Paused frames must not use up the flash's single frame: it outlasts these five and goes on the
  // first one after the pause.
  headless::RunFrames(5);
  EXPECT_EQ(Count<EffectFlash>(), 1);
  GameBehaviour::SetPause(false);
  headless::RunFrames(1);
  EXPECT_EQ(Count<EffectFlash>(), 0);
}

TEST_F(EffectsTest, BombSpawnsItsFollowUpsFiveFramesApart) {
  auto* b = EffectBomb::Create(0, 0, 64, 0.25f, 3);  // slow animation: it outlives its follow-ups
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(b->transform()->localScale().x, 4.0f);
  // counts[i] is taken after frame i + 1, so counts[4] belongs to frame 5. The last entry, frame
  // 16, shows that no fourth follow-up comes.
  std::vector<int> counts;
  for (int i = 0; i < 16; ++i) {
    headless::RunFrames(1);
    counts.push_back(Count<EffectBomb>());
  }
  // Frames 5, 10 and 15 each add one smaller explosion that spawns nothing itself.
  EXPECT_EQ(counts[3], 1);
  EXPECT_EQ(counts[4], 2);
  EXPECT_EQ(counts[9], 3);
  EXPECT_EQ(counts[14], 4);
  EXPECT_EQ(counts[15], 4);
  for (EffectBomb* e : World::FindObjectsOfType<EffectBomb>()) {
    // The first bomb is still alive and has its full size of 64, so the limits for follow-ups,
    // 15.36 to 35.84, do not apply to it.
    if (e == b) continue;
    EXPECT_EQ(e->ctxMore, 0);
    EXPECT_LT(e->ctxSize, 64 * 0.56f);
    EXPECT_GT(e->ctxSize, 64 * 0.24f);
  }
}

TEST_F(EffectsTest, BombEndsWhenItsAnimationHasRunAndKeepsRunningWhilePausedOnlyInItsCounter) {
  auto* b = EffectBomb::Create(0, 0, 16, 1, 0);
  // Sets the length by hand, so the end does not depend on a clip. Nine frames before the pause
  // and one after it make the ten; the twenty paused ones do not count.
  b->clipFrames = 10;
  headless::RunFrames(9);
  EXPECT_EQ(Count<EffectBomb>(), 1);
  GameBehaviour::SetPause(true);  // engine time stops: the animation does not reach its end
  headless::RunFrames(20);
  EXPECT_EQ(Count<EffectBomb>(), 1);
  GameBehaviour::SetPause(false);
  headless::RunFrames(1);
  EXPECT_EQ(Count<EffectBomb>(), 0);
}

// Each effect is drawn with its own picture from the baked effects sheet, over runners, items and weapons.
TEST_F(EffectsTest, EveryEffectIsDrawnWithItsPictureOverThePlay) {
  std::map<std::string_view, std::string_view> sheetOf;
  for (const auto& e : asset_names::kSprites) sheetOf[e.name] = e.sheet;
  for (const char* name : {"EffectBomb", "EffectCharge", "EffectConfetti", "EffectDash", "EffectEnergy",
                           "EffectFlash", "EffectSonic", "EffectSpark", "EffectSweat"}) {
    engine::Object* o = World::Instantiate(std::string("Prefab/Effect/") + name);
    ASSERT_NE(o, nullptr) << name;
    auto* sr = o->GetComponent<engine::SpriteRenderer>();
    ASSERT_NE(sr, nullptr) << name << " has nothing to show";
    // Must come before the lookup below, because operator[] would insert an empty sheet for an
    // unknown name.
    ASSERT_TRUE(sheetOf.count(sr->sprite)) << name << " shows " << sr->sprite << ", which is not baked";
    EXPECT_EQ(sheetOf[sr->sprite], asset_names::sheet::Effects) << name;
    EXPECT_GT(sr->sortingOrder, 30) << name;
  }
}

TEST_F(EffectsTest, BombPlaysItsBurstAndLastsAsLongAsIt) {
  // The clip has to be in the atlas before Create, which already works out clipFrames from it.
  engine::Atlas::AddClip({std::string(EffectBomb::kClip), {"EffectBomb0", "EffectBomb1", "EffectBomb2"}, 20, false});
  auto* b = EffectBomb::Create(0, 0, 16, 0.5f, 0);  // 3 frames at 20 per second, played at half speed: 18
  auto* anim = b->gameObject()->GetComponent<engine::Animator>();
  ASSERT_NE(anim, nullptr);
  EXPECT_FLOAT_EQ(anim->speed, 0.5f);
  // Length at full speed: 3 pictures / 20 per second * 60 frames = 9. Half speed is not included
  // in it and doubles the real life to 18 updates.
  EXPECT_FLOAT_EQ(b->clipFrames, 9);
  headless::RunFrames(5);  // each picture shows 6 frames
  EXPECT_EQ(b->gameObject()->GetComponent<engine::SpriteRenderer>()->sprite, "EffectBomb0");
  // 13 updates in all: the third picture shows from the 12th on.
  headless::RunFrames(8);
  EXPECT_EQ(b->gameObject()->GetComponent<engine::SpriteRenderer>()->sprite, "EffectBomb2");
  headless::RunFrames(4);
  EXPECT_EQ(Count<EffectBomb>(), 1);
  headless::RunFrames(1);
  EXPECT_EQ(Count<EffectBomb>(), 0);
  // The clip was added for this test alone, so it is taken out again.
  engine::Atlas::Clear();
}

TEST_F(EffectsTest, SonicFadesByItsFrameCountAndGrows) {
  auto* s = EffectSonic::Create(0, 0, -14, 4);
  EXPECT_FLOAT_EQ(s->opacity(), 0.75f);
  EXPECT_EQ(s->transform()->localScale().x, -1.0f);  // negative size mirrors it
  std::vector<float> alpha;
  for (int i = 0; i < 4; ++i) {
    headless::RunFrames(1);
    alpha.push_back(s->opacity());
    EXPECT_EQ(Count<EffectSonic>(), 1) << "update " << i + 1;
  }
  // Four updates take 0.75 down to 0.25 in steps of 0.125, and the effect is still shown at 0.25.
  EXPECT_FLOAT_EQ(alpha[3], 0.25f);
  EXPECT_FLOAT_EQ(s->transform()->localScale().x, -1.0f * 1.125f * 1.125f * 1.125f * 1.125f);
  headless::RunFrames(1);  // brings it to 0.125
  EXPECT_EQ(Count<EffectSonic>(), 0);
}

TEST_F(EffectsTest, SparkLivesItsFramesAndFades) {
  auto* s = EffectSpark::Create({5, 5}, {1, 0}, 1, 30);
  float first = -1, last = -1;
  for (int i = 0; i < 29; ++i) {
    headless::RunFrames(1);
    if (i == 0) first = s->opacity();
    last = s->opacity();
  }
  EXPECT_EQ(Count<EffectSpark>(), 1);
  EXPECT_GT(first, 0.99f);
  EXPECT_LT(last, 0.2f);
  // At its starting speed of 1 it would cover 29 units in 29 updates.
  EXPECT_GT(s->p.x, 5 + 15);  // it travels, slowing
  headless::RunFrames(1);
  EXPECT_EQ(Count<EffectSpark>(), 0);
}

TEST_F(EffectsTest, SweatFallsAndFadesOverThirtyUpdates) {
  auto* s = EffectSweat::Create(0, 0, 2);
  EXPECT_EQ(s->transform()->localScale().x, 2.0f);
  EXPECT_GE(s->transV.y, 1.0f);  // (FU*3 + 0.5) * scale
  headless::RunFrames(1);
  EXPECT_FLOAT_EQ(s->opacity(), 2.0f);
  // With the update above this makes 29; the thirtieth ends it.
  headless::RunFrames(28);
  EXPECT_LT(s->transP.y, 0.0f);
  EXPECT_EQ(Count<EffectSweat>(), 1);
  headless::RunFrames(1);
  EXPECT_EQ(Count<EffectSweat>(), 0);
}

TEST_F(EffectsTest, ChargeGrowsUntilOpaqueEnough) {
  auto* c = EffectCharge::Create(0, 0, 14, 10, 1.1f);
  EXPECT_FLOAT_EQ(c->opacity(), 0.1f);
  headless::RunFrames(6);  // 0.1 + 6 * 0.065 = 0.49
  EXPECT_EQ(Count<EffectCharge>(), 1);
  // The scale is multiplied by 1.1 on each update, to about 1.77 after six; the tolerance covers
  // rounding against pow.
  EXPECT_NEAR(c->scale, std::pow(1.1f, 6.0f), 1e-5);
  headless::RunFrames(5);  // 0.815 > 0.75 at the 11th update, 0.75 exactly is still shown
  EXPECT_EQ(Count<EffectCharge>(), 0);
}

TEST_F(EffectsTest, DashMovesTwiceThenEnds) {
  auto* d = EffectDash::Create({0, 0}, {3, 0}, 8);
  EXPECT_FLOAT_EQ(d->transform()->localScale().y, 0.25f);
  headless::RunFrames(2);
  EXPECT_FLOAT_EQ(d->transP.x, 6);
  EXPECT_FLOAT_EQ(d->transform()->localScale().y, 0.0625f);
  headless::RunFrames(1);
  EXPECT_EQ(Count<EffectDash>(), 0);
}

TEST_F(EffectsTest, EnergyClosesInOnItsParent) {
  engine::Object* parent = World::Create("parent");
  parent->transform.SetPosition({100, 50, 0});
  auto* e = EffectEnergy::Create(parent, 1, 0.8f);
  const float d0 = e->localP.xy().magnitude();
  // localP is the offset from the parent; it starts at least 12.8 units away, less a little for
  // rounding.
  EXPECT_GE(d0, 0.25f * 2.56f * 20 - 1e-3f);
  headless::RunFrames(19);
  // 0.8 to the 19th power is about 0.014, just inside the 0.02 allowed.
  EXPECT_LT(e->localP.xy().magnitude(), d0 * 0.02f);
  EXPECT_NEAR(e->transform()->position().x, 100, d0 * 0.02f + 1e-3f);
  EXPECT_FLOAT_EQ(e->opacity(), 19 * 0.075f);
  headless::RunFrames(1);
  EXPECT_EQ(Count<EffectEnergy>(), 0);
}

TEST_F(EffectsTest, ConfettiFallsOutBelowTheScreen) {
  auto* c = EffectConfetti::Create();
  ASSERT_NE(c, nullptr);
  EXPECT_GE(c->transP.y, 160);
  // The callback quits the run once no confetti is left, so reaching the limit of 4000 means it
  // never fell out.
  int frames = headless::RunFrames(4000, [](int) {
    if (World::FindObjectsOfType<EffectConfetti>().empty()) World::Quit();
  });
  EXPECT_LT(frames, 4000);
}

TEST_F(EffectsTest, DrawsComeFromTheSharedGeneratorInOrder) {
  // Same seed, same effect: same motion. Another draw in between: different motion.
  Rand::sThis.seed = 1234;
  auto* a = EffectSweat::Create(0, 0, 1);
  Rand::sThis.seed = 1234;
  auto* b = EffectSweat::Create(0, 0, 1);
  EXPECT_EQ(a->transV, b->transV);
  Rand::sThis.seed = 1234;
  // Uses up one draw, so Create reads the same sequence one place later. An added draw anywhere
  // shifts the later ones in the same way.
  Rand::I();
  auto* c = EffectSweat::Create(0, 0, 1);
  EXPECT_NE(a->transV, c->transV);
}

}  // namespace
