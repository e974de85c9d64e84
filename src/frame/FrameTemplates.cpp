/*
 * Registers builders for the touch pads, the exit button and the pad test scene, and builds the
 * camera rig. The world runs a builder when its path or scene name is asked for. The pad scene's
 * controller instantiates the four pads by path in its Start, so RegisterFrameTemplates has to run
 * before that scene starts. The controller then reads the pads' touch areas each frame to move the
 * runner and play sounds.
 */
#include "frame/FrameTemplates.h"

#include <string>

#include "frame/CameraUtil.h"
#include "frame/SceneComponents.h"
#include "frame/SoundManager.h"
#include "frame/UISpriteButton.h"
#include "frame/UITouch.h"
#include "platform/Input.h"
#include "platform/engine/Camera.h"
#include "platform/engine/SpriteAtlas.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/World.h"

namespace World = engine::World;

namespace {

// One row per pad: the template path it is registered under, its atlas frame and its place on
// screen.
struct PadSpec {
  const char* path;
  const char* sprite;
  float x, y;  // offset from the screen centre
};

// Left and right under the left thumb, jump and attack under the right one.
constexpr PadSpec kPads[] = {
    {"Prefab/UI/KeyPadLeft", "KeyPadLeft", -104, -56},
    {"Prefab/UI/KeyPadRight", "KeyPadRight", -64, -56},
    {"Prefab/UI/KeyPadJump", "KeyPadJump", 104, -56},
    {"Prefab/UI/KeyPadAttack", "KeyPadAttack", 64, -56},
};

engine::Object* MakePad(const PadSpec& pad) {
  // The object is named by the path without its folder: "Prefab/UI/KeyPadLeft" becomes
  // "KeyPadLeft". Each path in kPads must therefore start with that prefix.
  engine::Object* o = World::Create(std::string(pad.path).substr(std::string("Prefab/UI/").size()));
  auto* sr = o->AddComponent<engine::SpriteRenderer>();
  sr->sprite = pad.sprite;
  sr->sortingOrder = 100;
  sr->color = {1, 1, 1, 0.75f};
  auto* button = o->AddComponent<UISpriteButton>();
  // The button gets the renderer of its own object here, before MakePad hands the object out.
  button->sr = sr;
  o->transform.SetPosition({pad.x, pad.y, 1});
  return o;
}

}  // namespace

void RegisterFrameTemplates() {
  World::RegisterTemplate("Prefab/UI/UITouch", [] {
    engine::Object* o = World::Create("UITouch");
    o->AddComponent<UITouch>();
    return o;
  });
  // The lambda keeps a reference to the table row. That holds because kPads has static storage; a
  // row of a local table would be gone by the time the template is used.
  for (const PadSpec& pad : kPads) World::RegisterTemplate(pad.path, [&pad] { return MakePad(pad); });
  World::RegisterTemplate("Prefab/UI/ButtonExit", [] {
    engine::Object* o = World::Create("ButtonExit");
    auto* sr = o->AddComponent<engine::SpriteRenderer>();
    sr->sprite = "ButtonExit";
    sr->sortingOrder = 100;
    o->AddComponent<UIButtonExit>()->sr = sr;
    return o;
  });
  RegisterSoundTemplates();
}

engine::Object* CreateCameraRig(float x, float y) {
  engine::Object* o = World::Create("Main Camera");
  o->transform.SetPosition({x, y, -10});
  auto* cam = o->AddComponent<engine::Camera>();
  // Half the logical height: 80 units up and 80 down make the 160 that CameraUtil fits.
  cam->orthographicSize = 80;
  cam->aspect = 256.0f / 160.0f;
  auto* util = o->AddComponent<CameraUtil>();
  // Without an entry here CameraUtil::Start returns early and the viewport is never fitted.
  util->fixedCamera.push_back(cam);
  return o;
}

namespace {

// Placeholder art for the pad scene when no atlas has been loaded: arrows, a ball and a runner block.
void EnsurePadSceneArt() {
  // Art from a loaded atlas is kept; the sheet is drawn only when one of these two frames is
  // missing.
  if (engine::Atlas::Find("KeyPadLeft") && engine::Atlas::Find("PadSceneRunner")) return;
  constexpr int kSize = 32;
  engine::Image sheet = engine::Image::Filled(kSize * 5, kSize, {0, 0, 0, 0});
  auto disc = [&](int cell, engine::Image::Pixel color) {
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // Pixels run from 0 to 31, so the centre of a cell lies at 15.5 and the disc just reaches
        // the cell's edges.
        float dx = float(x) - 15.5f, dy = float(y) - 15.5f;
        if (dx * dx + dy * dy <= 15.5f * 15.5f) sheet.Set(cell * kSize + x, y, color);
      }
  };
  auto arrow = [&](int cell, int dir) {  // 0 left, 1 right, 2 up
    for (int y = 0; y < kSize; ++y)
      for (int x = 0; x < kSize; ++x) {
        // u runs toward the tip and v across it, so one triangle test serves all three directions.
        // The half height shrinks from 9 at u = 8 to 1 at u = 24.
        int u = dir == 0 ? 31 - x : dir == 1 ? x : 31 - y;
        int v = dir == 2 ? x : y;
        if (u >= 8 && u <= 24 && std::abs(v - 16) <= (24 - u) / 2 + 1) sheet.Set(cell * kSize + x, y, {30, 30, 60, 255});
      }
  };
  // The discs go first, because the arrows and the red block are drawn over them.
  for (int i = 0; i < 4; ++i) disc(i, {200, 200, 230, 255});
  arrow(0, 0);
  arrow(1, 1);
  arrow(2, 2);
  for (int y = 10; y < 22; ++y)
    for (int x = 10; x < 22; ++x) sheet.Set(3 * kSize + x, y, {200, 40, 40, 255});  // attack: a red block
  for (int y = 4; y < 28; ++y)
    for (int x = 8; x < 24; ++x) sheet.Set(4 * kSize + x, y, {250, 200, 40, 255});
  engine::Atlas::AddSheetImage("padscene", std::move(sheet));
  const char* names[] = {"KeyPadLeft", "KeyPadRight", "KeyPadJump", "KeyPadAttack", "PadSceneRunner"};
  // Frame i must match the cell drawn above: the jump pad is cell 2, so its frame starts at pixel
  // 64.
  for (int i = 0; i < 5; ++i) engine::Atlas::AddFrame({names[i], "padscene", i * kSize, 0, kSize, kSize});
}

// Moves its sprite with the pads; each pad plays its own effect when pressed.
class PadSceneController : public engine::Component {
 public:
  engine::Object* runner = nullptr;
  engine::TextLabel* label = nullptr;
  UITouch::AreaPtr left, right, jump, attack;
  float vy = 0;

  void Start() override {
    // Instantiates a pad, gives its touch area a key code and returns the area, or null when the
    // template or its button is missing.
    auto pad = [](const char* path, Input::Key key) {
      engine::Object* o = World::Instantiate(path);
      auto* b = o ? o->GetComponent<UISpriteButton>() : nullptr;
      if (!b) return UITouch::AreaPtr{};
      if (b->area()) b->area()->keyCode = int(key);
      return b->area();
    };
    left = pad("Prefab/UI/KeyPadLeft", Input::Key::Left);
    right = pad("Prefab/UI/KeyPadRight", Input::Key::Right);
    jump = pad("Prefab/UI/KeyPadJump", Input::Key::Up);
    attack = pad("Prefab/UI/KeyPadAttack", Input::Key::RightShift);
  }

  void Update() override {
    if (!runner || !left) return;
    engine::Vector3 p = runner->transform.position();
    SoundManager* sound = SoundManager::I;
    if (left->Touch()) p.x -= 1.5f;
    if (right->Touch()) p.x += 1.5f;
    // A jump starts only on the floor at y 48. Speed 4 falling by 0.25 a frame lifts the runner 34
    // units, to y 82, in 16 frames.
    if (jump->Press() && p.y <= 48) vy = 4;
    if (left->Press() && sound) sound->SoundPlay(4);
    if (right->Press() && sound) sound->SoundPlay(5);
    if (jump->Press() && sound) sound->SoundPlay(8);
    if (attack->Press() && sound) sound->SoundPlay(11);
    auto* sr = runner->GetComponent<engine::SpriteRenderer>();
    if (attack->Press()) sr->flipX = !sr->flipX;
    p.y += vy;
    vy -= 0.25f;
    // Gravity is applied on the floor too, so the speed has to be cleared here or it would keep
    // growing downward.
    if (p.y < 48) p.y = 48, vy = 0;
    // Holds the runner's centre 16 units inside the view, which spans x 0 to 256 with the rig at
    // its default place.
    if (p.x < 16) p.x = 16;
    if (p.x > 240) p.x = 240;
    runner->transform.SetPosition(p);
    if (label) label->text = "x " + std::to_string(int(p.x)) + "  パッドで動かす";
  }
};

}  // namespace

void RegisterPadScene() {
  World::RegisterScene("PadScene", [] {
    // The art comes first so that the frames named below exist when the sprites are set up.
    EnsurePadSceneArt();
    CreateCameraRig();
    UITouch::Create();
    SoundManager::Create();
    engine::Object* runner = World::Create("Runner");
    runner->transform.SetPosition({128, 48, 0});
    runner->AddComponent<engine::SpriteRenderer>()->sprite = "PadSceneRunner";
    engine::Object* text = World::Create("Label");
    text->transform.SetPosition({128, 140, 0});
    auto* label = text->AddComponent<engine::TextLabel>();
    label->fontSize = 10;
    engine::Object* root = World::Create("PadScene");
    auto* c = root->AddComponent<PadSceneController>();
    c->runner = runner;
    c->label = label;
    root->AddComponent<QuitOnEscapeOrBack>();
  });
}
