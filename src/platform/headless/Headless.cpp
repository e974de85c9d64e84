#include "platform/headless/Headless.h"

#include "platform/Input.h"
#include "platform/engine/World.h"

namespace headless {

int RunFrames(int frames, const Script& script) {
  int ran = 0;
  for (; ran < frames && !engine::World::QuitRequested(); ++ran) {
    Input::BeginFrame();
    if (script) script(ran);
    engine::World::Step();
  }
  return ran;
}

int RunScene(std::string_view scene, int frames, const Script& script) {
  engine::World::LoadSceneNow(scene);
  return RunFrames(frames, script);
}

}  // namespace headless
