/*
 * Plays the pad scene from input to output: keys or a scripted finger go in, frames run, and the
 * tests read the runner's position, the log of started sounds and the recorded draw list. The
 * scene has to be registered after the base SetUp, which resets the world, and before it is
 * loaded.
 */
#include "Fixture.h"
#include "platform/engine/TextLabel.h"

namespace {

class PadSceneTest : public UiFixture {
 protected:
  void SetUp() override {
    UiFixture::SetUp();
    RegisterPadScene();
    engine::World::LoadSceneNow("PadScene");
    headless::RunFrames(2);
  }
  static float RunnerX() { return engine::World::Find("Runner")->transform.position().x; }
  static int Started(const std::string& clip) {
    int n = 0;
    // The log keeps sounds that have already ended, so this counts starts since SetUp and not what
    // is playing now.
    for (auto& p : audio::Log()) n += p.clip == clip ? 1 : 0;
    return n;
  }
};

TEST_F(PadSceneTest, KeysMoveTheSpriteAndEachPadHasItsSound) {
  float x0 = RunnerX();
  headless::KeyDown(Input::Key::Right);
  headless::RunFrames(10);
  headless::KeyUp(Input::Key::Right);
  headless::RunFrames(1);
  // Ten held frames at 1.5 units each; the frame after the key goes up adds nothing.
  EXPECT_FLOAT_EQ(RunnerX(), x0 + 15);
  EXPECT_EQ(Started("se5"), 1);  // once per press, not per held frame
  headless::KeyDown(Input::Key::Up);
  headless::RunFrames(3);
  EXPECT_GT(engine::World::Find("Runner")->transform.position().y, 48);
  EXPECT_EQ(Started("se8"), 1);
  headless::KeyDown(Input::Key::RightShift);
  headless::RunFrames(1);
  EXPECT_EQ(Started("se11"), 1);
  EXPECT_NE(headless::Recorder().last().FindText("x "), nullptr);
}

TEST_F(PadSceneTest, AFingerOnTheLeftPadMovesItBackAndTheRecorderSeesThePads) {
  float x0 = RunnerX();
  // The left pad sits at (-104, -56) from the centre: on a 1280 × 800 window, pixel (120, 120) with y up.
  headless::Fingers().Down(1, {120, 120});
  headless::RunFrames(4);
  headless::Fingers().Up(1, {120, 120});
  headless::RunFrames(2);
  EXPECT_FLOAT_EQ(RunnerX(), x0 - 6);
  EXPECT_EQ(Started("se4"), 1);
  const engine::DrawList& frame = headless::Recorder().last();
  for (const char* pad : {"KeyPadLeft", "KeyPadRight", "KeyPadJump", "KeyPadAttack"}) {
    const engine::SpriteDraw* d = frame.FindSprite(pad);
    ASSERT_NE(d, nullptr) << pad;
    EXPECT_LT(d->position.y, 40) << pad;  // along the bottom of the screen
  }
}

}  // namespace
