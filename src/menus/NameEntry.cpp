/*
 * Lets the player type a name, stores it, and leads on to the next scene. Awake builds the field
 * and its labels, and Start fills in the first text and opens text input under the field. Each
 * Update takes what was typed, passes it through SetInput, which keeps the text within the limit,
 * and redraws the caret. OK saves the name, blocks further typing through the waiting flag, and
 * changes scene at once or when the account calls back.
 */
#include <algorithm>

#include "backend/SVUser.h"
#include "frame/SoundManager.h"
#include "menus/Menus.h"
#include "persistence/EJSaveData.h"
#include "platform/Device.h"
#include "platform/Input.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/TextInput.h"
#include "platform/engine/Camera.h"
#include "platform/engine/Time.h"
#include "platform/engine/World.h"
#include "progression/SaveData.h"

namespace World = engine::World;
using engine::Object;

namespace {
// Centre and size of the field. Awake draws the box from them and Start derives the input window's
// area from them, so the two stay aligned.
constexpr engine::Vector2 kFieldAt{0, 14};
constexpr engine::Vector2 kFieldSize{176, 22};
}  // namespace

int NameEntry::MaxLength() { return int(std::clamp<int64_t>(Settings::GetInt("name.max_length", 12), 1, 32)); }

void NameEntry::Awake() {
  MenuScene::Awake();
  I = this;
  MenuUi::KeyLabel(MenuUi::Node("Label Title", nullptr, {0, 56}), "Label", {0, 0}, "MenuNameEntry", 14, 200);
  Object* field = MenuUi::Node("Field", nullptr, kFieldAt);
  MenuUi::Box(field, kFieldSize, {1, 1, 1, 1}, 190);
  MenuUi::Box(MenuUi::Node("Frame", field, {0, 0}), {kFieldSize.x + 4, kFieldSize.y + 4}, {0.2f, 0.45f, 0.85f, 1}, 189);
  nameLabel = MenuUi::Label(field, "Label Name", {0, 0}, "", 10, 200);
  nameLabel->color = {0.05f, 0.05f, 0.15f, 1};
  nameLabel->outlineColor = engine::Color::Clear();
  compositionLabel = MenuUi::Label(field, "Label Composition", {0, -18}, "", 8, 200);
  compositionLabel->color = {1, 0.9f, 0.5f, 1};
  MenuUi::KeyLabel(MenuUi::Node("Label Hint", nullptr, {0, -16}), "Label", {0, 0}, "NameHint", 6, 200);
  auto& ok = buttons.Make("Button OK", nullptr, {0, -44}, {80, 20}, "MenuOK", {0.2f, 0.45f, 0.85f, 1}, [this] { OnClickOK(); }, 10);
  ok.keyCode = int(Input::Key::Return);
}

// A stored name is offered for editing; without one the device model is the suggestion, cut to
// MaxLength like typed text.
void NameEntry::Start() {
  SoundManager::Create();
  SetInput(EJSaveData::ContainsKey(SaveKey::name) ? EJSaveData::GetString(SaveKey::name, "") : Device::Model());
  // The input method's window goes under the field (window pixels, y down).
  engine::Rect area{};
  // The field spans y 3 to 25 in scene units. Its upper edge, hi.y, becomes the top of the area
  // once y is flipped. Without a main camera the area stays empty.
  if (engine::Camera* cam = engine::Camera::main()) {
    engine::Vector2 lo = MenuUi::ScreenPoint({kFieldAt.x - kFieldSize.x / 2, kFieldAt.y - kFieldSize.y / 2});
    engine::Vector2 hi = MenuUi::ScreenPoint({kFieldAt.x + kFieldSize.x / 2, kFieldAt.y + kFieldSize.y / 2});
    area = {lo.x, float(Input::screenHeight()) - hi.y, hi.x - lo.x, hi.y - lo.y};
  }
  TextInput::Start(area);
}

void NameEntry::SetInput(const std::string& text) {
  input = Utf8::Prefix(Utf8::Clean(text), size_t(MaxLength()));
  nameLabel->text = input;
}

void NameEntry::Update() {
  if (!waiting) {
    TextInput::Typed typed = TextInput::Take();
    if (typed.backspaces > 0 || !typed.text.empty()) {
      std::string next = input;
      // Backspaces come off the old text before the new text is added: "Ana" with one backspace
      // and "n" typed gives "Ann".
      Utf8::PopBack(next, typed.backspaces);
      SetInput(next + typed.text);
    }
    compositionLabel->text = TextInput::composition();
    // The caret blinks after the text.
    nameLabel->text = input + ((engine::Time::frameCount() / 30) % 2 ? "_" : " ");
  }
  MenuScene::Update();
}

void NameEntry::OnClickOK() {
  if (waiting) return;
  MenuSound(11);
  std::string name = input.empty() ? kEmptyName : input;
  nameLabel->text = name;
  // The name is saved locally first, so it is kept whatever the account call does.
  EJSaveData::SetString(SaveKey::name, name);
  EJSaveData::Save();
  TextInput::Stop();
  waiting = true;
  // Captures nothing, so it can run late without depending on this controller. nextScene is copied
  // and then cleared, so the next visit falls back to the shop unless a caller sets it again.
  auto next = [] {
    std::string scene = nextScene.empty() ? Scenes::kShop : nextScene;
    nextScene.clear();
    World::LoadScene(scene);
  };
  // Without an account (an offline game) there is nothing to wait for.
  if (!SVUser::I) {
    next();
    return;
  }
  SVUser::I->SetDisplayName(name, next);
}

void NameEntry::OnDestroy() {
  TextInput::Stop();
  MenuScene::OnDestroy();
  if (I == this) I = nullptr;
}
