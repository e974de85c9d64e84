/*
 * Drives the title screen and the sound and language settings shown on it. Awake builds the whole
 * object tree in code, then Start fills in what depends on saved data and hides the menu. Update
 * waits for BackendReady before it shows the menu, and from there the buttons lead to other
 * scenes, outside pages or the settings panel. The music, effects and language buttons store the
 * new value at once, apply it to the running game and call RefreshSettings to redraw the texts.
 */
#include <algorithm>
#include <functional>

#include "AssetNames.h"
#include "backend/SVSettings.h"
#include "backend/SVStateUI.h"
#include "frame/GameBehaviour.h"
#include "frame/SceneComponents.h"
#include "frame/SoundManager.h"
#include "menus/Menus.h"
#include "persistence/EJSaveData.h"
#include "platform/Device.h"
#include "platform/Localization.h"
#include "platform/Prefs.h"
#include "platform/Url.h"
#include "platform/cloud/Client.h"
#include "platform/engine/World.h"
#include "progression/SaveData.h"
#include "services/AdServices.h"
#include "services/CommunityLink.h"

namespace World = engine::World;
using engine::Object;

namespace {
constexpr engine::Color kButton{0.2f, 0.45f, 0.85f, 1};
constexpr engine::Color kSmallButton{0.25f, 0.25f, 0.35f, 1};
constexpr engine::Color kPanel{0.05f, 0.05f, 0.15f, 0.92f};
}  // namespace

// --- the player's settings ---

namespace PlayerSettings {

// The stored step is clamped on reading as well, so a preference outside 0 to kSteps still gives a
// usable step. With nothing stored the volume is full.
int MusicStep() { return std::clamp(Prefs::GetInt("musicVolume", kSteps), 0, kSteps); }
int EffectStep() { return std::clamp(Prefs::GetInt("effectVolume", kSteps), 0, kSteps); }

// Callers may ask for one step past either end: minus at step 0 asks for -1, which the clamp turns
// back into 0.
void SetMusicStep(int step) {
  step = std::clamp(step, 0, kSteps);
  Prefs::SetInt("musicVolume", step);
  Prefs::Save();
  // The step becomes a fraction from 0 to 1; without the cast, whole-number division would give 0
  // for each step below kSteps.
  SoundManager::SetMusicLevel(float(step) / kSteps);
}

void SetEffectStep(int step) {
  step = std::clamp(step, 0, kSteps);
  Prefs::SetInt("effectVolume", step);
  Prefs::Save();
  SoundManager::SetEffectLevel(float(step) / kSteps);
}

std::string LanguageChoice() { return LocalizationLanguage::Choice(); }

void SetLanguage(const std::string& language) {
  Prefs::SetString("language", language);
  Prefs::Save();
  Localization::SetLanguage(language);
}

// Pushes the stored settings into the sound and text systems without writing the preferences.
void Apply() {
  SoundManager::SetMusicLevel(float(MusicStep()) / kSteps);
  SoundManager::SetEffectLevel(float(EffectStep()) / kSteps);
  Localization::SetLanguage(LanguageChoice());
}

}  // namespace PlayerSettings

// --- title ---

bool TitleScene::BackendReady() {
  // An existing overlay answers from its own start-up state. Without one the backend counts as
  // ready only when there is no cloud client, so with a client the menu stays hidden until Start
  // has made the overlay and it reports that it is initialized.
  if (SVStateUI::I) return SVStateUI::I->initialized();
  return cloud::Client::Instance() == nullptr;
}

bool TitleScene::MenuShowing() const { return menuPanel && menuPanel->activeSelf(); }

void TitleScene::Awake() {
  MenuScene::Awake();
  I = this;
  VideoAdsManager::Init();
  Build();
}

void TitleScene::Build() {
  // Both logos sit at the same place; RefreshLogo shows one and hides the other.
  logoEnglish = MenuUi::Node("Logo English", nullptr, {0, 44});
  MenuUi::KeyLabel(logoEnglish, "Label", {0, 0}, "LogoEnglish", 26, 200)->color = {1, 0.8f, 0.2f, 1};
  logoJapanese = MenuUi::Node("Logo Japanese", nullptr, {0, 44});
  MenuUi::KeyLabel(logoJapanese, "Label", {0, 4}, "LogoJapanese", 20, 200)->color = {1, 0.8f, 0.2f, 1};
  MenuUi::KeyLabel(logoJapanese, "Label Sub", {0, -12}, "LogoEnglish", 8, 200)->color = {1, 0.9f, 0.6f, 1};

  Object* coin = MenuUi::Node("Label Coin", nullptr, {-118, 70});
  MenuUi::Picture(coin, "Icon", {0, 0}, std::string(asset_names::sprite::ItemCoin), 200);
  coinLabel = MenuUi::Label(coin, "Count", {8, 0}, "0", 8, 200, engine::TextLabel::Align::Left);

  // ShowSettings switches off the buttons whose direct parent is this node, so a new title button
  // must be made under it to rest with the others.
  menuPanel = MenuUi::Node("Menu", nullptr, {0, 0});
  buttons.Make("Button Race", menuPanel, {0, 12}, {104, 20}, "MenuRace", kButton, [this] { GameStart(Game::Mode::Race); }, 10);
  buttons.Make("Button Battle", menuPanel, {0, -12}, {104, 20}, "MenuBattle", kButton, [this] { GameStart(Game::Mode::Battle); }, 10);
  buttons.Make("Button Training", menuPanel, {0, -34}, {80, 14}, "MenuTutorial", kSmallButton, [this] { OnClickTraining(); }, 7);
  nameLabel = buttons.AddText(buttons.Make("Button Name", menuPanel, {92, 70}, {68, 18}, "", kSmallButton, [this] { OnClickName(); }), "", 5);
  const float y = -66;
  buttons.Make("Button Community", menuPanel, {-100, y}, {50, 14}, "MenuCommunity", kSmallButton,
               [] { CommunityLink::OpenCommunityPage(); }, 5.5f);
  buttons.Make("Button Contact", menuPanel, {-48, y}, {50, 14}, "MenuContact", kSmallButton, [] { OpenMailer::Open(); }, 5.5f);
  buttons.Make("Button Settings", menuPanel, {4, y}, {50, 14}, "MenuSettings", kSmallButton, [this] { ShowSettings(true); }, 5.5f);
  buttons.Make("Button Update", menuPanel, {56, y}, {50, 14}, "MenuUpdate", kSmallButton,
               [] { Url::Open(SVSettings::StorePage()); }, 5.5f);
  buttons.Make("Button Info", menuPanel, {104, y}, {44, 14}, "MenuInfo", kSmallButton, [] {
    Url::Open(SVSettings::NewsPage());
    World::Quit();
  }, 5.5f);

  settingsPanel = MenuUi::Node("Settings", nullptr, {0, 0});
  MenuUi::Box(settingsPanel, {208, 120}, kPanel, 400);
  MenuUi::KeyLabel(settingsPanel, "Label Title", {0, 46}, "MenuSettings", 10, 401);
  constexpr int kOver = 405;  // the panel's buttons over its box
  // Makes one line of the panel, a label between a minus and a plus button. The label goes out
  // through a pointer so that RefreshSettings can rewrite it later. The lambda captures by
  // reference because it is called only inside Build, while the handlers, which outlive Build,
  // capture only this.
  auto row = [&](const std::string& name, float at, engine::TextLabel** label, std::function<void()> minus,
                 std::function<void()> plus) {
    Object* r = MenuUi::Node(name, settingsPanel, {0, at});
    *label = MenuUi::Label(r, "Label", {0, 0}, "", 8, 401);
    buttons.AddText(buttons.Make(name + " Down", r, {-80, 0}, {24, 16}, "", kSmallButton, std::move(minus), 8, kOver), "-", 10);
    buttons.AddText(buttons.Make(name + " Up", r, {80, 0}, {24, 16}, "", kSmallButton, std::move(plus), 8, kOver), "+", 10);
  };
  row("Music", 22, &musicLabel, [this] { PlayerSettings::SetMusicStep(PlayerSettings::MusicStep() - 1); RefreshSettings(); },
      [this] { PlayerSettings::SetMusicStep(PlayerSettings::MusicStep() + 1); RefreshSettings(); });
  row("Effects", 2, &effectLabel,
      [this] {
        // The new level is set before the click, so the click comes after the change.
        PlayerSettings::SetEffectStep(PlayerSettings::EffectStep() - 1);
        MenuSound(4);
        RefreshSettings();
      },
      [this] {
        PlayerSettings::SetEffectStep(PlayerSettings::EffectStep() + 1);
        MenuSound(4);
        RefreshSettings();
      });
  // Flips between two languages: Japanese gives English, and whatever else is chosen gives
  // Japanese.
  auto& lang = buttons.Make("Button Language", settingsPanel, {0, -20}, {120, 16}, "", kButton, [this] {
    PlayerSettings::SetLanguage(PlayerSettings::LanguageChoice() == "Japanese" ? "English" : "Japanese");
    RefreshSettings();
  }, 8, kOver);
  languageLabel = buttons.AddText(lang, "", 7);
  buttons.Make("Button Close", settingsPanel, {0, -44}, {64, 14}, "MenuOK", kSmallButton, [this] { ShowSettings(false); }, 7, kOver);
  settingsPanel->SetActive(false);
}

void TitleScene::Start() {
  AdInit::Init();
  SoundManager* sound = SoundManager::Create();
  // Rhapsody or Wachet is left alone when it is already the current track, so coming back to the
  // title does not start the music over.
  if (sound && sound->MusicIndex() != int(SoundManager::Music::Rhapsody) && sound->MusicIndex() != int(SoundManager::Music::Wachet))
    sound->MusicPlay(SoundManager::Music::Rhapsody, false, 0.7f);
  SaveData::Init();
  RefreshLogo();
  coinLabel->text = std::to_string(SaveData::GetCoin());
  const std::string header = Localization::Get("MenuNameEntry");
  // With a saved name the button shows two lines, the localized header and the name under it;
  // otherwise the header alone.
  nameLabel->text = EJSaveData::ContainsKey(SaveKey::name) ? header + "\n" + EJSaveData::GetString(SaveKey::name, "") : header;
  // Hidden here and shown by Update once the backend is ready, so no game can be started from the
  // menu before that.
  menuPanel->SetActive(false);
  GameBehaviour::SetPause(false);
  // The status overlay runs the start-up chain (once per process); without a backend there is none.
  if (cloud::Client::Instance()) SVStateUI::Create();
}

void TitleScene::RefreshLogo() {
  const bool japanese = Localization::Language() == "Japanese";
  logoEnglish->SetActive(!japanese);
  logoJapanese->SetActive(japanese);
}

void TitleScene::Update() {
  if (!MenuShowing() && BackendReady()) menuPanel->SetActive(true);
  // Until the menu shows, only the backend overlay can be used.
  if (MenuShowing()) MenuScene::Update();
}

void TitleScene::OnDestroy() {
  MenuScene::OnDestroy();
  // Cleared only if it still points to this scene; a newer title scene that has already set it in
  // Awake keeps its own pointer.
  if (I == this) I = nullptr;
}

void TitleScene::GameStart(Game::Mode mode) {
  // The mode is static, so it outlives this scene. A player without a saved name is sent to name
  // entry instead of the shop.
  Game::mode = mode;
  MenuSound(11);
  World::LoadScene(EJSaveData::ContainsKey(SaveKey::name) ? Scenes::kShop : Scenes::kNameEntry);
}

void TitleScene::OnClickName() {
  // Set before the load, so that name entry finds the title as its next scene.
  NameEntry::nextScene = Scenes::kTitle;
  World::LoadScene(Scenes::kNameEntry);
}

void TitleScene::OnClickTraining() {
  MenuSound(11);
  World::LoadScene(Scenes::kTutorial);
}

void TitleScene::ShowSettings(bool show) {
  MenuSound(4);
  // The panel's state must change before RefreshSettings runs, because that reads it to decide
  // whether a logo comes back.
  settingsPanel->SetActive(show);
  // Labels draw over every box: what the panel covers must go while it shows.
  if (show) {
    logoEnglish->SetActive(false);
    logoJapanese->SetActive(false);
  }
  // The title's own buttons rest while the panel is up.
  for (auto& b : buttons.all()) {
    Object* o = b->object.get();
    // The parent test leaves out the panel's own buttons, which must stay usable. On closing, the
    // same loop wakes the title's buttons again.
    if (o && o->transform.parent() == &menuPanel->transform) o->SetActive(!show);
  }
  RefreshSettings();
}

void TitleScene::RefreshSettings() {
  // While the panel is open the logos stay hidden even if the language changes. Closing it comes
  // through here again and shows the logo of the language then in force.
  if (!settingsPanel->activeSelf()) RefreshLogo();
  musicLabel->text = Localization::Get("SettingMusic") + " " + std::to_string(PlayerSettings::MusicStep());
  effectLabel->text = Localization::Get("SettingEffects") + " " + std::to_string(PlayerSettings::EffectStep());
  languageLabel->text = Localization::Get("SettingLanguage");
  const std::string header = Localization::Get("MenuNameEntry");
  nameLabel->text = EJSaveData::ContainsKey(SaveKey::name) ? header + "\n" + EJSaveData::GetString(SaveKey::name, "") : header;
}
