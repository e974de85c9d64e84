// The training play, driven by the bot, hashed every second of play against the trace recorded when the rules
// last changed on purpose; and the same play twice in one process, which must not differ.
//
// When a rule change is meant to change the play, record the new trace deliberately:
//   KESTROVA_GOLDEN_PRINT=1 build/tests/golden/golden_tests --gtest_filter='*RecordedTrace*'
// prints the new table; paste it over the one in TutorialTrace.inc and say in the commit why it changed.
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstdio>
#include <functional>
#include <string>

#include "SimTrace.h"
#include "frame/Game.h"
#include "frame/Rand.h"
#include "items/Coin.h"
#include "platform/Audio.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "progression/TutorialScene.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"

namespace {

using golden::Checkpoint;
using golden::Trace;

constexpr Checkpoint kRecordedTutorial[] = {
#include "TutorialTrace.inc"
};

constexpr int kEvery = 60;              // one checkpoint per second of frames
constexpr int kFrameLimit = 60 * 240;   // far beyond a clear: a bot that never finishes still ends

class TutorialGoldenTest : public ::testing::Test {
 protected:
  void SetUp() override { golden::ResetForPlay(); }
  void TearDown() override { golden::ResetForPlay(); }
};

TEST_F(TutorialGoldenTest, TheBotsPlayMatchesTheRecordedTrace) {
  golden::Play play = golden::PlayTutorialWithBot(kEvery, kFrameLimit);
  if (std::getenv("KESTROVA_GOLDEN_PRINT")) {
    std::printf("--- TutorialTrace.inc (%s) ---\n%s---\n", play.report.c_str(),
                golden::FormatTrace(play.trace).c_str());
    GTEST_SKIP() << "printed the new trace instead of comparing";
  }
  ASSERT_TRUE(play.reachedEnd) << play.report;
  const Trace recorded(std::begin(kRecordedTutorial), std::end(kRecordedTutorial));
  const golden::Difference diff = golden::FirstDifference(recorded, play.trace);
  if (diff.frame < 0) return;
  // Play again to that frame to show what the state was there.
  golden::ResetForPlay();
  const golden::Play again = golden::PlayTutorialWithBot(kEvery, kFrameLimit, diff.frame);
  ADD_FAILURE() << "the training play drifted from the recorded trace: " << diff.message << "\n  state at frame "
                << diff.frame << ": " << again.described << "\n  " << play.report
                << "\n  (if the change is meant, record the new trace: see the top of this file)";
}

TEST_F(TutorialGoldenTest, ASecondPlayInTheSameProcessRepeatsTheFirst) {
  const golden::Play first = golden::PlayTutorialWithBot(kEvery, kFrameLimit);
  ASSERT_TRUE(first.reachedEnd) << first.report;
  // A different play in between leaves items, pauses, enemies and counters behind for the resets to clear.
  golden::ResetForPlay();
  golden::PlayTutorialScripted(1500);
  golden::ResetForPlay();
  const golden::Play second = golden::PlayTutorialWithBot(kEvery, kFrameLimit);
  const golden::Difference diff = golden::FirstDifference(first.trace, second.trace);
  EXPECT_LT(diff.frame, 0) << "the second play differs from the first: " << diff.message;
  EXPECT_EQ(first.clearFrame, second.clearFrame);
}

// The loudest moments of the training (stacked coin, stomp and item sounds over the music) stay under full
// scale in the mixed output.
TEST_F(TutorialGoldenTest, TheMixStaysBelowFullScaleThroughTheWholePlay) {
  audio::Reset();
  const golden::Play play = golden::PlayTutorialWithBot(kEvery, kFrameLimit);
  ASSERT_TRUE(play.reachedEnd) << play.report;
  ASSERT_GT(audio::Log().size(), 20u) << "the play made hardly any sound: nothing was measured";
  const audio::MixLevels levels = audio::Levels();
  EXPECT_GT(levels.peak, 0.1f);
  EXPECT_LT(levels.peak, 1.0f) << "the mix reached full scale";
  std::printf("mix peak %.3f (%.3f before the limiter)\n", levels.peak, levels.peakBeforeLimit);
}

// The hash must see each piece of state it claims to cover: nudge one, the hash moves; put it back, it returns.
TEST_F(TutorialGoldenTest, TheHashSeesEachPartOfTheState) {
  engine::World::LoadSceneNow("TutorialScene");
  TutorialAutoplay bot;
  headless::RunFrames(TutorialScene::kStartWaitFrames + 120);
  Runner* r = Runner::This;
  ASSERT_NE(r, nullptr);
  ASSERT_NE(r->atTarget, nullptr);
  ASSERT_NE(AttackManager::This, nullptr);
  engine::Object* someObject = engine::World::Objects().back();

  struct Case {
    const char* what;
    std::function<void(int)> nudge;  // +1 changes the value, -1 puts it back
  };
  auto ulp = [](float& f, int d) { f = d > 0 ? std::nextafter(f, 1e30f) : std::nextafter(f, -1e30f); };
  const Case cases[] = {
      {"runner x by one ulp", [&](int d) { ulp(r->transP.x, d); }},
      {"runner vertical speed", [&](int d) { ulp(r->transV.y, d); }},
      {"runner step", [&](int d) { r->step += d; }},
      {"runner hit points", [&](int d) { r->atTarget->hitPoint += d; }},
      {"shared random seed", [&](int d) { Rand::sThis.seed += d; }},
      {"engine random seed", [&](int d) { Items::engineRand.seed += d; }},
      {"coins", [&](int d) { Game::coin += d; }},
      {"play clock", [&](int d) { Game::SetPlaySec(Game::playSec() + float(d)); }},
      {"an object's name", [&](int d) { someObject->name += d > 0 ? "x" : ""; if (d < 0) someObject->name.pop_back(); }},
      {"an object's position", [&](int d) {
         engine::Vector3 p = someObject->transform.localPosition();
         p.y += float(d);
         someObject->transform.SetLocalPosition(p);
       }},
      {"the training's next guide", [&](int d) { TutorialScene::I->index += d; }},
  };
  const uint64_t base = golden::HashSimulation();
  for (const Case& c : cases) {
    c.nudge(+1);
    EXPECT_NE(golden::HashSimulation(), base) << c.what;
    c.nudge(-1);
    EXPECT_EQ(golden::HashSimulation(), base) << c.what << " (put back)";
  }
}

TEST(SimTraceTest, FirstDifferenceNamesTheFirstDifferingCheckpoint) {
  const Trace base = {{0, 1}, {60, 2}, {120, 3}, {133, 4}};
  struct Case {
    const char* what;
    Trace actual;
    int frame;
    const char* says;
  };
  const Case cases[] = {
      {"the same", base, -1, ""},
      {"a later checkpoint", {{0, 1}, {60, 2}, {120, 9}, {133, 9}}, 120, "first differs at frame 120 (it matched at frame 60)"},
      {"the loaded scene", {{0, 7}, {60, 2}, {120, 3}, {133, 4}}, 0, "already at frame 0"},
      {"an earlier end", {{0, 1}, {60, 2}, {120, 3}, {125, 4}}, 125, "expected one at frame 133, got frame 125"},
      {"a shorter play", {{0, 1}, {60, 2}}, 60, "ended at frame 60"},
      {"a longer play", {{0, 1}, {60, 2}, {120, 3}, {133, 4}, {180, 5}}, 133, "ran on to frame 180"},
  };
  for (const Case& c : cases) {
    const golden::Difference d = golden::FirstDifference(base, c.actual);
    EXPECT_EQ(d.frame, c.frame) << c.what;
    EXPECT_NE(d.message.find(c.says), std::string::npos) << c.what << ": " << d.message;
  }
  EXPECT_EQ(golden::FormatTrace({{60, 0xabcull}}), "    {60, 0x0000000000000abcull},\n");
}

TEST(SimTraceTest, TheHasherIsSixtyFourBitFnv1a) {
  golden::Hasher h;
  h.Bytes("a", 1);
  EXPECT_EQ(h.value(), 0xaf63dc4c8601ec8cull);
  // Floats by their bits: the two zeros differ.
  golden::Hasher plus, minus;
  plus.Float(0.0f);
  minus.Float(-0.0f);
  EXPECT_NE(plus.value(), minus.value());
}

}  // namespace
