/*
 * Builds the whole overlay once in Awake and afterwards only switches panels on and off and
 * changes label texts. The scenes push values in through the View methods, while Update runs the
 * overlay's own animations and polls its two buttons. Nearly all centre texts pass through
 * SetCentre, which remembers the current one so that the log and the listener hear of changes
 * only. The matching animation ends by itself once Game::world is set, and the ready sequence
 * follows Game::playSec, so neither needs a stop call.
 */
#include "match/PlaySceneUI.h"

#include "AssetNames.h"
#include "frame/Game.h"
#include "frame/GameBehaviour.h"
#include "frame/SoundManager.h"
#include "frame/UISpriteButton.h"
#include "match/NetworkManager.h"
#include "platform/Device.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/engine/Camera.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/Time.h"
#include "stage/MapEnv.h"

namespace World = engine::World;
using engine::Object;
using engine::TextLabel;

namespace {

// Base drawing order of the overlay; the error panel adds 5 for its background and 10 for its
// texts and button, which puts it above everything else here.
constexpr int kUiOrder = 200;

// Rides on the main camera, so it stays on screen while the camera follows the runner.
Object* UiObject(std::string name, float x, float y, Object* parent = nullptr) {
  Object* o = World::Create(std::move(name));
  if (parent) {
    o->transform.SetParent(&parent->transform, false);
  } else if (engine::Camera* cam = engine::Camera::main()) {
    o->transform.SetParent(cam->transform(), false);
  }
  // A root object sits at depth 1 from the camera, and a child shares its parent's depth. Without
  // a main camera the object stays unattached, and the same numbers are then world coordinates.
  o->transform.SetLocalPosition({x, y, parent ? 0.0f : 1.0f});
  return o;
}

TextLabel* AddLabel(Object* o, std::string text, float size, TextLabel::Align align = TextLabel::Align::Center) {
  auto* label = o->AddComponent<TextLabel>();
  label->text = std::move(text);
  label->fontSize = size;
  label->align = align;
  label->sortingOrder = kUiOrder;
  label->outlineColor = {0, 0, 0, 1};
  return label;
}

UITouch::AreaPtr AddButton(Object* o, std::string_view sprite, float wide, float high, Input::Key key) {
  auto* sr = o->AddComponent<engine::SpriteRenderer>();
  sr->sprite = std::string(sprite);
  sr->sortingOrder = kUiOrder;
  auto* b = o->AddComponent<UISpriteButton>();
  b->sr = sr;
  b->wide = wide;
  b->high = high;
  b->prio = 10;
  // The key code lets a keyboard key trigger the same area as a touch. The area can be null, so
  // callers test it before use.
  UITouch::AreaPtr area = b->area();
  if (area) area->keyCode = int(key);
  return area;
}

}  // namespace

std::string PlaySceneUI::EntryScene() { return World::HasScene("TitleScene") ? "TitleScene" : "TutorialScene"; }

void PlaySceneUI::Awake() {
  I = this;
  UITouch::Create();
  Object* root = gameObject();
  (void)root;

  // This panel stays visible from the start, matching matching_, which begins as true. The game
  // panel, exit button and error panel are switched off below until a View method needs them.
  Object* matching = UiObject("PanelMatching", 0, 0);
  labelMatching = AddLabel(UiObject("LabelMatching", 0, 30, matching), "MATCHING", 14);
  labelWaiting = AddLabel(UiObject("LabelWaiting", 0, 10, matching), "WAITING FOR OTHER PLAYERS", 8);
  labelLimitSec = AddLabel(UiObject("LabelLimitSec", 0, -8, matching), "", 12);
  labelLimitSec->color = {1, 0.9f, 0.3f, 1};
  panelMatching = matching;

  Object* game = UiObject("PanelGame", 0, 0);
  labelReady = AddLabel(UiObject("LabelReady", 0, 20, game), "", 24);
  labelReady->color = {1, 1, 0.4f, 1};
  Object* coinIcon = UiObject("CoinIcon", -120, 70, game);
  auto* sr = coinIcon->AddComponent<engine::SpriteRenderer>();
  sr->sprite = std::string(asset_names::sprite::ItemCoin);
  sr->sortingOrder = kUiOrder;
  labelCoin = AddLabel(UiObject("LabelCoin", -110, 70, game), "0", 9, TextLabel::Align::Left);
  labelTime = AddLabel(UiObject("LabelTime", 120, 60, game), "", 9, TextLabel::Align::Right);
  miniLogoJp = UiObject("MiniLogoJp", 100, 72, game);
  AddLabel(miniLogoJp.get(), "KESTROVA", 6)->color = {1, 1, 1, 0.6f};
  miniLogoEn = UiObject("MiniLogoEn", 100, 72, game);
  AddLabel(miniLogoEn.get(), "KESTROVA", 6)->color = {1, 1, 1, 0.6f};
  miniLogoJp->SetActive(false);
  miniLogoEn->SetActive(false);
  labelCoin->gameObject()->SetActive(false);
  coinIcon->SetActive(false);
  game->SetActive(false);
  panelGame = game;

  Object* exit = UiObject("UIButtonExit", 104, 56);
  exitArea_ = AddButton(exit, asset_names::sprite::ButtonExit, 40, 32, Input::Key::Escape);
  exit->SetActive(false);
  UIButtonExit = exit;

  Object* error = UiObject("PanelError", 0, 0);
  auto* bg = error->AddComponent<engine::SpriteRenderer>();
  bg->sprite = std::string(asset_names::sprite::GaugeFrame);
  bg->color = {0, 0, 0, 0.75f};
  bg->sortingOrder = kUiOrder + 5;
  error->transform.SetLocalScale({12, 8, 1});
  // The error text and OK button are first placed on the screen by themselves and attached to the
  // panel further down, after it has been scaled 12 by 8. Passing true there keeps their world
  // placement, so they are not stretched with the background.
  Object* errorText = UiObject("LabelError", 0, 20);
  labelError = AddLabel(errorText, "CONNECTION ERROR", 10);
  labelError->sortingOrder = kUiOrder + 10;
  labelError->color = {1, 0.4f, 0.4f, 1};
  Object* ok = UiObject("ButtonOK", 0, -16);
  errorOk_ = AddButton(ok, asset_names::sprite::ArrowGold, 96, 32, Input::Key::Return);
  AddLabel(UiObject("LabelOK", 0, -14, ok), "OK", 8)->sortingOrder = kUiOrder + 10;
  // AddButton gave the sprite the base order, which would put it behind the panel's background at
  // +5.
  ok->GetComponent<engine::SpriteRenderer>()->sortingOrder = kUiOrder + 10;
  ok->transform.SetParent(&error->transform, true);
  errorText->transform.SetParent(&error->transform, true);
  error->SetActive(false);
  panelError = error;

  SetCentre("");
}

void PlaySceneUI::OnDestroy() {
  if (I == this) I = nullptr;
  // Both the area and UITouch itself may be gone by the time the overlay is destroyed, so each is
  // tested before the area is removed.
  for (auto* a : {&errorOk_, &exitArea_})
    if (*a && UITouch::This) UITouch::This->RemoveTouchArea(a->get());
}

void PlaySceneUI::SetCentre(const std::string& text) {
  // The label is written on every call, but the steps after the comparison run only for a new
  // text, so a caller may repeat the same text each frame. centre_ is updated before the listener
  // is called, so readyText() already returns the new text inside it.
  if (labelReady) labelReady->text = text;
  if (text == centre_) return;
  centre_ = text;
  if (!text.empty()) Log::Write("PlaySceneUI: \"" + text + "\" at playSec " + std::to_string(Game::playSec()));
  if (onCentreText) onCentreText(text);
}

const std::string& PlaySceneUI::readyText() const { return centre_; }

void PlaySceneUI::Update() {
  if (matching_) RunMatchingAnimation();
  if (ready_) RunReadySequence();
  // The error panel's OK works while the game is paused; Update runs for every component regardless.
  if (errorShowing() && errorOk_ && errorOk_->Press()) OnClickErrorOK();
  // The room is left before the next scene loads. The shop is the destination when it is
  // registered, otherwise the entry scene.
  if (exitShowing() && exitArea_ && exitArea_->Press()) {
    Log::Write("exit button");
    if (NetworkManager* nm = NetworkManager::instance)
      if (nm->session()) nm->session()->LeaveRoom();
    World::LoadScene(World::HasScene("SelectShop") ? "SelectShop" : EntryScene());
  }
}

void PlaySceneUI::RunMatchingAnimation() {
  static const char* kDots[] = {".", "..", "...", "...."};
  // Game::world turns nonzero when the match is fixed, which hides the panel and stops further
  // calls from Update.
  if (Game::world != 0) {
    if (Object* p = panelMatching.get()) p->SetActive(false);
    matching_ = false;
    return;
  }
  // Advances twice a second and repeats after four steps. At 60 frames a second, frames 30 to 59
  // give i = 1: the title is hidden and two dots are shown.
  const int i = matchingFrames_++ / (engine::Time::kFramesPerSecond / 2) % 4;
  if (labelMatching) labelMatching->gameObject()->SetActive(i % 2 == 0);
  if (labelWaiting) labelWaiting->text = std::string("WAITING FOR OTHER PLAYERS") + kDots[i];
}

void PlaySceneUI::ViewMatching(int seconds, bool exitButton) {
  if (labelLimitSec) labelLimitSec->text = std::to_string(seconds);
  // Matching calls this every frame, so without the error test the exit button would come back
  // over an open error panel.
  if (Object* e = UIButtonExit.get()) e->SetActive(exitButton && !errorShowing());
}

void PlaySceneUI::ShowCoinCounter(bool show) {
  if (Object* p = panelGame.get()) {
    // The icon is looked up by name because no member keeps it; the name must match the one used
    // in Awake.
    if (engine::Transform* icon = p->transform.Find("CoinIcon")) icon->gameObject()->SetActive(show);
  }
  if (labelCoin) labelCoin->gameObject()->SetActive(show);
}

engine::TextLabel* PlaySceneUI::AddGameLabel(const std::string& name, float x, float y, float size) {
  Object* game = panelGame.get();
  // The new label starts empty, and the result is null if the game panel no longer exists, so the
  // caller has to test it.
  return game ? AddLabel(UiObject(name, x, y, game), "", size) : nullptr;
}

void PlaySceneUI::ViewReady(const std::string& text) {
  if (Object* p = panelGame.get()) p->SetActive(true);
  const bool jp = Device::SystemLanguage() == "Japanese";
  if (Object* o = miniLogoJp.get()) o->SetActive(jp);
  if (Object* o = miniLogoEn.get()) o->SetActive(!jp);
  // The text is set before the sequence runs for the first time, so a device arriving during the
  // countdown replaces it at once with the right number instead of showing it for a frame.
  SetCentre(text);
  ready_ = true;
  readyStep_ = 0;
  RunReadySequence();
}

// Steps are tested in order and several may pass in one frame: a late arrival sees them flash by.
void PlaySceneUI::RunReadySequence() {
  // Each step checks its own threshold and falls through to the next: a first call at -1.5 sets
  // "3", then "2", and stops there. At 0.5 it runs through to "GO!" in one call. readyStep_ keeps
  // a step from being repeated in later frames.
  const float s = Game::playSec();
  if (readyStep_ == 0 && s > -3) SetCentre("3"), ++readyStep_;
  if (readyStep_ == 1 && s > -2) SetCentre("2"), ++readyStep_;
  if (readyStep_ == 2 && s > -1) SetCentre("1"), ++readyStep_;
  if (readyStep_ == 3 && s > 0) {
    SetCentre("GO!");
    ++readyStep_;
    // The map's own looping music starts together with "GO!". Without a sound manager or map
    // environment the sequence goes on in silence.
    if (SoundManager* sm = SoundManager::I)
      if (MapEnv* env = MapEnv::This()) sm->MusicPlay(env->musicID, true, 0.7f);
  }
  if (readyStep_ == 4 && s >= 3) {
    // Only the sequence's own text is cleared: a finish shown meanwhile stays.
    if (centre_ == "GO!") SetCentre("");
    ++readyStep_;
    // Ends the calls from Update; another ViewReady starts the sequence again from step 0.
    ready_ = false;
  }
}

void PlaySceneUI::ViewCoin() {
  // Called every frame, so the label is rebuilt only when the count changes. lastCoin starts at
  // -1, so a first count of 0 is still written.
  if (Game::coin == lastCoin) return;
  lastCoin = Game::coin;
  if (labelCoin) labelCoin->text = std::to_string(lastCoin);
}

void PlaySceneUI::ViewTime(float restPlayTime, int min, int max) {
  // The fraction is cut off before the limits apply: with min 0 and max 90, 95.7 shows 90 and 12.9
  // shows 12. An unchanged number leaves the label alone.
  int t = int(restPlayTime);
  t = t < min ? min : (t > max ? max : t);
  if (t == lastViewTime) return;
  lastViewTime = t;
  if (labelTime) labelTime->text = "TIME " + std::to_string(t);
}

void PlaySceneUI::ViewFinish() { SetCentre("FINISH!"); }

void PlaySceneUI::ViewFinish(const std::string& text, engine::Color c) {
  SetCentre(text);
  // The outline colour stays on the label for later texts too, as SetCentre does not reset it.
  if (labelReady) labelReady->outlineColor = c;
}

void PlaySceneUI::ViewLimitCountDown(float limitSec) { SetCentre(std::to_string(int(limitSec) + 1)); }

void PlaySceneUI::ViewText(const std::string& text) { SetCentre(text); }

bool PlaySceneUI::errorShowing() const {
  // The handle gives null once its object is gone, which counts as not showing.
  Object* p = panelError.get();
  return p && p->activeSelf();
}

bool PlaySceneUI::exitShowing() const {
  Object* p = UIButtonExit.get();
  return p && p->activeSelf();
}

void PlaySceneUI::ViewError() {
  if (errorShowing()) return;
  if (Object* p = panelError.get()) p->SetActive(true);
  if (Object* e = UIButtonExit.get()) e->SetActive(false);
  // The text is replaced only when the network manager has an error to tell; otherwise the label
  // keeps the default from Awake.
  if (NetworkManager* nm = NetworkManager::instance; nm && labelError && !nm->error().empty())
    labelError->text = nm->errorTitle() + "\n" + nm->error();
  Log::Write("PlaySceneUI: error panel");
  GameBehaviour::SetPause(true);
}

void PlaySceneUI::OnClickErrorOK() {
  Log::Write("OnClickErrorOK()");
  if (SoundManager* sm = SoundManager::I) sm->MusicStop();
  // Undoes the pause set by ViewError before the entry scene loads, so that it does not begin
  // paused.
  GameBehaviour::SetPause(false);
  World::LoadScene(EntryScene());
}
