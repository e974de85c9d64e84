#pragma once
// The desktop platform on SDL2: a resizable window showing the logical screen fitted with bars, fingers,
// mouse (as one finger) and keys, and the audio device that pulls the mixer. No SDL type leaks out.
#include <memory>
#include <functional>
#include <string>
#include <string_view>

namespace sdl {

struct Options {
  int width = 1280, height = 800;  // window size in pixels
  bool fullscreen = false;
  bool audio = true;     // open an audio device (the silent clock is used when it cannot be opened)
  // The clock the music clock runs on with a device, in seconds; empty: the system's monotonic clock from
  // the moment the device opens. Tests give one they control.
  std::function<double()> audioClock;
  bool hidden = false;   // no visible window (tests)
  std::string title = "Kestrova";
  std::string fontPath;  // empty: $KESTROVA_FONT, else the Debian VL Gothic font
};

class Platform {
 public:
  Platform();
  ~Platform();
  Platform(const Platform&) = delete;
  Platform& operator=(const Platform&) = delete;

  // Opens the window, renderer and audio; attaches the renderer to the World's Render phase and sets the
  // link opener. False with the reason when SDL or the window cannot start.
  bool Open(const Options& options, std::string* error = nullptr);
  void Close();
  bool isOpen() const;

  // One frame: events into Input, the world's frame (which draws), silent-clock audio if no device.
  void Frame();
  // Frames at 60 per second until the game quits or `frames` have run (negative: no limit); returns how
  // many ran.
  long Run(long frames);
  // One frame of Run: the frame, then the wait for the next 1/60 s.
  void RunOne();
  // What a frame runs after the input (empty: World::Step). A replay's controls run the world 0, 1 or more
  // times a frame.
  void SetStepper(std::function<void()> step);

  // A key of a script, held from down to up (as a real key, taken with the next frame's events).
  void ScriptKey(int key, bool down);
  // The game controllers plugged in now (they come and go while the game runs).
  int controllerCount() const;

  // A finger of a script (a walk through the screens): down or up at a window pixel (y up), taken with the
  // next frame's events.
  void ScriptFinger(bool down, float x, float y);

  // Attaches the renderer again (after World::Reset, which forgets hooks).
  void Reattach();

  // The characters of a UTF-8 text that the label font has no glyph for (empty when all are there, or
  // every character when the font cannot be opened). Texts tables are checked with it.
  std::u32string MissingGlyphs(std::string_view utf8);
  // Whether an audio device is pulling the mix (false: the silent clock runs instead).
  bool hasAudioDevice() const;
  // A message the player must read before the game can go on, in a box of the system's (over the window
  // when there is one); returns at once where the system has no such box.
  void ShowMessage(const std::string& title, const std::string& text);

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace sdl
