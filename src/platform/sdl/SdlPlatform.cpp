/*
 * Runs the game in an SDL2 window: it opens the system's services, turns their events into the
 * game's input and paces the frames. Open brings up video, fonts, controllers and audio, and
 * installs hooks for links, the clipboard and text entry; Close takes them down again, also after
 * a failed Open. In each frame Poll empties SDL's event queue into the finger tracker and key
 * table of Impl, Frame merges these with controllers and scripted input and hands the result to
 * Input, and then the stepper or the world runs. Audio is apart from this path: SDL calls the
 * mixer on its own thread.
 */
#include "platform/sdl/SdlPlatform.h"

#include <SDL.h>
#include <SDL_ttf.h>

#include <array>
#include <cstdlib>
#include <map>
#include <vector>

#include "platform/Audio.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Share.h"
#include "platform/TextInput.h"
#include "platform/Url.h"
#include "platform/engine/TouchTracker.h"
#include "platform/engine/World.h"
#include "platform/sdl/SdlRenderer.h"

namespace sdl {
namespace {

// A pixel font drawn from a 16 × 16 bitmap design, with Latin and Japanese: text sits with the pixel art.
constexpr const char* kDefaultFont = "/usr/share/fonts/truetype/dotgothic16/DotGothic16-Regular.ttf";
constexpr int kDefaultFontGrid = 16;
constexpr int kMouseFinger = 0;  // the mouse is finger 0; real fingers count from 1

// The audio device: SDL's thread pulls the mixer; the main thread locks the device around every change.
class DeviceBackend : public audio::Backend {
 public:
  SDL_AudioDeviceID device = 0;
  // Open sets this again once the device is open, so real time counts from there and not from the
  // building of the Platform.
  Uint64 start = SDL_GetPerformanceCounter();
  std::function<double()> clock;  // empty: the performance counter since start
  // Scratch for the mono mix, touched by the callback alone. It grows to the largest request and
  // is then reused, so later callbacks need no allocation.
  std::vector<float> mono;
  void Lock() override { SDL_LockAudioDevice(device); }
  void Unlock() override { SDL_UnlockAudioDevice(device); }
  double RealTime() override {
    if (clock) return clock();
    return double(SDL_GetPerformanceCounter() - start) / double(SDL_GetPerformanceFrequency());
  }
  // SDL calls this with the device lock held, so the mixer's state cannot change under a Mix while
  // the main thread keeps to Lock and Unlock. The mixer makes one channel, and each sample is
  // written to both left and right.
  static void Callback(void* self, Uint8* stream, int len) {
    auto* b = static_cast<DeviceBackend*>(self);
    // A frame is two floats, 8 bytes: a request of 8192 bytes is 1024 frames.
    int frames = len / int(sizeof(float) * 2);
    if (int(b->mono.size()) < frames) b->mono.resize(size_t(frames));
    audio::Mix(b->mono.data(), frames);
    float* out = reinterpret_cast<float*>(stream);
    for (int i = 0; i < frames; ++i) out[2 * i] = out[2 * i + 1] = b->mono[size_t(i)];
  }
};

// Returns false and leaves *key unset for a key the game does not use, so the caller must test the
// result before it reads the key.
bool KeyOf(SDL_Keycode code, Input::Key* key) {
  switch (code) {
    case SDLK_LEFT: *key = Input::Key::Left; return true;
    case SDLK_RIGHT: *key = Input::Key::Right; return true;
    case SDLK_UP: *key = Input::Key::Up; return true;
    case SDLK_DOWN: *key = Input::Key::Down; return true;
    case SDLK_RSHIFT: *key = Input::Key::RightShift; return true;
    case SDLK_SPACE: *key = Input::Key::Space; return true;
    case SDLK_RETURN: *key = Input::Key::Return; return true;
    case SDLK_ESCAPE:
    case SDLK_AC_BACK: *key = Input::Key::Escape; return true;  // the device's Back key
    default: return false;
  }
}

}  // namespace

// All the state of an open window. Platform makes it in its constructor, so the methods may use it
// before Open and after Close; null handles and false flags then mark what is not running.
struct Platform::Impl {
  SDL_Window* window = nullptr;
  SDL_Renderer* renderer = nullptr;
  std::unique_ptr<SdlRenderer> drawer;
  DeviceBackend audioBackend;
  bool sdlStarted = false, ttfStarted = false;
  engine::TouchTracker fingers;
  // SDL's touch device and finger ids, mapped to the small numbers the tracker knows. An entry
  // lasts from finger down to finger up, or until the window loses focus.
  std::map<std::pair<SDL_TouchID, SDL_FingerID>, int> fingerIds;
  // Counts up and is not reset when fingerIds is cleared, so a new press does not take the number
  // of an earlier one.
  int nextFinger = 1;
  // Keys held on the real keyboard, as the events left them. Scripted keys have their own table,
  // so a real key going up or a loss of focus does not release them.
  std::array<bool, size_t(Input::Key::Count)> keys{};
  std::array<bool, size_t(Input::Key::Count)> scripted{};
  // Game controllers by joystick instance id, opened as they are plugged in.
  std::map<SDL_JoystickID, SDL_GameController*> controllers;
  bool controllersStarted = false;
  std::function<void()> stepper;
  double next = -1;  // when the next frame is due (performance-counter seconds)
  bool mouseDown = false;
  int width = 0, height = 0;

  // Asks for the renderer's output in pixels, which on a high-DPI window is larger than the window
  // size in points. The coordinate conversions below read this width and height, so it must run
  // after every change of size.
  void UpdateSize() {
    SDL_GetRendererOutputSize(renderer, &width, &height);
    Input::SetScreenSize(width, height);
  }
  // Window pixels with y up, from SDL's y-down pixels.
  engine::Vector2 FromWindow(float x, float y) const { return {x, float(height) - y}; }
  // SDL gives finger positions as fractions of the window.
  engine::Vector2 FromFinger(float fx, float fy) const { return {fx * float(width), (1 - fy) * float(height)}; }
  // Only a finger down passes make. A move or lift of a finger that is not in the map gives -1 and
  // is dropped, as happens when focus was lost with the finger still on the glass.
  int FingerId(SDL_TouchID t, SDL_FingerID f, bool make) {
    auto key = std::pair{t, f};
    auto it = fingerIds.find(key);
    if (it != fingerIds.end()) return it->second;
    if (!make) return -1;
    return fingerIds[key] = nextFinger++;
  }
  // Window pixels per reported mouse unit (high-DPI windows report points, not pixels).
  float MouseScale() const {
    int ww = 0, wh = 0;
    SDL_GetWindowSize(window, &ww, &wh);
    return ww > 0 ? float(width) / float(ww) : 1.0f;
  }

  // Takes a device index, which is what SDL's added event and the loop in Open supply. Joysticks
  // that SDL has no controller mapping for are passed over.
  void OpenController(int deviceIndex) {
    if (!SDL_IsGameController(deviceIndex)) return;
    SDL_GameController* c = SDL_GameControllerOpen(deviceIndex);
    if (!c) {
      Log::Warning(std::string("cannot open a game controller: ") + SDL_GetError());
      return;
    }
    // Device indices shift as controllers come and go, while the instance id stays with a
    // controller until it is unplugged. The removed event carries the instance id, so the map is
    // keyed by it.
    const SDL_JoystickID id = SDL_JoystickInstanceID(SDL_GameControllerGetJoystick(c));
    if (controllers.count(id)) {
      SDL_GameControllerClose(c);  // one handle per controller: the added event of one opened at start
      return;
    }
    controllers[id] = c;
    const char* name = SDL_GameControllerName(c);
    Log::Write(std::string("game controller plugged in: ") + (name ? name : "(no name)"));
  }
  void CloseController(SDL_JoystickID id) {
    auto it = controllers.find(id);
    if (it == controllers.end()) return;
    SDL_GameControllerClose(it->second);
    controllers.erase(it);
    Log::Write("game controller unplugged");
  }
  // The controllers' buttons and sticks as the keys they stand for: the d-pad and the left stick are the
  // arrows, A jumps (and confirms), B or X attacks, start or back is Back.
  std::array<bool, size_t(Input::Key::Count)> ControllerKeys() const {
    std::array<bool, size_t(Input::Key::Count)> k{};
    constexpr Sint16 kDeadZone = 16000;  // of 32767: half a push
    // Or-ing keeps a key down when any source holds it, so a second, idle controller does not
    // release what the first one presses.
    auto set = [&k](Input::Key key, bool on) { k[size_t(key)] = k[size_t(key)] || on; };
    for (const auto& [id, c] : controllers) {
      auto button = [c = c](SDL_GameControllerButton b) { return SDL_GameControllerGetButton(c, b) != 0; };
      // SDL's stick y is negative upwards. Pushed to x = 30000, y = -20000, the stick is past the
      // dead zone on both axes, but 20000 is less than 30000, so it gives Right without Up.
      const Sint16 x = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTX);
      const Sint16 y = SDL_GameControllerGetAxis(c, SDL_CONTROLLER_AXIS_LEFTY);
      set(Input::Key::Left, button(SDL_CONTROLLER_BUTTON_DPAD_LEFT) || x < -kDeadZone);
      set(Input::Key::Right, button(SDL_CONTROLLER_BUTTON_DPAD_RIGHT) || x > kDeadZone);
      // The stick is up or down only when it leans more that way than aside: up is also the jump key, and a
      // runner pushed hard to the upper right must not hop.
      const bool upright = std::abs(int(y)) > std::abs(int(x));
      set(Input::Key::Up, button(SDL_CONTROLLER_BUTTON_DPAD_UP) || (upright && y < -kDeadZone));
      set(Input::Key::Down, button(SDL_CONTROLLER_BUTTON_DPAD_DOWN) || (upright && y > kDeadZone));
      set(Input::Key::PadA, button(SDL_CONTROLLER_BUTTON_A));
      set(Input::Key::Return, button(SDL_CONTROLLER_BUTTON_A));
      set(Input::Key::PadB, button(SDL_CONTROLLER_BUTTON_B) || button(SDL_CONTROLLER_BUTTON_X));
      set(Input::Key::Escape, button(SDL_CONTROLLER_BUTTON_START) || button(SDL_CONTROLLER_BUTTON_BACK));
    }
    return k;
  }

  // Empties the whole queue, so a frame sees everything that came in since the last one. Text goes
  // straight to TextInput; fingers and keys are gathered in Impl for Frame to pass on.
  void Poll() {
    SDL_Event e;
    while (SDL_PollEvent(&e)) {
      switch (e.type) {
        case SDL_QUIT: engine::World::Quit(); break;
        case SDL_CONTROLLERDEVICEADDED: OpenController(e.cdevice.which); break;
        case SDL_CONTROLLERDEVICEREMOVED: CloseController(SDL_JoystickID(e.cdevice.which)); break;
        case SDL_WINDOWEVENT:
          if (e.window.event == SDL_WINDOWEVENT_SIZE_CHANGED) UpdateSize();
          if (e.window.event == SDL_WINDOWEVENT_FOCUS_LOST) {
            // Nothing stays held while the window is away.
            fingers.CancelAll();
            fingerIds.clear();
            // With this cleared, a button release that arrives after the focus is back is ignored:
            // its press has been cancelled already.
            mouseDown = false;
            keys = {};
          }
          break;
        case SDL_TEXTINPUT: TextInput::AddText(e.text.text); break;
        case SDL_TEXTEDITING: TextInput::SetComposition(e.edit.text); break;
        case SDL_KEYDOWN:
        case SDL_KEYUP: {
          // Held backspace repeats while a text field takes text.
          if (e.type == SDL_KEYDOWN && e.key.keysym.sym == SDLK_BACKSPACE && TextInput::active()) TextInput::AddBackspace();
          Input::Key k;
          // Repeats are skipped, so a key still held when focus returns is not pressed again by
          // its own repeats; it takes a new press.
          if (!e.key.repeat && KeyOf(e.key.keysym.sym, &k)) keys[size_t(k)] = e.type == SDL_KEYDOWN;
          break;
        }
        case SDL_FINGERDOWN: fingers.Down(FingerId(e.tfinger.touchId, e.tfinger.fingerId, true), FromFinger(e.tfinger.x, e.tfinger.y)); break;
        case SDL_FINGERMOTION: {
          int id = FingerId(e.tfinger.touchId, e.tfinger.fingerId, false);
          if (id >= 0) fingers.Move(id, FromFinger(e.tfinger.x, e.tfinger.y));
          break;
        }
        case SDL_FINGERUP: {
          int id = FingerId(e.tfinger.touchId, e.tfinger.fingerId, false);
          if (id >= 0) fingers.Up(id, FromFinger(e.tfinger.x, e.tfinger.y));
          // SDL may use a finger id again for a later touch. Dropping the pair gives that touch a
          // number of its own.
          fingerIds.erase({e.tfinger.touchId, e.tfinger.fingerId});
          break;
        }
        case SDL_MOUSEBUTTONDOWN:
          // A touch that SDL also reported as a mouse would count twice, once under its own number
          // and once as the mouse finger.
          if (e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
            mouseDown = true;
            float s = MouseScale();
            fingers.Down(kMouseFinger, FromWindow(float(e.button.x) * s, float(e.button.y) * s));
          }
          break;
        case SDL_MOUSEMOTION:
          // The mouse acts as a finger only while its left button is down; plain hovering is no
          // touch.
          if (mouseDown && e.motion.which != SDL_TOUCH_MOUSEID) {
            float s = MouseScale();
            fingers.Move(kMouseFinger, FromWindow(float(e.motion.x) * s, float(e.motion.y) * s));
          }
          break;
        case SDL_MOUSEBUTTONUP:
          if (mouseDown && e.button.which != SDL_TOUCH_MOUSEID && e.button.button == SDL_BUTTON_LEFT) {
            mouseDown = false;
            float s = MouseScale();
            fingers.Up(kMouseFinger, FromWindow(float(e.button.x) * s, float(e.button.y) * s));
          }
          break;
        default: break;
      }
    }
  }
};

Platform::Platform() : impl_(std::make_unique<Impl>()) {}
Platform::~Platform() { Close(); }

bool Platform::isOpen() const { return impl_->window != nullptr; }

bool Platform::Open(const Options& options, std::string* error) {
  // The message is built before Close runs, since the SDL calls in there could replace the error
  // text. SDL_ttf reports through the same SDL_GetError.
  auto fail = [&](std::string why) {
    if (error) *error = why + ": " + SDL_GetError();
    Close();
    return false;
  };
  Impl& m = *impl_;
  // Fingers and the mouse are told apart here: no synthetic events either way.
  SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
  SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
  SDL_SetHint(SDL_HINT_RENDER_SCALE_QUALITY, "nearest");
  // Controllers and audio are left out here and started on their own further down, because the
  // game can run without them, while a failure of video ends Open.
  if (SDL_Init(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return fail("cannot start SDL video");
  // Set as soon as each library is up, so that Close after a later failure shuts down just what
  // was started.
  m.sdlStarted = true;
  if (TTF_Init() != 0) return fail("cannot start SDL_ttf");
  m.ttfStarted = true;
  Uint32 flags = SDL_WINDOW_RESIZABLE | SDL_WINDOW_ALLOW_HIGHDPI;
  if (options.fullscreen) flags |= SDL_WINDOW_FULLSCREEN_DESKTOP;
  if (options.hidden) flags |= SDL_WINDOW_HIDDEN;
  m.window = SDL_CreateWindow(options.title.c_str(), SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, options.width,
                              options.height, flags);
  if (!m.window) return fail("cannot open the window");
  m.renderer = SDL_CreateRenderer(m.window, -1, SDL_RENDERER_TARGETTEXTURE);
  if (!m.renderer) return fail("cannot make a renderer");
  SDL_SetRenderDrawBlendMode(m.renderer, SDL_BLENDMODE_BLEND);
  std::string font = options.fontPath;
  // The path in the options comes first, then the environment variable, then the default. A
  // variable that is set but empty counts as not set.
  if (font.empty()) {
    const char* env = std::getenv("KESTROVA_FONT");
    font = env && *env ? env : kDefaultFont;
  }
  // The grid goes with the path: the default font gets 16 however it was chosen, and another font
  // gets 1, which leaves its sizes unrounded.
  m.drawer = std::make_unique<SdlRenderer>(m.renderer, font, font == kDefaultFont ? kDefaultFontGrid : 1);
  m.UpdateSize();
  // Phones have an on-screen keyboard and no real one; a desktop has keys to show the player.
  Input::SetHasKeyboard(!SDL_HasScreenKeyboardSupport());
  // Controllers are welcome, not needed: the game plays without the subsystem.
  if (SDL_InitSubSystem(SDL_INIT_GAMECONTROLLER) != 0) {
    Log::Warning(std::string("no game controllers: ") + SDL_GetError());
  } else {
    m.controllersStarted = true;
    for (int i = 0; i < SDL_NumJoysticks(); ++i) m.OpenController(i);
  }
  Reattach();
  Url::SetOpener([](std::string_view url) {
    // SDL wants text that ends in a zero byte, which a string_view does not promise, hence the
    // copy. The clipboard writer does the same.
    std::string u(url);
    if (SDL_OpenURL(u.c_str()) != 0) {
      Log::Error("cannot open " + u + ": " + SDL_GetError());
      return false;
    }
    return true;
  });

  Share::SetClipboardWriter([](std::string_view text) {
    std::string t(text);
    if (SDL_SetClipboardText(t.c_str()) != 0) {
      Log::Error(std::string("cannot set the clipboard: ") + SDL_GetError());
      return false;
    }
    return true;
  });
  // Text input (and an input method's window) only while a text field has focus.
  SDL_StopTextInput();
  TextInput::SetStarter([](bool on, engine::Rect area) {
    if (!on) {
      SDL_StopTextInput();
      return;
    }
    // Tells the input method where the field is, so its candidate window can open beside the text.
    // SDL wants this before text input starts.
    SDL_Rect r{int(area.x), int(area.y), int(area.width), int(area.height)};
    SDL_SetTextInputRect(&r);
    SDL_StartTextInput();
  });

  // Without a backend the silent clock keeps the music time. This stays so when audio is not
  // wanted, or when the subsystem or device fails to open.
  audio::SetBackend(nullptr);
  if (options.audio) {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) {
      Log::Warning(std::string("no audio: ") + SDL_GetError());
    } else {
      SDL_AudioSpec want{}, have{};
      want.freq = audio::kSampleRate;
      want.format = AUDIO_F32SYS;
      want.channels = 2;
      want.samples = 1024;
      want.callback = &DeviceBackend::Callback;
      want.userdata = &m.audioBackend;
      // The final 0 allows no change of format: SDL converts if the hardware differs, so the
      // callback can count on float stereo.
      m.audioBackend.device = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
      if (m.audioBackend.device == 0) {
        Log::Warning(std::string("no audio device: ") + SDL_GetError());
      } else {
        // SDL opens a device paused. The clock and the backend are set first and the device is
        // started last, so the first callback finds everything in place.
        m.audioBackend.start = SDL_GetPerformanceCounter();
        m.audioBackend.clock = options.audioClock;
        audio::SetBackend(&m.audioBackend);
        SDL_PauseAudioDevice(m.audioBackend.device, 0);
      }
    }
  }
  return true;
}

void Platform::ScriptFinger(bool down, float x, float y) {
  constexpr int kScriptFinger = 1000;  // apart from the mouse (0) and real fingers (from 1)
  if (down)
    impl_->fingers.Down(kScriptFinger, {x, y});
  else
    impl_->fingers.Up(kScriptFinger, {x, y});
}

// A number outside the key table is ignored. The state is held until it is scripted again.
void Platform::ScriptKey(int key, bool down) {
  if (key >= 0 && key < int(Input::Key::Count)) impl_->scripted[size_t(key)] = down;
}

int Platform::controllerCount() const { return int(impl_->controllers.size()); }

void Platform::SetStepper(std::function<void()> step) { impl_->stepper = std::move(step); }

// Does nothing when no renderer has been made, so it may be called with the window closed.
void Platform::Reattach() {
  if (impl_->drawer) render::Attach(impl_->drawer.get());
}

// May run more than once, or after an Open that stopped halfway: each step tests its handle or
// flag, or does no harm when repeated. Things go down in the reverse order of their dependence.
void Platform::Close() {
  Impl& m = *impl_;
  if (m.audioBackend.device) {
    // The mixer must let go of the backend before the device closes, or it could lock a device
    // that is gone.
    audio::SetBackend(nullptr);
    SDL_CloseAudioDevice(m.audioBackend.device);
    m.audioBackend.device = 0;
  }
  // Detaches just this platform's own drawer; a renderer that something else attached stays.
  if (render::Current() == m.drawer.get()) render::Attach(nullptr);
  Url::SetOpener(nullptr);
  Share::SetClipboardWriter(nullptr);
  TextInput::SetStarter(nullptr);
  // The drawer holds textures and fonts, so it goes while the SDL renderer and SDL_ttf still
  // exist.
  m.drawer.reset();
  for (auto& [id, c] : m.controllers) SDL_GameControllerClose(c);
  m.controllers.clear();
  if (m.controllersStarted) SDL_QuitSubSystem(SDL_INIT_GAMECONTROLLER);
  m.controllersStarted = false;
  if (m.renderer) SDL_DestroyRenderer(m.renderer);
  if (m.window) SDL_DestroyWindow(m.window);
  m.renderer = nullptr;
  m.window = nullptr;
  if (m.ttfStarted) TTF_Quit();
  if (m.sdlStarted) SDL_Quit();
  m.ttfStarted = m.sdlStarted = false;
}

// Input is complete before the step, so the world sees this frame's events. With no window the
// input part is skipped, but the world still steps.
void Platform::Frame() {
  Impl& m = *impl_;
  Input::BeginFrame();
  if (m.window) {
    m.Poll();
    Input::SetTouches(m.fingers.Frame());
    // Read after Poll, because SDL refreshes the controllers' state while it gathers events.
    const auto pad = m.ControllerKeys();
    // A key is down while any of the three sources holds it: letting go of the left arrow changes
    // nothing while the d-pad is still pushed left.
    for (size_t k = 0; k < m.keys.size(); ++k) Input::SetKey(Input::Key(k), m.keys[k] || pad[k] || m.scripted[k]);
  }
  if (m.stepper)
    m.stepper();
  else
    engine::World::Step();
  audio::AdvanceSilentFrame();  // only moves the clock when there is no device
}

std::u32string Platform::MissingGlyphs(std::string_view utf8) {
  // With no drawer nothing can be checked. One replacement character keeps the answer from being
  // empty, which would mean that no glyph is missing.
  if (!impl_->drawer) return std::u32string(1, U'\uFFFD');
  return impl_->drawer->MissingGlyphs(utf8);
}

bool Platform::hasAudioDevice() const { return impl_->audioBackend.device != 0; }

// Waits for a due time that moves on by exactly 1/60 s, not for a fixed pause, so rounding in the
// delay does not add up. A frame due at 10.000 s that ends at 10.005 s leaves 11.67 ms to the
// next, and SDL_Delay gets 11.
void Platform::RunOne() {
  Impl& m = *impl_;
  const double freq = double(SDL_GetPerformanceFrequency());
  const double frame = 1.0 / 60.0;
  if (m.next < 0) m.next = double(SDL_GetPerformanceCounter()) / freq;
  Frame();
  m.next += frame;
  double now = double(SDL_GetPerformanceCounter()) / freq;
  if (m.next - now > 0.001) {
    SDL_Delay(Uint32((m.next - now) * 1000.0));
  } else if (now - m.next > 0.25) {
    m.next = now;  // far behind (a debugger, a slow machine): do not race to catch up
  }
}

long Platform::Run(long frames) {
  // Starts the schedule afresh, so time spent between two calls of Run does not count as lag.
  impl_->next = -1;
  long ran = 0;
  // The quit request is tested before each frame, so the frame in which it came in is finished and
  // counted.
  while ((frames < 0 || ran < frames) && !engine::World::QuitRequested()) {
    RunOne();
    ++ran;
  }
  return ran;
}

void Platform::ShowMessage(const std::string& title, const std::string& text) {
  SDL_ShowSimpleMessageBox(SDL_MESSAGEBOX_INFORMATION, title.c_str(), text.c_str(),
                           impl_ ? impl_->window : nullptr);
}

}  // namespace sdl
