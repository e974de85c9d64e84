/*
 * Checks how the camera rig fits a 256 × 160 picture into windows of several shapes, shakes it,
 * and follows a runner. Fitting and shaking take effect while a headless frame runs, so those
 * tests run a frame before reading the rig. SetMainP and ProcessCamera act at once and are checked
 * directly. The tests meet in static state such as CameraUtil::mainP and Game::mode, which the
 * fixture resets before each one.
 */
#include <cmath>

#include "Fixture.h"
#include "platform/engine/Camera.h"

namespace {

using engine::Rect;
using engine::Vector2;
using engine::Vector3;

class CameraUtilTest : public UiFixture {};

TEST_F(CameraUtilTest, FitPutsBarsOnTheLongSide) {
  // The scale is the smaller of w / 256 and h / 160, and the viewport is the share of the window
  // that the scaled picture covers. For 1024 × 768 that is min(4, 4.8) = 4, so 4 * 160 / 768 =
  // 0.8333 of the height.
  struct Case {
    float w, h;
    Rect viewport;
    float scale;
  } cases[] = {
      {1024, 768, {0, (1 - 0.8333333f) / 2, 1, 0.8333333f}, 4},    // 4:3: bars above and below
      {2160, 1080, {0.1f, 0, 0.8f, 1}, 6.75f},                     // 18:9: bars left and right
      {1280, 800, {0, 0, 1, 1}, 5},                                 // 16:10 exactly: no bars
      {256, 160, {0, 0, 1, 1}, 1},
  };
  for (const Case& c : cases) {
    float scale = 0;
    Rect r = CameraUtil::Fit(c.w, c.h, 256, 160, &scale);
    SCOPED_TRACE(std::to_string(int(c.w)) + "x" + std::to_string(int(c.h)));
    EXPECT_NEAR(r.x, c.viewport.x, 1e-5);
    EXPECT_NEAR(r.y, c.viewport.y, 1e-5);
    EXPECT_NEAR(r.width, c.viewport.width, 1e-5);
    EXPECT_NEAR(r.height, c.viewport.height, 1e-5);
    EXPECT_FLOAT_EQ(scale, c.scale);
  }
}

TEST_F(CameraUtilTest, RigFitsItsCameraAndRefitsWhenTheWindowChanges) {
  Input::SetScreenSize(1024, 768);
  engine::Object* rig = CreateCameraRig(128, 80);
  headless::RunFrames(1);
  auto* cam = rig->GetComponent<engine::Camera>();
  EXPECT_NEAR(cam->viewport.y, 0.0833333f, 1e-5);
  EXPECT_FLOAT_EQ(CameraUtil::resolutionScale, 4);
  EXPECT_EQ(CameraUtil::mainP, (Vector3{128, 80, -10}));
  Input::SetScreenSize(2160, 1080);
  headless::RunFrames(1);
  EXPECT_NEAR(cam->viewport.x, 0.1f, 1e-5);
  EXPECT_NEAR(cam->viewport.width, 0.8f, 1e-5);
}

TEST_F(CameraUtilTest, ShakeOfEightLastsThirtyTwoFramesWithinTwicePower) {
  engine::Object* rig = CreateCameraRig(100, 80);
  headless::RunFrames(1);
  CameraUtil::ShakeL();
  auto* util = rig->GetComponent<CameraUtil>();
  int shaken = 0;
  float worst = 0;
  for (int f = 0; f < 60; ++f) {
    // Read before the frame, so the frame that uses up the last of the power is counted too.
    bool before = util->shakePower > 0;
    headless::RunFrames(1);
    if (before) ++shaken;
    Vector3 p = rig->transform.position();
    worst = std::max({worst, std::fabs(p.x - 100), std::fabs(p.y - 80)});
  }
  EXPECT_EQ(shaken, 32);
  EXPECT_GT(worst, 0.5f);
  // Each offset is half the previous one plus a draw scaled by the current power, so it stays
  // below 8 + 4 + 2 + ... = 16.
  EXPECT_LE(worst, 16.0f);
  // The last offset stays on the camera until SetMainP.
  EXPECT_EQ(rig->transform.position().xy(), (CameraUtil::mainP + Vector3(util->shakeP)).xy());
}

TEST_F(CameraUtilTest, ShakeDrawsTwoNumbersFromTheSharedGenerator) {
  engine::Object* rig = CreateCameraRig(0, 0);
  headless::RunFrames(1);
  CameraUtil::Shake(2, 0.5f);
  // Starting from the same seed before the frame replays its draws, x first, at the full power of
  // 2. The power falls by 0.5 only after the draws, and equal seeds at the end show that nothing
  // else was drawn.
  Rand expect(Rand::sThis.seed);
  float x = expect.fs() * 2, y = expect.fs() * 2;
  headless::RunFrames(1);
  auto* util = rig->GetComponent<CameraUtil>();
  EXPECT_FLOAT_EQ(util->shakeP.x, x);
  EXPECT_FLOAT_EQ(util->shakeP.y, y);
  EXPECT_FLOAT_EQ(util->shakePower, 1.5f);
  EXPECT_EQ(Rand::sThis.seed, expect.seed);
}

TEST_F(CameraUtilTest, SetMainPDropsTheOffsetUntilTheNextShakenFrame) {
  engine::Object* rig = CreateCameraRig(0, 0);
  headless::RunFrames(1);
  CameraUtil::Shake(4, 0.1875f);
  headless::RunFrames(3);
  auto* util = rig->GetComponent<CameraUtil>();
  Vector2 kept = util->shakeP;
  CameraUtil::SetMainP({50, 60, -10});
  EXPECT_EQ(rig->transform.position(), (Vector3{50, 60, -10}));
  // The next frame halves the kept offset and adds a draw at the power it finds, so seed and power
  // must both be read before it runs.
  Rand expect(Rand::sThis.seed);
  float dx = expect.fs() * util->shakePower, dy = expect.fs() * util->shakePower;
  headless::RunFrames(1);
  EXPECT_FLOAT_EQ(rig->transform.position().x, 50 + (kept.x * 0.5f + dx));
  EXPECT_FLOAT_EQ(rig->transform.position().y, 60 + (kept.y * 0.5f + dy));
}

class FollowTest : public CameraUtilTest {
 protected:
  void SetUp() override {
    CameraUtilTest::SetUp();
    CreateCameraRig(120, 80);
    headless::RunFrames(1);
  }
};

TEST_F(FollowTest, RaceCameraWaitsAtTheStartAndNeverScrollsBack) {
  Game::mode = Game::Mode::Race;
  engine::Vector2 map{16 * 200, 16 * 20};
  // The fields are x, y, vx, g and cameraLastX. The camera aims 32 ahead of the runner but not
  // below 120, so it only starts to move once the runner passes 88.
  CameraUtil::Follow r{40, 100, 0, 1, 0};
  for (float x : {40.0f, 60.0f, 88.0f}) {
    r.x = x;
    CameraUtil::ProcessCamera(r, 1, &map);
    EXPECT_FLOAT_EQ(CameraUtil::mainP.x, 120) << "runner at " << x;
  }
  r.x = 100;
  CameraUtil::ProcessCamera(r, 1, &map);
  EXPECT_FLOAT_EQ(CameraUtil::mainP.x, 132);
  EXPECT_FLOAT_EQ(r.cameraLastX, 132);
  // Turning back: the camera stays and the runner is stopped at 120.5 left of its centre.
  r.x = 0;
  r.vx = -2;
  CameraUtil::ProcessCamera(r, 1, &map);
  EXPECT_FLOAT_EQ(CameraUtil::mainP.x, 132);
  EXPECT_FLOAT_EQ(r.x, 132 - 120.5f);
  EXPECT_FLOAT_EQ(r.vx, 0);
}

TEST_F(FollowTest, VerticalFollowClosesAnEighthAndRespectsLimits) {
  Game::mode = Game::Mode::Tutorial;
  engine::Vector2 map{16 * 100, 16 * 30};  // ymax = 480 - 96 = 384
  CameraUtil::SetMainP({120, 80, -10});
  CameraUtil::Follow r{100, 200, 0, 1, 0};
  // With normal gravity the aim is 16 below the runner, 200 - 16 = 184, and one call covers an
  // eighth of the way: 80 + 13 = 93.
  CameraUtil::ProcessCamera(r, 1, &map);
  EXPECT_FLOAT_EQ(CameraUtil::mainP.y, 80 + (184 - 80) * 0.125f);
  EXPECT_FLOAT_EQ(CameraUtil::mainP.z, -10);
  // Reversed gravity looks 16 above the runner; far up the limit holds.
  CameraUtil::SetMainP({120, 380, -10});
  r.y = 1000;
  r.g = -1;
  CameraUtil::ProcessCamera(r, 1, &map);
  EXPECT_FLOAT_EQ(CameraUtil::mainP.y, 380 + (384 - 380) * 0.125f);
  // Without a map the view is one screen: x at most 120.
  r.x = 500;
  r.cameraLastX = 0;
  CameraUtil::ProcessCamera(r, 1, nullptr);
  EXPECT_FLOAT_EQ(CameraUtil::mainP.x, 120);
}

TEST_F(FollowTest, BattleCameraFollowsFreelyAndHalfSpeedWhileRespawning) {
  Game::mode = Game::Mode::Battle;
  engine::Vector2 map{16 * 64, 16 * 20};
  CameraUtil::Follow r{-300, 80, 3, 1, 500};
  CameraUtil::ProcessCamera(r, 1, &map);
  EXPECT_FLOAT_EQ(CameraUtil::mainP.x, -300);
  EXPECT_FLOAT_EQ(r.x, -300);
  EXPECT_FLOAT_EQ(r.vx, 3);
  EXPECT_FLOAT_EQ(r.cameraLastX, 500);  // the race memory is left alone
  r.x = -200;
  // The second argument is the share of the way covered in x: half of the step from -300 to -200
  // ends at -250.
  CameraUtil::ProcessCamera(r, 0.5f, &map);
  EXPECT_FLOAT_EQ(CameraUtil::mainP.x, -250);
}

}  // namespace
