/*
 * Tests that SDL events and SDL's audio device drive the game's platform-independent state. The
 * fixture opens a hidden window and drains its start-up events. Its helpers then queue hand-made
 * key, finger, mouse or quit events, and the platform's next frame turns them into what Input and
 * World report. Input and World are global, so they are reset around each input test. The glyph
 * test questions the label font directly, and the audio test opens its own platform with a clock
 * it controls.
 */
#include <SDL.h>
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "FixtureScene.h"
#include "frame/SoundManager.h"
#include "platform/Audio.h"
#include "platform/Input.h"
#include "platform/engine/World.h"
#include "platform/sdl/SdlPlatform.h"

namespace {

namespace World = engine::World;
using Phase = Input::TouchPhase;

// Events pushed into SDL's queue come out of the platform's frame as Input state.
class SdlInputTest : public ::testing::Test {
 protected:
  sdl::Platform platform;
  void SetUp() override {
    World::ResetAll();
    Input::Reset();
    std::string error;
    // A fatal failure here makes gtest skip the test body, so no test runs against an unopened
    // platform.
    ASSERT_TRUE(platform.Open(fixture::HiddenWindow(), &error)) << error;
    platform.Frame();  // the window's own start-up events
  }
  void TearDown() override {
    platform.Close();
    World::ResetAll();
    Input::Reset();
  }
  static void Key(SDL_Keycode k, bool down) {
    // Zeroing the whole event matters: fields left unset, such as the key's repeat count, read as
    // 0, so this is a first press.
    SDL_Event e{};
    e.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    e.key.keysym.sym = k;
    e.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    SDL_PushEvent(&e);
  }
  static void Finger(Uint32 type, SDL_FingerID id, float x, float y) {
    SDL_Event e{};
    e.type = type;
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = id;
    e.tfinger.x = x;
    e.tfinger.y = y;
    SDL_PushEvent(&e);
  }
  static void Mouse(Uint32 type, int x, int y) {
    SDL_Event e{};
    e.type = type;
    // SDL_Event is a union, so only the member that matches the type may be filled. A which of 0
    // marks a real mouse, not SDL_TOUCH_MOUSEID, the mouse SDL synthesizes from touches.
    if (type == SDL_MOUSEMOTION) {
      e.motion.x = x;
      e.motion.y = y;
      e.motion.which = 0;
    } else {
      e.button.x = x;
      e.button.y = y;
      e.button.button = SDL_BUTTON_LEFT;
      e.button.which = 0;
    }
    SDL_PushEvent(&e);
  }
};

TEST_F(SdlInputTest, PadKeysAndBackReachInput) {
  struct Case {
    SDL_Keycode sdl;
    Input::Key key;
  } cases[] = {{SDLK_LEFT, Input::Key::Left},
               {SDLK_RIGHT, Input::Key::Right},
               {SDLK_UP, Input::Key::Up},
               {SDLK_RSHIFT, Input::Key::RightShift},
               {SDLK_ESCAPE, Input::Key::Escape},
               {SDLK_AC_BACK, Input::Key::Escape}};
  // Each key goes through press, hold and release on separate frames, since the down and up edges
  // last one frame. The release also lets Escape start unpressed when the back key, mapped to the
  // same Input key, follows it.
  for (const Case& c : cases) {
    Key(c.sdl, true);
    platform.Frame();
    EXPECT_TRUE(Input::GetKeyDown(c.key)) << c.sdl;
    platform.Frame();
    EXPECT_TRUE(Input::GetKey(c.key));
    EXPECT_FALSE(Input::GetKeyDown(c.key));
    Key(c.sdl, false);
    platform.Frame();
    EXPECT_TRUE(Input::GetKeyUp(c.key));
    EXPECT_FALSE(Input::GetKey(c.key));
  }
  Key(SDLK_LSHIFT, true);  // not a key the game binds
  platform.Frame();
  EXPECT_FALSE(Input::GetKey(Input::Key::RightShift));
}

// Finger coordinates are fractions of the 1024x768 window and mouse coordinates are pixels, both
// with y down. So y 0.25 becomes 0.75 * 768 = 576, and mouse y 700 becomes 768 - 700 = 68.
TEST_F(SdlInputTest, FingersAndTheMouseBecomeTouchesWithYUp) {
  Finger(SDL_FINGERDOWN, 77, 0.5f, 0.25f);
  platform.Frame();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::touches()[0].phase, Phase::Began);
  EXPECT_FLOAT_EQ(Input::touches()[0].position.x, 512);
  EXPECT_FLOAT_EQ(Input::touches()[0].position.y, 576);  // a quarter down is three quarters up
  // Kept for comparison instead of expecting 77: the id must stay the same during the touch and
  // differ from the mouse's.
  int id = Input::touches()[0].fingerId;
  Finger(SDL_FINGERMOTION, 77, 0.5f, 0.5f);
  Mouse(SDL_MOUSEBUTTONDOWN, 100, 700);
  platform.Frame();
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(Input::touches()[0].fingerId, id);
  EXPECT_EQ(Input::touches()[0].phase, Phase::Moved);
  // From 576 to 384, half the height: moving down the window is negative.
  EXPECT_FLOAT_EQ(Input::touches()[0].deltaPosition.y, -192);
  EXPECT_EQ(Input::touches()[1].phase, Phase::Began);
  EXPECT_FLOAT_EQ(Input::touches()[1].position.x, 100);
  EXPECT_FLOAT_EQ(Input::touches()[1].position.y, 68);
  EXPECT_NE(Input::touches()[1].fingerId, id);
  Finger(SDL_FINGERUP, 77, 0.5f, 0.5f);
  Mouse(SDL_MOUSEMOTION, 110, 700);
  platform.Frame();
  // An ended touch is still listed for the frame that reports it. It leaves on the next one, which
  // moves the mouse's touch to index 0.
  ASSERT_EQ(Input::touchCount(), 2);
  EXPECT_EQ(Input::touches()[0].phase, Phase::Ended);
  EXPECT_EQ(Input::touches()[1].phase, Phase::Moved);
  Mouse(SDL_MOUSEBUTTONUP, 110, 700);
  platform.Frame();
  ASSERT_EQ(Input::touchCount(), 1);
  EXPECT_EQ(Input::touches()[0].phase, Phase::Ended);
  platform.Frame();
  EXPECT_EQ(Input::touchCount(), 0);
}

TEST_F(SdlInputTest, WindowCloseQuits) {
  SDL_Event e{};
  e.type = SDL_QUIT;
  SDL_PushEvent(&e);
  EXPECT_EQ(platform.Run(100), 1);
  EXPECT_TRUE(World::QuitRequested());
}

TEST_F(SdlInputTest, LabelFontHasEveryGlyphOfEnglishAndJapaneseTexts) {
  EXPECT_EQ(platform.MissingGlyphs("GO! 3 2 1 Coin x99 ゲームオーバー 通信エラー 「OK」ランキング"), U"");
  // The four bytes are UTF-8 for U+1F0A1, so the result lists code points, not bytes.
  EXPECT_EQ(platform.MissingGlyphs("\xF0\x9F\x82\xA1"), U"\U0001F0A1");  // a playing card: not in the font
  // E3 announces a three-byte sequence but one continuation byte follows, so the fragment is
  // reported as a single replacement character.
  EXPECT_EQ(platform.MissingGlyphs("\xE3\x81"), U"\uFFFD");             // cut in half
}

// The device's thread pulls the mix by itself; the music clock reads the clock the test hands the platform,
// so what the test checks does not depend on how fast this machine runs.
TEST(SdlAudioTest, TheDeviceThreadPullsMusicAndEffects) {
  World::ResetAll();
  audio::Reset();
  sdl::Platform platform;
  sdl::Options o;
  o.hidden = true;
  double now = 7.25;
  // Captured by reference, so assigning now later moves RealTime without reopening the platform.
  o.audioClock = [&now] { return now; };
  std::string error;
  ASSERT_TRUE(platform.Open(o, &error)) << error;
  if (!platform.hasAudioDevice()) GTEST_SKIP() << "no audio driver here";
  EXPECT_EQ(audio::RealTime(), 7.25);
  // Five seconds outlasts the wait of about 3 s (300 polls of 10 ms) below, so the music cannot
  // run out first.
  auto clip = audio::MakeTone("long", 220, 5.0f);
  audio::Music::Play(std::make_shared<audio::ClipMusic>(clip), false, 1);
  audio::Channel ch;
  ch.SetClip(audio::MakeTone("short", 880, 0.05f));
  ch.Play();
  // The dummy driver pulls at its own pace: wait (boundedly) for 0.2 s of music to have been mixed.
  for (int polls = 0; audio::Music::Position() < 0.2 && polls < 300; ++polls)
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_GE(audio::Music::Position(), 0.2);
  EXPECT_FALSE(ch.isPlaying());  // mixed past its 50 ms
  now = 9.5;
  EXPECT_EQ(audio::RealTime(), 9.5);
  // Closed before the reset because the device's thread reads the mixer state that Reset clears.
  platform.Close();
  audio::Reset();
}

}  // namespace
