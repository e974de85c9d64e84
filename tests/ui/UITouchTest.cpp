/*
 * Follows touches and keys from window pixels to the state of touch areas, and from there to the
 * buttons built on them. Points are relative to the camera in units of the 256 × 160 picture, so
 * areas stay put on screen when the camera moves. A finger goes to one area, chosen by priority
 * and then by age, and the states are worked out anew in each frame. Tests therefore feed input,
 * run one frame and then read the area.
 */
#include "Fixture.h"
#include "frame/UIRootScale.h"
#include "frame/UISpriteButton.h"
#include "platform/engine/Camera.h"
#include "platform/engine/SpriteRenderer.h"

namespace {

using engine::Vector2;
using State = UITouch::State;
using Phase = Input::TouchPhase;

class UITouchTest : public UiFixture {
 protected:
  UITouch* touch = nullptr;
  void SetUp() override {
    UiFixture::SetUp();
    CreateCameraRig(128, 80);
    touch = UITouch::Create();
    ASSERT_NE(touch, nullptr);
  }
  // Window pixel of a camera-relative point on the 1280 × 800 window (5 pixels per unit).
  static Vector2 Px(float x, float y) { return {640 + 5 * x, 400 + 5 * y}; }
  // Position and movement are given in units and turned into pixels here, at 1280 / 256 = 5 pixels
  // each.
  static Input::Touch Finger(int id, Vector2 unitsFromCentre, Phase phase, Vector2 moved = {}) {
    Input::Touch t;
    t.fingerId = id;
    t.position = Px(unitsFromCentre.x, unitsFromCentre.y);
    t.deltaPosition = moved * 5;
    t.phase = phase;
    return t;
  }
  // Replaces the whole touch list for one frame, so Frame({}) takes all fingers away without an
  // Ended phase.
  void Frame(std::vector<Input::Touch> touches) {
    headless::RunFrames(1, [&](int) { Input::SetTouches(touches); });
  }
};

TEST_F(UITouchTest, OverlapGoesToLowerPrioThenToTheNewestOfEqualPrio) {
  auto back = touch->AddTouchArea({0, 0}, 40, 40, 5);
  auto front = touch->AddTouchArea({10, 0}, 40, 40, 1);
  // The back area spans x from -20 to 20 and the front one from -10 to 30, so x = 5 lies in both
  // and x = -18 only in the back one.
  Frame({Finger(1, {5, 0}, Phase::Began)});
  EXPECT_EQ(front->state, State::Press);
  EXPECT_EQ(back->state, State::None);
  auto newer = touch->AddTouchArea({10, 0}, 40, 40, 1);
  Frame({Finger(1, {5, 0}, Phase::Moved)});
  EXPECT_EQ(newer->state, State::Touch);
  EXPECT_EQ(front->state, State::None);
  // Outside the front ones, the back area gets it.
  Frame({Finger(1, {-18, 0}, Phase::Stationary)});
  EXPECT_EQ(back->state, State::Touch);
  ASSERT_EQ(touch->areaList.size(), 3u);
  EXPECT_EQ(touch->areaList[0], newer);
  EXPECT_EQ(touch->areaList[2], back);
}

TEST_F(UITouchTest, AreaWithNoHeightIsACircle) {
  UITouch::TouchArea a;
  a.center = {10, 10};
  a.w05 = 8;
  a.h05 = 0;
  // The radius is w05 and the edge counts as inside. The corner point (18, 18) is about 11.3 from
  // the centre, outside the circle but inside the box of the same half size.
  EXPECT_TRUE(a.EvaluateTouch({18, 10}));
  EXPECT_TRUE(a.EvaluateTouch({10, 2}));
  EXPECT_FALSE(a.EvaluateTouch({18, 18}));
  EXPECT_FALSE(a.EvaluateTouch({18.01f, 10}));
  a.h05 = 8;  // the same size as a box takes the corner
  EXPECT_TRUE(a.EvaluateTouch({18, 18}));
  EXPECT_FALSE(a.EvaluateTouch({18, 18.5f}));
}

TEST_F(UITouchTest, PhasesGiveStatesAndTheStrongestFingerWins) {
  auto pad = touch->AddTouchArea({0, 0}, 20, 20, 0);
  struct Case {
    Phase phase;
    State state;
  } cases[] = {{Phase::Began, State::Press},
               {Phase::Moved, State::Touch},
               {Phase::Stationary, State::Touch},
               {Phase::Ended, State::Release},
               {Phase::Canceled, State::Release}};
  for (const Case& c : cases) {
    // The same area serves all cases, so a state left over from the case before would show up
    // here.
    Frame({Finger(1, {2, 2}, c.phase)});
    EXPECT_EQ(pad->state, c.state) << int(c.phase);
  }
  // Two fingers, one moving and one coming down: press; the position is the last finger's.
  Frame({Finger(1, {3, 0}, Phase::Began), Finger(2, {-4, 1}, Phase::Moved, {2, 0})});
  EXPECT_EQ(pad->state, State::Press);
  // A press also counts as a touch, so code that asks for Touch() does not miss the first frame.
  EXPECT_TRUE(pad->Press() && pad->Touch() && !pad->Release());
  EXPECT_NEAR(pad->touchP.x, -4, 1e-4);
  EXPECT_NEAR(pad->touchV.x, 2, 1e-4);
  // Next frame nobody touches: cleared.
  Frame({});
  EXPECT_EQ(pad->state, State::None);
  EXPECT_EQ(pad->touchP, (Vector2{}));
}

TEST_F(UITouchTest, ScriptedFingerPressesHoldsAndReleases) {
  auto pad = touch->AddTouchArea({-100, -50}, 30, 30, 0);
  std::vector<State> seen;
  for (int f = 0; f < 5; ++f) {
    headless::RunFrames(1, [&](int) {
      if (f == 0) headless::Fingers().Down(1, Px(-100, -50));
      if (f == 2) headless::Fingers().Up(1, Px(-100, -50));
    });
    seen.push_back(pad->state);
  }
  EXPECT_EQ(seen, (std::vector<State>{State::Press, State::Touch, State::Release, State::None, State::None}));
}

TEST_F(UITouchTest, KeysDriveTheirAreasAndFingersStillCount) {
  auto left = touch->AddTouchArea({-100, -56}, 48, 48, 0);
  left->keyCode = int(Input::Key::Left);
  std::vector<State> seen;
  for (int f = 0; f < 4; ++f) {
    headless::RunFrames(1, [&](int) {
      if (f == 0) headless::KeyDown(Input::Key::Left);
      if (f == 2) headless::KeyUp(Input::Key::Left);
    });
    seen.push_back(left->state);
  }
  EXPECT_EQ(seen, (std::vector<State>{State::Press, State::Touch, State::Release, State::None}));
  // A key held while a finger comes down: the finger's press is the stronger.
  headless::KeyDown(Input::Key::Left);
  headless::RunFrames(1);
  Frame({Finger(3, {-100, -56}, Phase::Began)});
  EXPECT_EQ(left->state, State::Press);
  // A key bound to nothing else leaves other areas alone.
  auto other = touch->AddTouchArea({100, -56}, 48, 48, 0);
  headless::RunFrames(1);
  EXPECT_EQ(other->state, State::None);
}

TEST_F(UITouchTest, ScreenToWorldIsRelativeToTheCameraThroughTheBars) {
  EXPECT_NEAR(UITouch::ScreenToWorld({640, 400}).x, 0, 1e-4);
  EXPECT_NEAR(UITouch::ScreenToWorld({1280, 800}).x, 128, 1e-4);
  EXPECT_NEAR(UITouch::ScreenToWorld({1280, 800}).y, 80, 1e-4);
  // 4:3: bars of 64 pixels above and below; the bottom of the picture is y = -80.
  Input::SetScreenSize(1024, 768);
  // The bars are set when the rig refits during a frame; without one the conversion would still
  // use the old viewport.
  headless::RunFrames(1);
  Vector2 p = UITouch::ScreenToWorld({0, 64});
  EXPECT_NEAR(p.x, -128, 1e-3);
  EXPECT_NEAR(p.y, -80, 1e-3);
  // Moving the camera does not move camera-relative points.
  CameraUtil::SetMainP({1000, 500, -10});
  EXPECT_NEAR(UITouch::ScreenToWorld({0, 64}).x, -128, 1e-3);
}

TEST_F(UITouchTest, CreateFindsTheSceneManagerOrMakesTheTemplate) {
  EXPECT_EQ(UITouch::Create(), touch);
  // Reset keeps the registered templates, so Create can build a new manager, while ResetAll
  // further down removes them too and Create has nothing left to build from. From here on the old
  // touch pointer must not be used.
  engine::World::Reset();  // scene gone: the template is made again, with an empty list
  headless::Attach();
  UITouch* made = UITouch::Create();
  ASSERT_NE(made, nullptr);
  EXPECT_NE(engine::World::Find("UITouch"), nullptr);
  EXPECT_TRUE(made->areaList.empty());
  engine::World::ResetAll();
  EXPECT_EQ(UITouch::Create(), nullptr);
  EXPECT_TRUE(Log::Contains(" is none."));
}

class SpriteButtonTest : public UITouchTest {};

TEST_F(SpriteButtonTest, DerivesItsAreaRidesTheCameraAndDarkensWhileTouched) {
  AddSprite("Pad32", 32, 24);
  engine::Object* o = engine::World::Create("pad");
  // The button is not yet on the camera, so these numbers become its offset from the camera: with
  // the camera at x = 500 it stands at 436.
  o->transform.SetPosition({-64, -56, 1});
  auto* sr = o->AddComponent<engine::SpriteRenderer>();
  sr->sprite = "Pad32";
  sr->color = {0.5f, 1, 0.8f, 1};
  auto* b = o->AddComponent<UISpriteButton>();
  b->prio = 3;
  headless::RunFrames(1);
  ASSERT_TRUE(b->area());
  EXPECT_FLOAT_EQ(b->area()->w05, 24);  // (32 + 16) / 2
  EXPECT_FLOAT_EQ(b->area()->h05, 20);
  EXPECT_EQ(b->area()->center, (Vector2{-64, -56}));
  EXPECT_EQ(b->area()->prio, 3);
  // Red and blue are raised to the fourth power, 0.5 giving 0.0625, while alpha goes from 1 to 2.
  EXPECT_FLOAT_EQ(b->c1.r, 0.0625f);
  EXPECT_FLOAT_EQ(b->c1.b, 0.8f * 0.8f * 0.8f * 0.8f);
  EXPECT_FLOAT_EQ(b->c1.a, 2.0f);
  // On the camera: it moves with it.
  CameraUtil::SetMainP({500, 80, -10});
  EXPECT_FLOAT_EQ(o->transform.position().x, 500 - 64);
  // 23 from the centre is beyond the sprite's own half width of 16 but within the area's 24, so
  // the finger lands on the added margin.
  Frame({Finger(1, {-64 + 23, -56}, Phase::Stationary)});
  EXPECT_EQ(sr->color, b->c1);
  Frame({});
  EXPECT_EQ(sr->color, b->c0);
  // Fixed sizes are kept.
  engine::Object* o2 = engine::World::Create("pad2");
  auto* b2 = o2->AddComponent<UISpriteButton>();
  // Both sizes are set before area() is first asked for. No sprite and no frame are needed then,
  // and no margin is added: 10 gives a half width of 5.
  b2->wide = 10;
  b2->high = 6;
  EXPECT_FLOAT_EQ(b2->area()->w05, 5);
  EXPECT_FLOAT_EQ(b2->area()->h05, 3);
}

TEST_F(SpriteButtonTest, AButtonAlreadyOnTheCameraKeepsItsOffset) {
  AddSprite("Pad32", 32, 24);
  CameraUtil::SetMainP({600, 120, -10});  // away from the origin, so a doubled offset would show
  engine::Camera* cam = engine::Camera::main();
  ASSERT_NE(cam, nullptr);
  engine::Object* o = engine::World::Create("continue");
  o->transform.SetParent(cam->transform(), false);
  o->transform.SetLocalPosition({0, 8, 1});
  o->AddComponent<engine::SpriteRenderer>()->sprite = "Pad32";
  auto* b = o->AddComponent<UISpriteButton>();
  // The local offset must be used as it is. Taking the world position (600, 128) as a new offset
  // would put the button at (1200, 248), far off the screen.
  ASSERT_TRUE(b->area());
  EXPECT_EQ(o->transform.parent(), cam->transform());
  EXPECT_EQ(o->transform.localPosition(), (engine::Vector3{0, 8, 1}));
  EXPECT_FLOAT_EQ(o->transform.position().x, 600);
  EXPECT_FLOAT_EQ(o->transform.position().y, 128);
  EXPECT_EQ(b->area()->center, (Vector2{0, 8}));
  // A finger on the button as drawn reaches it.
  Frame({Finger(1, {10, 8}, Phase::Began)});
  EXPECT_TRUE(b->area()->Press());
}

TEST_F(SpriteButtonTest, FlashBlinksFourFramesInSixteen) {
  auto* b = engine::World::Create("pad")->AddComponent<UISpriteButton>();
  int on = 0;
  for (int f = 0; f < 16; ++f) {
    // Half a frame is added so that rounding cannot slip into a neighbouring frame. The flash is
    // on while bits 4 and 8 of the frame number are both set, which in 0 to 15 means frames 12 to
    // 15.
    Game::SetPlaySec((float(f) + 0.5f) / 60.0f);
    b->Flash();
    on += b->flash ? 1 : 0;
    if (b->flash) {
      EXPECT_EQ(Game::playFrame() & 12, 12);
    }
  }
  EXPECT_EQ(on, 4);
}

TEST_F(SpriteButtonTest, PadTemplatesRegisterAreasTheRunnerCanBind) {
  engine::Object* o = engine::World::Instantiate("Prefab/UI/KeyPadJump");
  ASSERT_NE(o, nullptr);
  auto* b = o->GetComponent<UISpriteButton>();
  ASSERT_TRUE(b->area());  // at once, before the first frame
  b->area()->keyCode = int(Input::Key::Up);
  EXPECT_GT(b->area()->center.x, 0);  // the jump pad sits on the right
  headless::KeyDown(Input::Key::Up);
  headless::RunFrames(1);
  EXPECT_TRUE(b->area()->Press());
}

TEST_F(SpriteButtonTest, ExitButtonPressLeavesAndGoesToTheShop) {
  // Static so that the lambda below can count without a capture, and set to 0 again because it
  // keeps its value if the test is repeated in one run.
  static int left = 0;
  left = 0;
  UIButtonExit::leaveRoom = [] { ++left; };
  bool shop = false;
  engine::World::RegisterScene("SelectShop", [&] { shop = true; });
  AddSprite("ButtonExit", 16, 16);
  engine::Object* o = engine::World::Instantiate("Prefab/UI/ButtonExit");
  o->transform.SetParent(engine::Camera::main()->transform(), false);
  o->transform.SetLocalPosition({110, 70, 1});
  headless::RunFrames(1);
  auto* exit = o->GetComponent<UIButtonExit>();
  EXPECT_FLOAT_EQ(exit->touchArea->w05, 16);  // twice the sprite
  // 15 from the centre is outside the sprite's half width of 8 but inside the area's 16. The press
  // may take the scene and its button away, so only the test's own variables are read afterwards.
  Frame({Finger(1, {110 + 15, 70}, Phase::Began)});
  UIButtonExit::leaveRoom = nullptr;
  EXPECT_EQ(left, 1);
  EXPECT_TRUE(shop);
}

TEST_F(UITouchTest, RootScaleKeepsWidthOnTallDisplays) {
  struct Case {
    int w, h, height;
  } cases[] = {{1024, 768, 192}, {1280, 800, 160}, {2160, 1080, 160}, {1080, 1920, 455}};
  // The height is 256 * h / w but at least 160, which keeps 256 units of width visible: 256 * 768
  // / 1024 = 192, while 2160 × 1080 would give 128 and is raised to 160. For 1080 × 1920 the
  // result 455.1 becomes a whole 455.
  for (const Case& c : cases) {
    Input::SetScreenSize(c.w, c.h);
    engine::Object* o = engine::World::Create("UI Root");
    auto* root = o->AddComponent<UIRoot>();
    auto* scale = o->AddComponent<UIRootScale>();
    scale->Apply();
    EXPECT_EQ(root->manualHeight, c.height) << c.w << "x" << c.h;
    EXPECT_TRUE(root->fixedSize);
    EXPECT_FLOAT_EQ(scale->Ratio(), float(c.h) / float(c.height));
  }
  // With no UIRoot beside it there is no height to divide by, and the ratio falls back to 1.
  UIRootScale lonely;
  EXPECT_FLOAT_EQ(lonely.Ratio(), 1);
}

}  // namespace
