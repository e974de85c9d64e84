// kestrova: the game. Chooses the platform (an SDL window, or headless), registers every template and
// scene, and runs the frame loop.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <string>

#include "frame/FrameTemplates.h"
#include "frame/SceneComponents.h"
#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/Screen.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "platform/sdl/SdlPlatform.h"

namespace {

struct Options {
  std::string scene = "PadScene";
  long frames = -1;  // run until quit
  std::string screenshot;
  bool headless = false;
  bool fullscreen = false;
};

int Usage(const char* why) {
  if (why) std::fprintf(stderr, "kestrova: %s\n", why);
  std::fprintf(stderr,
               "usage: kestrova [--scene NAME] [--frames N] [--screenshot FILE] [--headless] [--fullscreen]\n"
               "  --scene NAME       start in that scene\n"
               "  --frames N         quit after N frames\n"
               "  --screenshot FILE  write the last frame as PNG before quitting\n"
               "  --headless         no window or audio device\n"
               "  --fullscreen       fill the screen\n");
  return 2;
}

void RegisterEverything() {
  RegisterFrameScenes();
  RegisterFrameTemplates();
  RegisterPadScene();
}

void LoadArt() {
  std::filesystem::path sprites = Files::AssetPath() / "sprites";
  std::error_code ec;
  if (std::filesystem::is_directory(sprites, ec)) engine::Atlas::LoadFolder(sprites);
}

bool WriteShot(const std::string& path) {
  std::string error;
  if (Screen::SaveScreenshotNow(path, &error)) return true;
  Log::Error("cannot write screenshot " + path + ": " + error);
  return false;
}

}  // namespace

int main(int argc, char** argv) {
  Options opt;
  for (int i = 1; i < argc; ++i) {
    std::string a = argv[i];
    auto value = [&]() -> const char* { return i + 1 < argc ? argv[++i] : nullptr; };
    if (a == "--scene") {
      const char* v = value();
      if (!v) return Usage("--scene needs a name");
      opt.scene = v;
    } else if (a == "--frames") {
      const char* v = value();
      char* end = nullptr;
      if (!v || (opt.frames = std::strtol(v, &end, 10), *end) || opt.frames < 0) return Usage("--frames needs a number");
    } else if (a == "--screenshot") {
      const char* v = value();
      if (!v || !*v) return Usage("--screenshot needs a file name");
      opt.screenshot = v;
    } else if (a == "--headless") {
      opt.headless = true;
    } else if (a == "--fullscreen") {
      opt.fullscreen = true;
    } else if (a == "-h" || a == "--help") {
      Usage(nullptr);
      return 0;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  RegisterEverything();
  if (!engine::World::HasScene(opt.scene)) return Usage(("no scene " + opt.scene).c_str());
  LoadArt();

  if (opt.headless) {
    headless::Attach();
    engine::World::LoadSceneNow(opt.scene);
    long frames = opt.frames < 0 ? 0x7fffffff : opt.frames;
    headless::RunFrames(int(frames));
    if (!opt.screenshot.empty() && !WriteShot(opt.screenshot)) return 1;
    return 0;
  }

  sdl::Platform platform;
  sdl::Options so;
  so.fullscreen = opt.fullscreen;
  std::string error;
  if (!platform.Open(so, &error)) {
    std::fprintf(stderr, "kestrova: %s (try --headless)\n", error.c_str());
    return 1;
  }
  engine::World::LoadSceneNow(opt.scene);
  platform.Run(opt.frames);
  int rc = 0;
  if (!opt.screenshot.empty() && !WriteShot(opt.screenshot)) rc = 1;
  platform.Close();
  return rc;
}
