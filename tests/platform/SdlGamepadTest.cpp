// A game controller through SDL's own virtual joystick (the dummy video driver, a hidden window): plugged
// in while the game runs, its stick and d-pad steer the runner, A jumps, B attacks (the pad the runner
// reads), start is Back; unplugged, nothing stays held. Its d-pad, stick and A also move and press a menu's
// focus.
#include <SDL.h>

#include "FixtureScene.h"
#include "frame/MenuUi.h"
#include "platform/Renderer.h"
#include "platform/sdl/SdlPlatform.h"
#include "support/RunnerSim.h"

namespace {

using Key = Input::Key;

class SdlGamepadTest : public runner_sim::RunnerSim {
 protected:
  sdl::Platform platform;
  SDL_Joystick* stick = nullptr;
  int device = -1;

  void SetUp() override {
    RunnerSim::SetUp();
    // A hidden window never has focus: the controller's events must still count.
    SDL_SetHint(SDL_HINT_JOYSTICK_ALLOW_BACKGROUND_EVENTS, "1");
    std::string error;
    ASSERT_TRUE(platform.Open(fixture::HiddenWindow(), &error)) << error;
    render::Attach(nullptr);  // input only: the fixture map has no stage art to draw
  }
  void TearDown() override {
    Unplug();
    platform.Close();
    RunnerSim::TearDown();
  }
  void Plug() {
    device = SDL_JoystickAttachVirtual(SDL_JOYSTICK_TYPE_GAMECONTROLLER, SDL_CONTROLLER_AXIS_MAX,
                                       SDL_CONTROLLER_BUTTON_MAX, 0);
    ASSERT_GE(device, 0) << SDL_GetError();
    stick = SDL_JoystickOpen(device);
    ASSERT_NE(stick, nullptr) << SDL_GetError();
  }
  void Unplug() {
    if (!stick) return;
    SDL_JoystickClose(stick);
    stick = nullptr;
    SDL_JoystickDetachVirtual(device);
  }
  void Button(SDL_GameControllerButton b, bool down) { SDL_JoystickSetVirtualButton(stick, b, down ? 1 : 0); }
  void Axis(SDL_GameControllerAxis a, Sint16 v) { SDL_JoystickSetVirtualAxis(stick, a, v); }
  void Frames(int n) {
    for (int i = 0; i < n; ++i) platform.Frame();
  }
};

TEST_F(SdlGamepadTest, APluggedControllerSteersJumpsAndAttacksAndLetsGoWhenUnplugged) {
  FlatMap(400, 12);
  Runner* r = Spawn(RunnerType::Guyle, 64, kGroundY);
  Frames(2);
  EXPECT_EQ(platform.controllerCount(), 0);
  Plug();
  Frames(1);  // the plug-in event of a game already running
  ASSERT_EQ(platform.controllerCount(), 1);

  // The left stick past half its travel runs right; the runner gains speed.
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
  Frames(1);
  EXPECT_TRUE(Input::GetKey(Key::Right));
  Frames(30);
  EXPECT_GT(r->transV.x, 0.5f);
  const float x0 = r->transP.x;
  // Pushed to the upper right, it runs on and does not jump (up is the jump key); straight up is up.
  const float ground0 = r->transP.y;
  Axis(SDL_CONTROLLER_AXIS_LEFTY, -30000);
  Frames(10);
  EXPECT_TRUE(Input::GetKey(Key::Right));
  EXPECT_FALSE(Input::GetKey(Key::Up));
  EXPECT_FALSE(RunnerFrame::ReadHeld(*r).jump);
  EXPECT_FLOAT_EQ(r->transP.y, ground0);
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 4000);
  Frames(1);
  EXPECT_TRUE(Input::GetKey(Key::Up));
  Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
  Frames(60);
  // A small push of the stick is no push.
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 8000);
  Frames(1);
  EXPECT_FALSE(Input::GetKey(Key::Right));
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 0);
  Frames(60);
  EXPECT_GT(r->transP.x, x0);
  EXPECT_FLOAT_EQ(r->transV.x, 0);

  // The d-pad runs left.
  Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, true);
  Frames(20);
  EXPECT_LT(r->transV.x, 0);
  Button(SDL_CONTROLLER_BUTTON_DPAD_LEFT, false);
  Frames(60);

  // A jumps: the runner leaves the ground, and A is also Return (confirm) for the menus.
  const float ground = r->transP.y;
  Button(SDL_CONTROLLER_BUTTON_A, true);
  Frames(1);
  EXPECT_TRUE(Input::GetKey(Key::PadA));
  EXPECT_TRUE(Input::GetKey(Key::Return));
  Frames(10);
  EXPECT_GT(r->transP.y, ground + 8);
  Button(SDL_CONTROLLER_BUTTON_A, false);
  Frames(90);
  EXPECT_FLOAT_EQ(r->transP.y, ground);

  // B (or X) is the attack pad the runner reads; start is Back.
  Button(SDL_CONTROLLER_BUTTON_X, true);
  Button(SDL_CONTROLLER_BUTTON_START, true);
  Frames(1);
  EXPECT_TRUE(RunnerFrame::ReadHeld(*r).attack);
  EXPECT_TRUE(Input::GetKey(Key::Escape));
  EXPECT_FALSE(RunnerFrame::ReadHeld(*r).jump);

  // Unplugged with buttons held: nothing stays held.
  Axis(SDL_CONTROLLER_AXIS_LEFTX, 30000);
  Frames(1);
  Unplug();
  Frames(1);
  EXPECT_EQ(platform.controllerCount(), 0);
  EXPECT_FALSE(Input::GetKey(Key::Right));
  EXPECT_FALSE(Input::GetKey(Key::Escape));
  EXPECT_FALSE(RunnerFrame::ReadHeld(*r).attack);
}

// A menu of two buttons, one over the other.
class TwoButtons : public engine::Component {
 public:
  MenuButtons buttons;
  std::string pressed;
  void Awake() override {
    UITouch::Create();
    for (auto [name, y] : {std::pair{"Button Race", 20.0f}, std::pair{"Button Battle", -20.0f}})
      buttons.Make(name, gameObject(), {0, y}, {80, 20}, "", {0.2f, 0.4f, 0.8f, 1}, [this, name = std::string(name)] { pressed = name; });
  }
  void Update() override { buttons.Update(); }
  void OnDestroy() override { buttons.Clear(); }
};

TEST_F(SdlGamepadTest, TheDpadMovesAMenusFocusAndAPressesIt) {
  auto* menu = engine::World::Create("Menu")->AddComponent<TwoButtons>();
  Plug();
  Frames(2);
  auto tap = [this](SDL_GameControllerButton b) {
    Button(b, true);
    Frames(1);
    Button(b, false);
    Frames(1);
  };
  auto focused = [menu] {
    MenuButtons::Button* b = menu->buttons.focused();
    return b ? b->name : std::string("(none)");
  };
  EXPECT_EQ(focused(), "(none)");
  tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);  // the first arrow shows the focus on the first button
  EXPECT_EQ(focused(), "Button Race");
  tap(SDL_CONTROLLER_BUTTON_DPAD_DOWN);
  EXPECT_EQ(focused(), "Button Battle");
  // The stick does it too, pushed up past half its travel.
  Axis(SDL_CONTROLLER_AXIS_LEFTY, -30000);
  Frames(1);
  Axis(SDL_CONTROLLER_AXIS_LEFTY, 0);
  Frames(1);
  EXPECT_EQ(focused(), "Button Race");
  EXPECT_EQ(menu->pressed, "");
  tap(SDL_CONTROLLER_BUTTON_A);
  EXPECT_EQ(menu->pressed, "Button Race");
}

}  // namespace
