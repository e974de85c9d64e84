// The Render phase, screenshots and links: the platform-neutral side of drawing.
#include <algorithm>
#include <vector>

#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Renderer.h"
#include "platform/Screen.h"
#include "platform/Url.h"
#include "platform/engine/World.h"

namespace render {
namespace {
Renderer* gRenderer = nullptr;
// Id of the installed frame hook; 0 means none yet.
int gHook = 0;
std::vector<std::filesystem::path> gPendingShots;
}  // namespace

void Attach(Renderer* renderer) {
  gRenderer = renderer;
  // The earlier hook goes first, or a second Attach would draw each frame twice.
  if (gHook) engine::World::RemoveHook(gHook);
  gHook = engine::World::AddHook(engine::FramePhase::Render, [] { DrawFrame(); });
}

Renderer* Current() { return gRenderer; }

void DrawFrame() {
  // Without a renderer the queued screenshots stay queued until one is attached.
  if (!gRenderer) return;
  gRenderer->Draw(engine::CollectDrawList());
  // The list is taken out before saving, so a request added during the loop waits for the next
  // frame and cannot disturb the iteration. Saving comes after Draw so that the pixels show this
  // frame.
  auto shots = std::move(gPendingShots);
  gPendingShots.clear();
  for (auto& path : shots) {
    std::string error;
    if (!Screen::SaveScreenshotNow(path, &error)) Log::Error("screenshot " + path.string() + ": " + error);
  }
}

}  // namespace render

namespace Screen {

int width() { return Input::screenWidth(); }
int height() { return Input::screenHeight(); }

// Only queues the path; the file is written at the end of the next DrawFrame that has a renderer.
void CaptureScreenshot(const std::filesystem::path& path) { render::gPendingShots.push_back(path); }

// Reads back whatever the renderer last drew, without drawing anew; an empty image means there is
// nothing to save.
bool SaveScreenshotNow(const std::filesystem::path& path, std::string* error) {
  if (!render::gRenderer) {
    if (error) *error = "no renderer";
    return false;
  }
  engine::Image img = render::gRenderer->ReadPixels();
  if (img.empty()) {
    if (error) *error = "nothing drawn yet";
    return false;
  }
  return engine::SavePng(path, img, error);
}

}  // namespace Screen

namespace Url {
namespace {
std::function<bool(std::string_view)> gOpener;
std::vector<std::string> gOpened;
}  // namespace

bool IsOpenable(std::string_view url) {
  for (unsigned char c : url)
    if (c < 0x20 || c == 0x7f) return false;
  for (std::string_view scheme : {"http://", "https://", "mailto:"}) {
    if (url.size() > scheme.size() && url.substr(0, scheme.size()) == scheme) return true;
  }
  return false;
}

bool Open(std::string_view url) {
  if (!IsOpenable(url)) {
    Log::Error("refusing to open link \"" + std::string(url) + "\"");
    return false;
  }
  // Recorded before the opener runs, so the list also holds links the opener failed to open. With
  // no opener the call still counts as a success.
  gOpened.emplace_back(url);
  return gOpener ? gOpener(url) : true;
}

void SetOpener(std::function<bool(std::string_view)> opener) { gOpener = std::move(opener); }
const std::vector<std::string>& Opened() { return gOpened; }
void ClearOpened() { gOpened.clear(); }

}  // namespace Url
