#include "progression/TutorialScene.h"

#include <cstdio>

#include "AssetNames.h"
#include "effects/Effects.h"
#include "frame/FrameTemplates.h"
#include "frame/Game.h"
#include "frame/GameBehaviour.h"
#include "frame/SceneComponents.h"
#include "frame/SoundManager.h"
#include "frame/UISpriteButton.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/engine/Camera.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "runner/AttackManager.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"
#include "chips/ChipObjects.h"
#include "stage/Map.h"
#include "stage/MapEnv.h"
#include "stage/StageTemplates.h"

namespace World = engine::World;
using engine::Handle;
using engine::Object;
using engine::TextLabel;

namespace {

constexpr std::string_view kGuideNames[TutorialScene::kGuideCount] = {
    "Jump", "JumpLong", "Coin", "Enemy", "ExBox", "Big", "WpBox", "Fire", "JumpBox", "Rival"};

// UI rides on the main camera so it stays on screen while the camera follows the runner.
Object* UiObject(std::string name, float x, float y) {
  Object* o = World::Create(std::move(name));
  if (engine::Camera* cam = engine::Camera::main()) o->transform.SetParent(cam->transform(), false);
  o->transform.SetLocalPosition({x, y, 1});
  return o;
}

TextLabel* AddLabel(Object* o, std::string text, float size, TextLabel::Align align = TextLabel::Align::Center) {
  auto* label = o->AddComponent<TextLabel>();
  label->text = std::move(text);
  label->fontSize = size;
  label->align = align;
  label->sortingOrder = 200;
  label->outlineColor = {0, 0, 0, 1};
  return label;
}

// A label of a text-table key: it follows a change of language.
TextLabel* AddKeyLabel(Object* o, std::string key, float size) {
  TextLabel* label = AddLabel(o, "", size);
  label->key = std::move(key);
  return label;
}

// Templates the scene builds from; the ones already registered (perhaps richer, by the asset side) stay.
void RegisterMissingTemplates() {
  if (!World::HasTemplate("Prefab/UI/UITouch") || !World::HasTemplate("Prefab/System/SoundManager"))
    RegisterFrameTemplates();
  if (!World::HasTemplate(Map::TemplatePath(int(Game::Mode::Tutorial), 0))) RegisterStageTemplates();
  Runner::RegisterTemplates();
  Effects::RegisterTemplates();
  StageDevices::RegisterTemplates();  // boxes, coins, enemies and devices of the stage
}

}  // namespace

// --- guides ---

bool TutorialScene::GuidePauses(int guide) {
  if (guide < 0 || guide >= kGuideCount) return false;
  return int(xpoints[size_t(guide)]) % 16 != 0;
}

std::string_view TutorialScene::GuideName(int guide) {
  if (guide < 0 || guide >= kGuideCount) return {};
  return kGuideNames[guide];
}

std::string TutorialScene::GuideKey(int guide) { return "Tuto" + std::string(GuideName(guide)); }

bool TutorialScene::GuideShowing(int guide) const {
  if (guide < 0 || guide >= kGuideCount) return false;
  Object* o = guides[size_t(guide)].get();
  return o && o->activeSelf();
}

bool TutorialScene::ButtonShowing() const {
  Object* o = button.get();
  return o && o->activeSelf();
}

bool TutorialScene::TitleShowing() const {
  for (const auto& t : titleLabels)
    if (t && t->activeSelf()) return true;
  return false;
}

void TutorialScene::ShowGuide(int guide, bool show) {
  if (guide < 0 || guide >= kGuideCount) return;
  if (Object* o = guides[size_t(guide)].get()) o->SetActive(show);
}

void TutorialScene::ShowButton(bool show) {
  if (Object* o = button.get()) o->SetActive(show);
}

Runner* TutorialScene::runner() const { return runner_.get(); }
Map* TutorialScene::map() const { return Map::I(); }

// --- life ---

void TutorialScene::Awake() {
  I = this;
  Game::PlayStartInit(Game::Mode::Tutorial, RunnerType::Guyle);
  // No network layer takes part: the runner below is made offline and no room is joined.
  SoundManager::Create();
  UITouch::Create();
  AttackManager::Create();
  Game::world = 0;
  Game::SetPlaySec(0);
  Game::oneGameKey = 1;  // the result screen books the training like a match
  BuildStage();
  BuildUi();
}

void TutorialScene::BuildStage() {
  Map* map = Map::Create(Game::world);
  if (!map) {
    error_ = Map::LastError().empty() ? "the tutorial stage could not be built" : Map::LastError();
    Log::Error("TutorialScene: " + error_);
    return;
  }
  GoalFlag::Create(*map, map->totalX() - 16);  // where the training ends
  Runner* r = Runner::Create(RunnerType::Guyle, 1, false);
  if (!r) {
    error_ = "the runner could not be created";
    Log::Error("TutorialScene: " + error_);
    return;
  }
  // Standing where a respawn would put it in that column: on the first ground from the bottom.
  const engine::Vector2 at = r->DetectRespawnP({kStartX, 0}, 1);
  r->transform()->SetPosition({kStartX, at.y, 0});
  r->SetTransP(kStartX, at.y);
  // The view starts where the follow keeps it, or it would slide there when the title goes.
  RunnerFrame::SnapCamera(*r);
  runner_ = r;
}

void TutorialScene::BuildUi() {
  if (!error_.empty()) {
    Object* o = UiObject("Label Error", 0, 0);
    TextLabel* label = AddLabel(o, "The training stage cannot start:\n" + error_, 8);
    label->color = {1, 0.3f, 0.3f, 1};
    errorLabel = o;
    return;
  }
  titleLabels[0] = UiObject("Label Title", 0, 36);
  AddKeyLabel(titleLabels[0].get(), "MenuTutorial", 16);
  titleLabels[1] = UiObject("Label Title Sub", 0, 16);
  AddKeyLabel(titleLabels[1].get(), "TutoTitle", 9);
  // The pads are on screen for touch; a keyboard player would otherwise never learn the keys.
  if (Input::hasKeyboard()) {
    titleLabels[2] = UiObject("Label Title Keys", 0, 2);
    AddKeyLabel(titleLabels[2].get(), "TutoKeys", 7);
  }

  Object* coin = UiObject("Label Coin", -120, 70);
  auto* coinIcon = coin->AddComponent<engine::SpriteRenderer>();
  coinIcon->sprite = std::string(asset_names::sprite::ItemCoin);
  coinIcon->sortingOrder = 200;
  Object* coinText = UiObject("Label Coin Count", -110, 70);
  coinLabel = AddLabel(coinText, "0", 9, TextLabel::Align::Left);

  for (int i = 0; i < kGuideCount; ++i) {
    Object* g = UiObject("Guide" + std::string(GuideName(i)), 0, 40);
    AddKeyLabel(g, GuideKey(i), 9);
    g->SetActive(false);
    guides[size_t(i)] = g;
  }

  Object* b = UiObject("Button Continue", 0, 8);
  auto* sr = b->AddComponent<engine::SpriteRenderer>();
  sr->sprite = std::string(asset_names::sprite::ArrowGold);
  sr->sortingOrder = 200;
  auto* sb = b->AddComponent<UISpriteButton>();
  sb->sr = sr;
  sb->wide = 96;
  sb->high = 32;
  Object* bl = World::Create("Label Continue");
  bl->transform.SetParent(&b->transform, false);
  bl->transform.SetLocalPosition({0, -14, 0});
  AddKeyLabel(bl, "MenuNext", 8);
  // The area is registered now (the button starts hidden, so it would not start by itself); the key lets a
  // keyboard continue too.
  buttonArea = sb->area();
  if (buttonArea) buttonArea->keyCode = int(Input::Key::Return);
  b->SetActive(false);
  button = b;
}

void TutorialScene::Start() {
  if (!error_.empty()) return;  // nothing to start: the error stays on screen
  GameBehaviour::SetPause(true);
  if (SoundManager* s = SoundManager::I) s->MusicPlay(SoundManager::Music::Start, false, 0.7f);
  Runner::hooks.screenCapture();
  startWaitFrame = kStartWaitFrames;
}

void TutorialScene::OnDestroy() {
  if (I == this) I = nullptr;
  if (buttonArea && UITouch::This) UITouch::This->RemoveTouchArea(buttonArea.get());
}

void TutorialScene::Continue() {
  GameBehaviour::SetPause(false);
  ShowButton(false);
  if (viewFrame > 0) viewFrame = 1;  // the guide goes on the next frame
}

// Everything runs after the frame's objects have moved: the clock then counts exactly the frames in which the
// runner moved, a guide is shown for the position reached this frame, and a pause or a resume decided here
// takes effect for every object from the next frame on.
void TutorialScene::LateUpdate() {
  if (!error_.empty()) return;
  const bool buttonWasShowing = ButtonShowing();
  if (buttonWaitFrame > 0 && --buttonWaitFrame == 0) ShowButton(true);
  if (!GameBehaviour::pause()) PlayFrame();
  if (startWaitFrame > 0 && --startWaitFrame == 0) {
    GameBehaviour::SetPause(false);
    for (auto& t : titleLabels)
      if (t) t->SetActive(false);
  }
  if (buttonWasShowing && ButtonShowing() && buttonArea && buttonArea->Press()) Continue();
}

void TutorialScene::PlayFrame() {
  Game::SetPlaySec(float(Game::playFrame() + 1) * 0.016666668f);
  if (coinLabel) coinLabel->text = std::to_string(Game::coin);
  Runner* r = runner_.get();
  if (!r) return;
  const float x = r->transP.x;
  if (index <= kGuideCount - 1 && x >= xpoints[size_t(index)]) {
    ShowGuide(index, true);
    if (viewFrame > 0) ShowGuide(index - 1, false);
    if (GuidePauses(index)) {
      GameBehaviour::SetPause(true);
      buttonWaitFrame = kButtonWaitFrames;
    }
    ++index;
    viewFrame = kViewFrames;
  }
  if (viewFrame > 0 && --viewFrame == 0) ShowGuide(index - 1, false);
  Map* m = Map::I();
  // Once: with no result screen to go to, the scene stays and must not finish again every frame.
  if (m && !reachedEnd_ && x >= m->totalX() - 16) {
    reachedEnd_ = true;
    Game::goalFrame = Game::playFrame();
    Log::Write("TutorialScene: end of the map at play frame " + std::to_string(Game::goalFrame));
    if (onReachedEnd) onReachedEnd(Game::goalFrame);
    World::LoadScene(kGoalScene);
  }
}

// --- the scene table ---

void RegisterTutorialScenes() {
  struct Entry {
    const char* name;
    void (*build)();
  };
  static constexpr Entry kScenes[] = {
      {"TutorialScene",
       [] {
         RegisterMissingTemplates();
         CreateCameraRig();
         Object* root = World::Create("TutorialScene");
         root->AddComponent<LocalizationLanguage>();  // before the labels: the texts follow the device's language
         root->AddComponent<TutorialScene>();
       }},
  };
  for (const Entry& e : kScenes) World::RegisterScene(e.name, e.build);
}

// --- autoplay ---

TutorialAutoplay::TutorialAutoplay() {
  bot_.Attach();
  TutorialScene::onReachedEnd = [this](int goalFrame) {
    reachedEnd_ = true;
    clearFrame_ = goalFrame;
    World::Quit();
  };
  // After the frame's objects have run: press continue once it shows, stop on a stage that failed.
  hook_ = World::AddHook(engine::FramePhase::Render, [this] { EveryFrame(); });
}

TutorialAutoplay::~TutorialAutoplay() {
  World::RemoveHook(hook_);
  TutorialScene::onReachedEnd = nullptr;
  bot_.Detach();
}

void TutorialAutoplay::EveryFrame() {
  ++frames_;
  TutorialScene* scene = TutorialScene::I;
  if (reachedEnd_) return;
  if (!scene) {
    error_ = "no TutorialScene is running";
    World::Quit();
    return;
  }
  if (!scene->error().empty()) {
    error_ = scene->error();
    World::Quit();
    return;
  }
  if (scene->ButtonShowing()) scene->Continue();
}

std::string TutorialAutoplay::Report() const {
  char buf[160];
  if (reachedEnd_) {
    std::snprintf(buf, sizeof buf, "TutorialScene cleared in %.2f s (%d frames)", double(clearSec()), clearFrame_);
    return buf;
  }
  if (!error_.empty()) return "TutorialScene not cleared: " + error_;
  Runner* r = TutorialScene::I ? TutorialScene::I->runner() : nullptr;
  std::snprintf(buf, sizeof buf, "TutorialScene not cleared after %d frames (runner at x %.1f)", frames_,
                r ? double(r->transP.x) : 0.0);
  return buf;
}
