// The review prompt, the advertisement screen and the scene table.
#include "AssetNames.h"
#include "backend/SVSettings.h"
#include "frame/FrameTemplates.h"
#include "frame/SceneComponents.h"
#include "frame/SoundManager.h"
#include "menus/GotchaScene.h"
#include "menus/Menus.h"
#include "persistence/EJSaveData.h"
#include "platform/Settings.h"
#include "platform/Url.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"
#include "progression/SaveData.h"
#include "progression/TutorialScene.h"
#include "runner/Runner.h"
#include "effects/Effects.h"
#include "services/AdServices.h"
#include "services/HouseAds.h"

namespace World = engine::World;
using engine::Object;

namespace {
constexpr engine::Color kButton{0.2f, 0.45f, 0.85f, 1};
constexpr engine::Color kSmall{0.25f, 0.25f, 0.35f, 1};
}  // namespace

// The switch names each mode without a default, so a compiler can warn when a new mode is not
// handled. A value outside the enum leads to the title.
const char* Scenes::OfMode(Game::Mode mode) {
  switch (mode) {
    case Game::Mode::Tutorial: return kTutorial;
    case Game::Mode::Race: return kPlay;
    case Game::Mode::Battle: return kBattle;
    case Game::Mode::TeamBattle: return kTeamBattle;
  }
  return kTitle;
}

void MenuSound(int index) {
  // Silent when no sound player exists, so callers need no check of their own.
  if (SoundManager::I) SoundManager::I->SoundPlay(index, 0.9f, 1);
}

// --- review prompt ---

void ReviewScene::Awake() {
  MenuScene::Awake();
  MenuUi::KeyLabel(MenuUi::Node("Label Ask", nullptr, {0, 24}), "Label", {0, 0}, "ReviewAsk", 8, 200);
  buttons.Make("Button Yes", nullptr, {-40, -24}, {64, 20}, "MenuYes", kButton, [this] { OnClickYes(); }, 9);
  buttons.Make("Button No", nullptr, {40, -24}, {64, 20}, "MenuNo", kSmall, [this] { OnClickNo(); }, 9);
}

// Showing the prompt already stores 1, so leaving without an answer still counts as asked. Yes
// raises the value to 2, and No leaves it at 1.
void ReviewScene::Start() {
  SoundManager::Create();
  EJSaveData::SetInt(SaveKey::review, 1);
  EJSaveData::Save();
}

void ReviewScene::OnClickYes() {
  // The setting overrides the store page given by SVSettings, which serves as its fallback.
  Url::Open(Settings::GetString("store.review_page", SVSettings::StorePage()));
  EJSaveData::SetInt(SaveKey::review, 2);
  EJSaveData::Save();
  // Both answers leave by the same path: stop the music and load the title.
  OnClickNo();
}

void ReviewScene::OnClickNo() {
  if (SoundManager::I) SoundManager::I->MusicStop();
  World::LoadScene(Scenes::kTitle);
}

// --- advertisement screen ---

void AdSceneFull::Awake() {
  MenuScene::Awake();
  I = this;
  SoundManager::Create();
  VideoAdsManager::Init();
  content = MenuUi::Node("Content", nullptr, {0, 0});
  Object* coin = MenuUi::Node("Label Coin", content, {-118, 68});
  MenuUi::Picture(coin, "Icon", {0, 0}, std::string(asset_names::sprite::ItemCoin), 200);
  labelCoin = MenuUi::Label(coin, "Count", {8, 0}, std::to_string(SaveData::GetCoin()), 8, 200, engine::TextLabel::Align::Left);
  // The button is made without a text of its own because it carries two labels: the caption above
  // and the bonus, "+808", below.
  auto& movie = buttons.Make("Button Movie", content, {0, 24}, {120, 30}, "", {0.85f, 0.35f, 0.1f, 1}, [this] { OnClickMovie(); });
  MenuUi::KeyLabel(movie.object.get(), "label", {0, 5}, "MenuWatchVideo", 8, MenuButtons::kOrder + 1);
  labelMovieCoin = MenuUi::Label(movie.object.get(), "Label Bonus", {0, -7}, "+" + std::to_string(adMovieBonus), 8, MenuButtons::kOrder + 1);
  labelMovieCoin->color = {1, 0.9f, 0.3f, 1};
  buttonMovie = movie.object.get();
  buttonRetry = buttons.Make("Button Retry", content, {-44, -30}, {72, 20}, "MenuRetry", kButton, [this] { OnClickRetry(); }, 9).object.get();
  buttons.Make("Button Exit", content, {44, -30}, {72, 20}, "MenuExit", kSmall, [this] { OnClickExit(); }, 9);
  AdBanner::CreateB();
  Object* ad = World::Create("Interstitial");
  interstitial = ad->AddComponent<AdInterstitial>();
  // The counter is static and outlives the scene. The video button shows on odd visits: the first
  // has it, the second does not, the third has it again.
  playCounter += 1;
  buttonMovie->SetActive(playCounter % 2 == 1);
  // Retry starts hidden. Update reveals it once the interstitial reports true or the waiting time
  // has passed, and the ad events can reveal it too.
  buttonRetry->SetActive(false);
}

void AdSceneFull::Update() {
  ++frames;
  // Show is asked on every frame, and its first true result brings up Retry.
  if (interstitial && interstitial->Show()) buttonRetry->SetActive(true);
  // The fallback for an ad that never shows: after more than five seconds' worth of frames Retry
  // appears anyway, so the player is not held here. Time is counted in frames since loading, not
  // by a clock.
  if (!buttonRetry->activeSelf() && float(frames) * engine::Time::kFrameSeconds > 5.0f) buttonRetry->SetActive(true);
  // Labels draw over every box: the screen steps aside while an ad panel covers it.
  content->SetActive(!World::FindObjectOfType<HouseAdPanel>());
  MenuScene::Update();
}

void AdSceneFull::OnClickMovie() {
  // With no video ready the press only plays the refusal sound, and the player can try again.
  if (!VideoAdsManager::IsReady()) {
    MenuSound(12);
    return;
  }
  // The callback may come after the scene has gone, so it holds a handle and tests it rather than
  // keeping a bare this. If the controller no longer exists, no bonus is paid.
  engine::Handle<AdSceneFull> self(this);
  VideoAdsManager::Show([self] {
    if (self) self->PayAndExit();
  });
}

// Pays the bonus before leaving: the coins are stored first, then the label is reread from the
// save so that it shows the stored total, and the exit path loads the title.
void AdSceneFull::PayAndExit() {
  SaveData::AddCoinSave(adMovieBonus);
  MenuSound(5);
  labelCoin->text = std::to_string(SaveData::GetCoin());
  OnClickExit();
}

void AdSceneFull::OnClickRetry() { World::LoadScene(Scenes::kShop); }

void AdSceneFull::OnClickExit() {
  if (SoundManager::I) SoundManager::I->MusicPlay(SoundManager::Music::Wachet, true, 0.7f);
  World::LoadScene(Scenes::kTitle);
}

void AdSceneFull::OnAdReceived() { buttonRetry->SetActive(true); }
void AdSceneFull::OnAdFailed() { buttonRetry->SetActive(true); }
void AdSceneFull::OnAdClicked() { PayAndExit(); }

void AdSceneFull::OnDestroy() {
  MenuScene::OnDestroy();
  if (I == this) I = nullptr;
}

// --- the scene table ---

namespace {

// Called on each scene build. The frame templates are registered only if one of the two probed
// names is absent; the runner and effect registrations are called every time.
void RegisterMissingTemplates() {
  if (!World::HasTemplate("Prefab/UI/UITouch") || !World::HasTemplate("Prefab/System/SoundManager")) RegisterFrameTemplates();
  Runner::RegisterTemplates();
  Effects::RegisterTemplates();
}

// The common recipe for a menu scene: templates, then a camera with the scene's background, then
// one root object carrying the language component and the controller. The templates come first so
// that whatever the controller creates can find them.
template <class Controller>
void Build(const char* name, engine::Color background) {
  RegisterMissingTemplates();
  Object* cam = CreateCameraRig();
  // The background is skipped if the rig's object carries no camera of its own.
  if (auto* c = cam->GetComponent<engine::Camera>()) c->background = background;
  Object* root = World::Create(name);
  root->AddComponent<LocalizationLanguage>();
  root->AddComponent<Controller>();
}

}  // namespace

void RegisterMenuScenes() {
  struct Entry {
    const char* name;
    void (*build)();
  };
  // The lambdas capture nothing and so convert to plain function pointers, which lets the table be
  // constexpr. A new menu scene needs one row here: its name, controller and background.
  static constexpr Entry kScenes[] = {
      {Scenes::kTitle, [] { Build<TitleScene>(Scenes::kTitle, {0.08f, 0.1f, 0.25f, 1}); }},
      {Scenes::kNameEntry, [] { Build<NameEntry>(Scenes::kNameEntry, {0.08f, 0.1f, 0.25f, 1}); }},
      {Scenes::kShop, [] { Build<SelectShop>(Scenes::kShop, {0.1f, 0.12f, 0.2f, 1}); }},
      {Scenes::kServer, [] { Build<SelectServer>(Scenes::kServer, {0.1f, 0.12f, 0.2f, 1}); }},
      {Scenes::kGotcha, [] { Build<GotchaScene>(Scenes::kGotcha, {0.05f, 0.02f, 0.12f, 1}); }},
      {Scenes::kGotchaOdds, [] { Build<GotchaOddsScene>(Scenes::kGotchaOdds, {0.05f, 0.02f, 0.12f, 1}); }},
      {Scenes::kReview, [] { Build<ReviewScene>(Scenes::kReview, {0.08f, 0.1f, 0.25f, 1}); }},
      {Scenes::kAds, [] { Build<AdSceneFull>(Scenes::kAds, {0.1f, 0.06f, 0.06f, 1}); }},
  };
  for (const Entry& e : kScenes) World::RegisterScene(e.name, e.build);
}
