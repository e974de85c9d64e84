/*
 * Drives menu scenes headless for tests, with saves and settings kept in a folder of the test's
 * own. Setup points the data folder there before resetting shared state and creating the save;
 * teardown resets much of that state again. In between, tests load a scene, step frames, press
 * buttons with a simulated finger and read back the sounds and save.
 */
#include "MenuFixture.h"

#include <cstdlib>

#include "frame/MenuUi.h"
#include "frame/SoundManager.h"
#include "menus/GotchaLogic.h"
#include "menus/GotchaScene.h"
#include "menus/Menus.h"
#include "persistence/EJSaveData.h"
#include "platform/Audio.h"
#include "platform/Files.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Prefs.h"
#include "platform/Settings.h"
#include "platform/TextInput.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "progression/SaveData.h"
#include "services/HouseAds.h"
#include "support/PlayReset.h"

namespace World = engine::World;

void MenuFixture::SetUp() {
  // Set before anything below reads or writes a save, so that lands in the test's folder.
  setenv("KESTROVA_DATA_DIR", dir.path().c_str(), 1);
  Settings::Reset();
  Settings::Override("share.folder", (dir / "pictures").string());
  EJSaveData::Reset();
  Prefs::Reset();
  ResetPlay();
  audio::Reset();
  TextInput::Reset();
  headless::Attach();
  RegisterMenuScenes();
  RegisterGotchaTemplates();
  HouseAds::Install();
  GotchaLogic::Reset();
  AdSceneFull::playCounter = 0;
  SelectServer::gameMode = Game::Mode::Race;
  NameEntry::nextScene.clear();
  Analytics::SetService(&events);
  std::string error;
  ASSERT_TRUE(Localization::LoadTable(testing_support::SourcePath() / "assets/text/texts.tsv", &error)) << error;
  SaveData::Init();
  // Cleared last, so a test's log checks don't match lines written during setup.
  Log::Clear();
}

void MenuFixture::TearDown() {
  World::Reset();
  // The service holds a pointer to events, so it is detached before the fixture goes away.
  Analytics::SetService(nullptr);
  TextInput::Reset();
  EJSaveData::Reset();
  Prefs::Reset();
  Settings::Reset();
  Localization::Clear();
  SoundManager::musicLevel = SoundManager::effectLevel = 1;
  unsetenv("KESTROVA_DATA_DIR");
}

void MenuFixture::Load(const char* scene) {
  World::LoadSceneNow(scene);
  headless::RunFrames(1);
}

void MenuFixture::Frames(int n) { headless::RunFrames(n); }

bool MenuFixture::Press(const std::string& button) {
  MenuButtons::Button* b = nullptr;
  // A panel made this frame registers its buttons in its first frame: give it up to two.
  for (int tries = 0; tries < 3; ++tries) {
    b = MenuButtons::current ? MenuButtons::current->Find(button) : nullptr;
    if (auto* panel = World::FindObjectOfType<HouseAdPanel>(); panel && !b) b = panel->buttons.Find(button);
    // Only an active button still lacking its area earns another frame; a missing or inactive one
    // ends the search and gives false.
    if (b && b->object && b->object->activeInHierarchy() && !b->area) {
      headless::RunFrames(1);
      continue;
    }
    break;
  }
  if (!b || !b->object || !b->object->activeInHierarchy() || !b->area) return false;
  // Down and up fall in separate frames, with the same finger number, so the scene sees a touch
  // held, then released.
  headless::Fingers().Down(3, MenuUi::ScreenPoint(MenuUi::CameraPoint(b->object.get())));
  headless::RunFrames(1);
  headless::Fingers().Up(3, {0, 0});
  headless::RunFrames(1);
  return true;
}

// Gives SoundClip indices in play order and empties the log, so each call covers only what played
// since the last.
std::vector<int> MenuFixture::EffectsPlayed() {
  std::vector<int> out;
  SoundManager* s = SoundManager::I;
  for (const audio::Played& p : audio::Log()) {
    if (p.music || !s) continue;
    for (size_t i = 0; i < s->SoundClip.size(); ++i)
      if (s->SoundClip[i] && s->SoundClip[i]->name == p.clip) {
        out.push_back(int(i));
        // Slots sharing a clip name report the lowest index.
        break;
      }
  }
  audio::ClearLog();
  return out;
}

std::string MenuFixture::SaveText() { return EJSaveData::GetJson(); }

std::string MenuFixture::SaveFileBytes() const {
  auto bytes = Files::ReadAll(dir / EJSaveData::SaveFileName());
  return bytes.value_or("");
}
