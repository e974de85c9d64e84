#pragma once
// Runs the world with no window or device: each frame a script may set keys and fingers first. Drawing goes
// to a renderer that records the frame's draw list (and paints it in software for screenshots); sound goes
// to the silent mixer, whose clock advances 1/60 s per frame and which logs what played.
#include <functional>
#include <string_view>

#include "platform/Renderer.h"
#include "platform/engine/TouchTracker.h"

namespace headless {

// Called before each frame with the frame's number (0 for the first frame run by this call).
using Script = std::function<void(int frame)>;

// Runs up to `frames` frames (stopping early when the game quits); returns how many ran.
int RunFrames(int frames, const Script& script = {});
// The same, one frame every 1/60 s of real time (a device in a match, whose clock is the room service's).
int RunFramesRealTime(int frames, const Script& script = {});
// Loads the scene at once, then runs frames.
int RunScene(std::string_view scene, int frames, const Script& script = {});

// Scripted fingers (window pixels, y up): used by RunFrames each frame once anything has touched them.
engine::TouchTracker& Fingers();
// Scripted keys: held from KeyDown to KeyUp.
void KeyDown(Input::Key key);
void KeyUp(Input::Key key);

// Remembers the last frame's draw list; ReadPixels paints it with the software painter.
class RecordingRenderer : public render::Renderer {
 public:
  void Draw(const engine::DrawList& frame) override;
  engine::Image ReadPixels() override;
  const engine::DrawList& last() const { return last_; }
  int framesDrawn() const { return frames_; }

 private:
  engine::DrawList last_;
  int frames_ = 0;
};

// Sets up the headless platform: screen size, the recording renderer (attached to the Render phase) and
// the silent audio clock. Call after World::Reset.
void Attach(int screenWidth = 1280, int screenHeight = 800);
RecordingRenderer& Recorder();
// Forgets scripted fingers and keys, and the recorded frame.
void ResetInput();

// Paints a draw list into an image of the window in software: bars, sprites (rotation, flips, colour,
// alpha, outline) and meshes; text is left out (it needs the font, which only the SDL side has).
engine::Image Paint(const engine::DrawList& frame, int windowWidth, int windowHeight);

}  // namespace headless
