/*
 * Builds and drives the overlay that shows waits, errors and results, and can run the start-up
 * steps. Awake builds the panels hidden; steps then call ShowBusy, followed by HideBusy or
 * ShowError. Waits and errors share panelError, and an active buttonErrorOK is what marks an
 * error. Visibility decides which touch areas exist: LateUpdate brings them in line and Update
 * reads their presses. Each OK button hides its panel before running its stored callback, so the
 * callback can show a panel again.
 */
#include "backend/SVStateUI.h"

#include "backend/SVInfo.h"
#include "backend/SVSettings.h"
#include "backend/SVUser.h"
#include "backend/SVVersionChecker.h"
#include "frame/SoundManager.h"
#include "platform/Input.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/Url.h"
#include "platform/engine/Camera.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/World.h"

namespace World = engine::World;

namespace {

constexpr const char* kTemplate = "Prefab/UI/SVStateUI";
constexpr const char* kPanelSprite = "SVPanel";
constexpr const char* kButtonSprite = "SVButton";
constexpr int kPlainSize = 4;  // the stand-in sprites are kPlainSize square and scaled to size
constexpr engine::Vector2 kPanelSize{224, 72};
constexpr engine::Vector2 kOKSize{48, 16};
constexpr int kButtonPrio = -100;  // ahead of every pad
constexpr int kBlockerPrio = -99;  // a showing panel swallows the touches around its buttons
constexpr int kOrderResult = 900, kOrderError = 910, kOrderInfo = 920;

// Plain white squares, tinted and scaled, until the art has panel sprites of its own.
void EnsurePanelArt() {
  if (engine::Atlas::Find(kPanelSprite) && engine::Atlas::Find(kButtonSprite)) return;
  // One 8 by 4 image holds both 4 by 4 frames side by side, the button's starting at x 4.
  engine::Atlas::AddSheetImage("svstate", engine::Image::Filled(kPlainSize * 2, kPlainSize, {255, 255, 255, 255}));
  engine::Atlas::AddFrame({kPanelSprite, "svstate", 0, 0, kPlainSize, kPlainSize});
  engine::Atlas::AddFrame({kButtonSprite, "svstate", kPlainSize, 0, kPlainSize, kPlainSize});
}

engine::Object* Child(const std::string& name, engine::Object* parent, engine::Vector2 at) {
  engine::Object* o = World::Create(name, &parent->transform);
  o->transform.SetLocalPosition({at.x, at.y, 0});
  return o;
}

// A tinted box of the given size (a child, so the size does not scale the texts next to it).
void Box(engine::Object* parent, const char* sprite, engine::Vector2 size, engine::Color color, int order) {
  engine::Object* o = Child(parent->name + "Back", parent, {0, 0});
  auto* sr = o->AddComponent<engine::SpriteRenderer>();
  sr->sprite = sprite;
  sr->color = color;
  sr->sortingOrder = order;
  engine::Vector2 s = sr->size();
  // Scale is wanted size over sprite size: a sprite measuring 4 by 4 needs 56 by 18 to fill 224 by
  // 72. A zero size is left unscaled to avoid dividing by it.
  if (s.x > 0 && s.y > 0) o->transform.SetLocalScale({size.x / s.x, size.y / s.y, 1});
}

engine::TextLabel* Label(engine::Object* parent, const std::string& name, engine::Vector2 at, std::string text,
                         int order) {
  engine::Object* o = Child(name, parent, at);
  auto* l = o->AddComponent<engine::TextLabel>();
  l->text = std::move(text);
  l->fontSize = 8;
  l->sortingOrder = order;
  l->outlineColor = {0, 0, 0, 1};
  return l;
}

}  // namespace

SVStateUI* SVStateUI::Create() {
  if (I) return I;
  // Registered on demand, so Create also works when nobody called RegisterSVTemplates before.
  if (!World::HasTemplate(kTemplate)) RegisterSVTemplates();
  engine::Object* o = World::Instantiate(kTemplate);
  return o ? o->GetComponent<SVStateUI>() : nullptr;
}

void RegisterSVTemplates() {
  World::RegisterTemplate(kTemplate, [] {
    engine::Object* o = World::Create("SVStateUI");
    World::DontDestroyOnLoad(o);
    o->AddComponent<SVStateUI>();
    return o;
  });
}

void SVStateUI::Awake() {
  I = this;
  Build();
}

SVStateUI::~SVStateUI() {
  if (I == this) I = nullptr;
}

// The touch managers hold these areas and may outlive the overlay, so each area is taken back from
// the manager that registered it. The owner test skips a manager that is already gone.
void SVStateUI::OnDestroy() {
  for (auto& b : buttons_)
    if (b->area && b->owner) b->owner->RemoveTouchArea(b->area.get());
  if (blocker_ && blockerOwner_) blockerOwner_->RemoveTouchArea(blocker_.get());
  if (I == this) I = nullptr;
}

void SVStateUI::Build() {
  EnsurePanelArt();
  engine::Object* root = gameObject();

  panelResult = Child("panelResult", root, {0, 8});
  Box(panelResult, kPanelSprite, kPanelSize, {0.05f, 0.05f, 0.15f, 0.85f}, kOrderResult);
  textResult = Label(panelResult, "textResult", {0, 12}, "", kOrderResult + 1);
  // The panel sits 8 above the root, so 8 is taken off here to put the button at kOKButtonAt,
  // where its touch area is registered.
  buttonResultOK = Child("buttonResultOK", panelResult, {kOKButtonAt.x, kOKButtonAt.y - 8});
  Box(buttonResultOK, kButtonSprite, kOKSize, {0.2f, 0.45f, 0.85f, 1}, kOrderResult + 2);
  Label(buttonResultOK, "label", {0, 0}, "OK", kOrderResult + 3);
  AddButton(buttonResultOK, kOKButtonAt, kOKSize, [this] { OnResultOK(); });
  panelResult->SetActive(false);

  panelError = Child("panelError", root, {0, 8});
  Box(panelError, kPanelSprite, kPanelSize, {0.1f, 0.05f, 0.05f, 0.85f}, kOrderError);
  textError = Label(panelError, "textError", {0, 12}, "", kOrderError + 1);
  buttonErrorOK = Child("buttonErrorOK", panelError, {kOKButtonAt.x, kOKButtonAt.y - 8});
  Box(buttonErrorOK, kButtonSprite, kOKSize, {0.2f, 0.45f, 0.85f, 1}, kOrderError + 2);
  Label(buttonErrorOK, "label", {0, 0}, "OK", kOrderError + 3);
  AddButton(buttonErrorOK, kOKButtonAt, kOKSize, [this] { OnErrorOK(); });
  buttonErrorOK->SetActive(false);
  panelError->SetActive(false);

  buttonInfo = Child("buttonInfo", root, kInfoButtonAt);
  Box(buttonInfo, kButtonSprite, kInfoSize, {0.35f, 0.35f, 0.35f, 1}, kOrderInfo);
  Label(buttonInfo, "label", {0, 0}, "INFO", kOrderInfo + 1);
  AddButton(buttonInfo, kInfoButtonAt, kInfoSize, [this] { OnInfo(); });
  buttonInfo->SetActive(false);
}

SVStateUI::Button& SVStateUI::AddButton(engine::Object* object, engine::Vector2 at, engine::Vector2 size,
                                        std::function<void()> press) {
  auto b = std::make_unique<Button>();
  b->object = object;
  b->at = at;
  b->size = size;
  b->press = std::move(press);
  buttons_.push_back(std::move(b));
  // The reference stays valid as buttons_ grows, because the vector holds pointers and the Button
  // itself does not move.
  return *buttons_.back();
}

void SVStateUI::Start() {
  SyncTouchAreas();
  if (runChainOnStart) RunChain();
}

// Each step starts in the success callback of the one before: version check, account, game info.
// initialized_ is therefore set only once the last has succeeded.
void SVStateUI::RunChain() {
  engine::Handle<SVStateUI> self(this);
  SVVersionChecker::Check([self] {
    SVUser::Create([self] {
      SVInfo::Create([self] {
        // If this overlay was destroyed meanwhile, the mark goes to the current one, if any.
        SVStateUI* ui = self ? self.get() : SVStateUI::I;
        if (ui) ui->initialized_ = true;
      });
    });
  });
}

void SVStateUI::Update() {
  // One press per frame: a press changes which buttons are showing.
  for (auto& b : buttons_) {
    // An area can outlast its button's visibility until the next sync, so a press on a button
    // hidden since then is ignored.
    if (b->area && b->area->Press() && b->object->activeInHierarchy()) {
      // Copied so that the function survives even if running it destroys the button.
      auto press = b->press;
      press();
      break;
    }
  }
}

void SVStateUI::LateUpdate() {
  if (engine::Camera* cam = engine::Camera::main()) {
    engine::Vector3 p = cam->transform()->position();
    transform()->SetPosition({p.x, p.y, 0});
  }
  SyncTouchAreas();
}

void SVStateUI::SyncTouchAreas() {
  bool showing = IsShowing();
  // A manager is created only when a panel needs one. Otherwise the existing one is used, and it
  // may be null.
  UITouch* touch = showing ? UITouch::Create() : UITouch::This;
  // Return confirms the panel on top: the error when one shows, else the result.
  engine::Object* returnTarget = buttonErrorOK->activeInHierarchy()    ? buttonErrorOK
                                 : buttonResultOK->activeInHierarchy() ? buttonResultOK
                                                                       : nullptr;
  // Adds an area when its button appears and removes it when the button hides; a call without a
  // change does nothing, so it can run every frame. After a manager change the old area is dropped
  // and a visible one is added to the new manager in the same call.
  auto sync = [&](UITouch::AreaPtr& area, engine::Handle<UITouch>& owner, bool visible, engine::Vector2 at, engine::Vector2 size,
                  int prio) {
    if (area && owner.get() != touch) area.reset();  // registered with a manager of an earlier scene
    if (visible && touch && !area) {
      area = touch->AddTouchArea(at, size.x, size.y, prio);
      owner = touch;
    } else if (!visible && area) {
      if (touch) touch->RemoveTouchArea(area.get());
      area.reset();
    }
  };
  for (auto& b : buttons_) {
    sync(b->area, b->owner, b->object->activeInHierarchy(), b->at, b->size, kButtonPrio);
    // Set on every sync, because the Return key moves between buttons as panels open and close.
    if (b->area) b->area->keyCode = b->object == returnTarget ? int(Input::Key::Return) : -1;
  }
  // Tied to the panels and not to a button, so touches are also swallowed during a wait, when no
  // OK is showing.
  sync(blocker_, blockerOwner_, showing, {0, 0}, {256, 160}, kBlockerPrio);
}

void SVStateUI::PlaySound(int index) {
  if (SoundManager::I) SoundManager::I->SoundPlay(index);
}

void SVStateUI::ShowBusy() {
  panelError->SetActive(true);
  textError->text = "...";
  buttonErrorOK->SetActive(false);
  // INFO survives a wait only if it was already showing and a result panel is still up.
  buttonInfo->SetActive(panelResult->activeSelf() && buttonInfo->activeSelf());
}

void SVStateUI::HideBusy() {
  // An active OK means the panel now holds an error, which the end of some other wait must not
  // wipe.
  if (buttonErrorOK->activeSelf()) return;
  panelError->SetActive(false);
  textError->text.clear();
}

// Also true while an error shows, since it uses the same panel.
bool SVStateUI::IsBusy() const { return panelError->activeSelf(); }

void SVStateUI::ShowError(const cloud::Error& e) {
  PlaySound(12);
  Log::Write("ShowError() " + e.code + " " + e.message);
  panelError->SetActive(true);
  // No answer at all says nothing about the account: tell the player what to do, in their language.
  const bool unreachable = e.code == cloud::kErrorUnreachable && Localization::Has("BackendUnreachable", "English");
  textError->text = "ERROR " + e.code + "\n" + (unreachable ? Localization::Get("BackendUnreachable") : e.message);
  buttonErrorOK->SetActive(true);
  buttonInfo->SetActive(true);
}

void SVStateUI::OnErrorOK() {
  PlaySound(4);
  // Must come before HideBusy, which leaves the panel up while this button is active.
  buttonErrorOK->SetActive(false);
  buttonInfo->SetActive(false);
  HideBusy();
  // Not cleared here: the retry registers itself again, and a failed retry needs it once more.
  if (callbackErrorOK_) {
    // Run from a copy, because the retry may register itself again and overwrite the member while
    // it is running.
    SVErrorOK retry = callbackErrorOK_;
    retry();
  }
}

// A second call before OK replaces both text and callback; the earlier callback never runs.
void SVStateUI::ShowResult(const std::string& msg, bool info, std::function<void()> callback) {
  Log::Write("ShowResult() " + msg);
  panelResult->SetActive(true);
  textResult->text = msg;
  buttonInfo->SetActive(info);
  callbackResultOK_ = std::move(callback);
}

void SVStateUI::OnResultOK() {
  PlaySound(4);
  panelResult->SetActive(false);
  textResult->text.clear();
  buttonInfo->SetActive(false);
  if (callbackResultOK_) {
    // Copied because the callback may call ShowResult, which replaces the member during the run.
    auto done = callbackResultOK_;
    done();
  }
}

void SVStateUI::OnInfo() {
  Url::Open(SVSettings::NewsPage());
  World::Quit();
}

bool SVStateUI::IsShowing() const { return panelError->activeSelf() || panelResult->activeSelf(); }

// A conflict is only logged: the newer step takes the slot and the older retry is lost. An empty
// callback replaces the old one without a log entry.
void SVStateUI::SetCallbackErrorOK(SVErrorOK callback) {
  // A step registering itself again on its own retry is not a conflict.
  if (callback && callbackErrorOK_ && callbackErrorOK_.name != callback.name)
    Log::Error("callbackErrorOK already reserved " + callbackErrorOK_.name);
  callbackErrorOK_ = std::move(callback);
}
