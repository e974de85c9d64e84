// kestrova: the game.
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "frame/SceneComponents.h"
#include "platform/Log.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"

namespace {

struct Options {
  std::string scene = "TestScene";
  long frames = -1;  // run until quit
  bool headless = false;
};

int Usage(const char* why) {
  if (why) std::fprintf(stderr, "kestrova: %s\n", why);
  std::fprintf(stderr,
               "usage: kestrova [--scene NAME] [--frames N] [--headless]\n"
               "  --scene NAME   start in that scene\n"
               "  --frames N     quit after N frames\n"
               "  --headless     no window or audio device\n");
  return 2;
}

void RegisterEverything() { RegisterFrameScenes(); }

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
    } else if (a == "--headless") {
      opt.headless = true;
    } else if (a == "-h" || a == "--help") {
      Usage(nullptr);
      return 0;
    } else {
      return Usage(("unknown option " + a).c_str());
    }
  }
  RegisterEverything();
  if (!engine::World::HasScene(opt.scene)) return Usage(("no scene " + opt.scene).c_str());
  long frames = opt.frames < 0 ? 0x7fffffff : opt.frames;
  headless::RunScene(opt.scene, int(frames));
  return 0;
}
