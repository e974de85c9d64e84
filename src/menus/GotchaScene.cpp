/*
 * Runs the lottery screen, its bouncing silhouettes and the odds list. A press on a roll button
 * leads to DecideRunner, which draws and records the result at once; everything after that only
 * reveals it. Update then moves phase from Shaking through Chosen and GotIt to Done, with step
 * restarting at 0 for each animated phase. The silhouettes hold no phase of their own: they poll
 * the scene's runner and nameShown() to decide whether to bounce, drop out, drift to the centre or
 * show in full colour. The scene's own transform follows the chosen silhouette and serves as the
 * origin of the effects.
 */
#include "menus/GotchaScene.h"

#include <algorithm>

#include "AssetNames.h"
#include "effects/BlurSprite.h"
#include "effects/Effects.h"
#include "frame/ExMath.h"
#include "frame/Rand.h"
#include "frame/SoundManager.h"
#include "menus/GotchaLogic.h"
#include "menus/Menus.h"
#include "persistence/EJSaveData.h"
#include "platform/Localization.h"
#include "platform/Log.h"
#include "platform/engine/World.h"
#include "progression/SaveData.h"
#include "runner/AttackManager.h"
#include "runner/RunnerSprite.h"
#include "services/SocialManager.h"

namespace World = engine::World;
using engine::Object;
using engine::Vector2;

namespace {

constexpr const char* kRunnerTemplate = "Prefab/Runner/GotchaRunner";
constexpr engine::Color kButton{0.2f, 0.45f, 0.85f, 1};
constexpr engine::Color kSmall{0.25f, 0.25f, 0.35f, 1};
constexpr engine::Color kGold{0.85f, 0.6f, 0.1f, 1};
// The neon picture's own colour; the glow multiplies it.
constexpr engine::Color kNeonBase{0.28f, 0.2f, 0.45f, 1};
constexpr int kOrderRunner = 100;
using ExMath::kPi;

// Each channel is capped at 1, so the glow saturates unevenly. At c = 3.5 red reaches 0.98 and
// green 0.7, while blue would be 1.575 and stops at 1.
void SetNeon(engine::SpriteRenderer* neon, float c, float a) {
  if (!neon) return;
  neon->color = {std::min(1.0f, kNeonBase.r * c), std::min(1.0f, kNeonBase.g * c), std::min(1.0f, kNeonBase.b * c),
                 std::min(1.0f, a)};
}

// A beam from the chosen silhouette: the area laser's look, without owner or sound (it hurts nothing here).
void Beam(Vector2 from, float speed, float angle) {
  EffectDash::Create(from, {ExMath::Cos(angle) * speed * 0.25f, ExMath::Sin(angle) * speed * 0.25f}, speed);
}

}  // namespace

// Expects the level after the roll: a first win leaves 1, so anything from 2 up is a level-up. A
// premium win that takes a runner from 1 to 3 gives "LEVEL UP!(+2)" and LV3. The shown level stops
// at 999.
std::string GotchaScene::ResultText(bool premium, int level) {
  if (level < 2) return "GOTCHA!";
  const std::string lv = std::to_string(std::min(level, 999));
  return premium ? "LEVEL UP!(+2)\n\nLV" + lv : "LEVEL UP!\n\nLV" + lv;
}

void GotchaScene::Awake() {
  MenuScene::Awake();
  instance = this;
  SoundManager::Create();
  GotchaLogic::Initialize();
  AttackManager::Create();

  Object* neonObject = MenuUi::Node("Neon", nullptr, {0, 0});
  neon = MenuUi::Box(neonObject, {256, 160}, kNeonBase, 10);
  Object* city = MenuUi::Node("City", nullptr, {0, -70});
  MenuUi::Box(city, {256, 20}, {0.05f, 0.05f, 0.1f, 1}, 11);

  Object* coin = MenuUi::Node("Label Coin", nullptr, {-118, 68});
  MenuUi::Picture(coin, "Icon", {0, 0}, std::string(asset_names::sprite::ItemCoin), 200);
  coinLabel = MenuUi::Label(coin, "Count", {8, 0}, "0", 8, 200, engine::TextLabel::Align::Left);
  buttons.Make("Button Odds", nullptr, {96, 68}, {60, 14}, "MenuOdds", kSmall, [this] { OnClickGotchaInfo(); }, 6);

  popup = MenuUi::Node("Popup", nullptr, {0, 0});
  MenuUi::Box(popup, {200, 84}, {0.05f, 0.05f, 0.15f, 0.92f}, 400);
  priceLabel = MenuUi::Label(popup, "Label Price", {0, 20}, "", 8, 401);
  buttons.Make("Button Regular", popup, {-48, -18}, {88, 22}, "MenuRegular", kGold, [this] { OnClickGotchaC(); }, 6.5f, 402);
  buttons.Make("Button Premium", popup, {48, -18}, {88, 22}, "MenuPremium", {0.6f, 0.2f, 0.7f, 1}, [this] { OnClickGotchaP(); }, 6.5f, 402);

  nameLabel = MenuUi::Label(MenuUi::Node("Label Name", nullptr, {0, 48}), "Label", {0, 0}, "", 12, 500);
  // This label must start hidden: nameShown() reads its active state, and ShowCenter would
  // otherwise skip the drift and show the runner at full size at once.
  nameLabel->gameObject()->SetActive(false);
  textLabel = MenuUi::Label(MenuUi::Node("Label Result", nullptr, {0, -42}), "Label", {0, 0}, "", 7, 500);
  textLabel->color = {1, 0.9f, 0.3f, 1};
  textLabel->gameObject()->SetActive(false);
  guide1 = MenuUi::Node("Guide1", nullptr, {0, 32});
  MenuUi::Label(guide1, "Label", {0, 0}, MenuUi::Wrap(Localization::Get("GotchaGuide1"), 220, 5.5f), 5.5f, 500);
  guide1->SetActive(false);
  guide2 = MenuUi::Node("Guide2", nullptr, {0, 32});
  MenuUi::Label(guide2, "Label", {0, 0}, MenuUi::Wrap(Localization::Get("GotchaGuide2"), 220, 5.5f), 5.5f, 500);
  guide2->SetActive(false);
  buttonNext = buttons.Make("Button Next", nullptr, {60, -66}, {72, 18}, "MenuNext", kButton, [this] { OnClickNext(); }, 8, 510).object.get();
  buttonShare = buttons.Make("Button Share", nullptr, {-20, -66}, {64, 18}, "MenuShare", kSmall, [this] { OnClickShare(); }, 8, 510).object.get();
  buttons.Make("Button Back", nullptr, {-100, -68}, {48, 14}, "MenuBack", kSmall, [this] { OnClickBack(); }, 7);
  noticeLabel = MenuUi::Label(MenuUi::Node("Label Notice", nullptr, {0, 0}), "Label", {0, 0}, "", 5, 600);
  noticeLabel->gameObject()->SetActive(false);
}

void GotchaScene::Start() {
  priceLabel->text = MenuUi::Format(Localization::Get("GotchaCoin"), std::to_string(gotchaCoinPrice));
  popup->SetActive(true);
  buttonNext->SetActive(false);
  buttonShare->SetActive(false);
  coinLabel->text = std::to_string(SaveData::GetCoin());
  SetNeon(neon, srcC, srcA);
  // Must be kNone while waiting, since any value from 0 to 17 makes the silhouettes act on a
  // result.
  runner = kNone;
  // An entry is null when the template could not be instantiated.
  for (int i = 0; i < 18; ++i) gotchaRunners[size_t(i)] = GotchaRunner::Create(this, RunnerType(i));
  phase = Phase::Waiting;
}

void GotchaScene::OnClickGotchaC() {
  const int coins = SaveData::GetCoin();
  // Exactly 3000 coins are enough. A refused press leaves the popup open, so the player can still
  // choose the other roll.
  if (coins < gotchaCoinPrice) {
    MenuSound(12);
    return;
  }
  // The price is taken and stored before the draw, so the roll that follows is already paid for.
  SaveData::SetCoinSave(coins - gotchaCoinPrice);
  coinLabel->text = std::to_string(SaveData::GetCoin());
  MenuSound(5);
  DecideRunner(false);
}

// No coins are checked or taken here.
void GotchaScene::OnClickGotchaP() {
  popup->SetActive(false);
  DecideRunner(true);
}

// Hides the popup, so no second roll can be started from it. Because RollGotcha has already saved
// the win, leaving the screen during the animation does not lose it.
void GotchaScene::DecideRunner(bool premium) {
  popup->SetActive(false);
  premiumGotcha = premium;
  runner = int(GotchaLogic::RollGotcha(premium));
  // Read after the roll, so it includes the level just won; a value of 1 means the runner is new.
  const int level = EJSaveData::GetInt(SaveData::RunnerKey(RunnerType(runner)), 0);
  gotchaNew = level < 2;
  resultText = ResultText(premium, level);
  textLabel->text = resultText;
  Log::Write("Gotcha history C" + EJSaveData::GetString(SaveKey::gotchaCHistory, "") + " P" +
             EJSaveData::GetString(SaveKey::gotchaPHistory, ""));
  phase = Phase::Shaking;
  step = 0;
}

void GotchaScene::Update() {
  switch (phase) {
    case Phase::Waiting: Rand::I(); break;  // the result depends on when the player presses
    case Phase::Shaking: StepShaking(); break;
    case Phase::Chosen: StepChosen(); break;
    case Phase::GotIt: StepGotIt(); break;
    case Phase::Done: break;
  }
  // Counted outside the phases, so the share notice also disappears while the screen rests in
  // Done.
  if (noticeFrames > 0 && --noticeFrames == 0) noticeLabel->gameObject()->SetActive(false);
  MenuScene::Update();
}

void GotchaScene::StepShaking() {
  // Moves on at the sixteenth call. The silhouettes react sooner, as runner is already set.
  if (++step > 15) {
    phase = Phase::Chosen;
    step = 0;
    if (SoundManager::I) SoundManager::I->MusicPlay(SoundManager::Music::Rhapsody, false, 0.5f);
  }
}

// Brightens the neon in a straight line over 210 steps; the next call restores it and enters
// GotIt. The uncapped alpha runs from 0.3 to 1.5, so the picture is fully opaque from step 123,
// well before the colour stops changing.
void GotchaScene::StepChosen() {
  step += 1;
  if (step > chosenFrame) {
    SetNeon(neon, srcC, srcA);
    phase = Phase::GotIt;
    step = 0;
    return;
  }
  const float co = float(step) / float(chosenFrame);
  SetNeon(neon, srcC + (tgtC - srcC) * co, srcA + (tgtA - srcA) * co);
  // After a roll only this entry may be used: the other silhouettes destroy themselves in
  // FallDown(false) and their pointers are not cleared.
  GotchaRunner* chosen = gotchaRunners[size_t(runner)];
  if (chosen) transform()->SetPosition({chosen->p.x, chosen->p.y, 0});
  // A regular roll shows only the neon and the growing silhouette; the effects below belong to
  // premium rolls.
  if (!premiumGotcha) return;
  const engine::Vector3 at = transform()->position();
  EffectEnergy::Create(gameObject(), co + 0.5f, 0.92f);
  if (step % 4 == 0) EffectCharge::Create(at.x, at.y, co * 40 + 16, 3, 0.75f);
  // Beams grow more frequent as the reveal nears: n falls from 12 at the first step to 3 at the
  // last, so the chance per step rises from about 1 in 12 to 1 in 3.
  const int n = std::max(1, int(13 - 10 * co));
  if (Rand::I() % n == 0) {
    const float speed = Rand::FU() * 20 + 20;
    Beam({at.x, at.y}, speed, Rand::FS() * kPi);
  }
}

// The first call shows the result, calls up to step 120 hold it, step 121 takes the capture and
// the next call brings up the buttons.
void GotchaScene::StepGotIt() {
  const engine::Vector3 at = transform()->position();
  if (step == 0) {
    nameLabel->text = Localization::Get("RunnerName" + std::to_string(runner));
    nameLabel->gameObject()->SetActive(true);
    textLabel->gameObject()->SetActive(true);
    if (!premiumGotcha) {
      // The counter already includes this roll, so 1 means the first regular roll has just been
      // made.
      const int rolls = EJSaveData::GetInt(SaveKey::gotchaC, 0);
      if (rolls == 1) guide1->SetActive(true);
      if (rolls == 2) guide2->SetActive(true);
    }
    if (SoundManager::I)
      SoundManager::I->MusicPlay(gotchaNew ? SoundManager::Music::Mambo : SoundManager::Music::Start, false, 0.7f);
    if (premiumGotcha) {
      for (int i = 0; i < 8; ++i) {
        const float speed = Rand::FU() * 50 + 10;
        Beam({at.x, at.y}, speed, Rand::FS() * kPi);
      }
      // One spark every two units across the 256-wide screen, 128 in all.
      for (int x = 0; x < 256; x += 2) {
        const float y = Rand::FU() * 24;
        const float vx = Rand::FS(), vy = Rand::FU() * 3;
        const float scale = Rand::FU() + 0.5f;
        EffectSpark::Create({float(x), y}, {vx, vy}, scale, Rand::I() % 60 + 30);
      }
    }
  }
  step += 1;
  if (step <= 120) {
    if (premiumGotcha) EffectEnergy::Create(gameObject(), 1, 0.92f);
    return;
  }
  if (step == 121) {
    if (premiumGotcha) {
      EffectCharge::Create(at.x, at.y, 192, 3, 0.75f);
      Beam({at.x, at.y}, 30, 0);
      Beam({at.x, at.y}, 30, kPi);
    }
    // Captured one call before Next and Share are activated, which keeps those two buttons out of
    // the picture.
    SocialManager::Capture();
    return;
  }
  buttonNext->SetActive(true);
  buttonShare->SetActive(true);
  phase = Phase::Done;
}

void GotchaScene::OnClickGotchaInfo() {
  MenuSound(18);
  World::LoadScene(Scenes::kGotchaOdds);
}

void GotchaScene::OnClickBack() { World::LoadScene(Scenes::kShop); }
void GotchaScene::OnClickNext() { World::LoadScene(Scenes::kShop); }

// The button is only active from the end of GotIt, so runner is a real type here and its name key
// exists in the range 0 to 17. Pressing again replaces the notice and restarts its 300 updates.
void GotchaScene::OnClickShare() {
  const std::string text = Localization::Get("Gotcha") + " " + Localization::Get("RunnerName" + std::to_string(runner)) +
                           "\n\n" + Localization::Get("StoreURL") + "\n" + Localization::Get("Hash") + "\n";
  SocialManager::Shared shared = SocialManager::Share(text);
  noticeLabel->text = MenuUi::Wrap(shared.notice, 236, 5);
  noticeLabel->gameObject()->SetActive(true);
  noticeFrames = 300;
}

void GotchaScene::OnDestroy() {
  MenuScene::OnDestroy();
  // Clears the pointer only if it is still ours, so a scene that has since registered itself keeps
  // its place.
  if (instance == this) instance = nullptr;
}

// --- silhouettes ---

GotchaRunner* GotchaRunner::Create(GotchaScene* scene, RunnerType type) {
  Object* o = World::Instantiate(kRunnerTemplate);
  if (!o) return nullptr;
  auto* r = o->GetComponent<GotchaRunner>();
  // Both fields have to be set before Start runs, because Start picks the sprite from runner.
  r->scene = scene;
  r->runner = type;
  return r;
}

void GotchaRunner::Start() {
  sr = gameObject()->GetComponent<engine::SpriteRenderer>();
  sr->sprite = RunnerSprite::GetRunnerSpriteName(runner, true);
  // Black tint turns the normal runner sprite into a silhouette; ShowCenter sets white to reveal
  // it.
  sr->color = {0, 0, 0, 1};
  sr->sortingOrder = kOrderRunner;
  const float z = transform()->position().z;
  const float x = Rand::FU() * 240 + 8;
  const float y = Rand::FU() * 120 + 8;
  // Positions here run from 0 to 256 across and 0 to 160 up, with the centre at (128, 80), unlike
  // the menu nodes above, which are placed around (0, 0).
  p = {x, y, z};
  const float vx = Rand::FS();
  const float vy = Rand::FS();
  v = Vector2{vx, vy} * 2.0f;
  rz = Rand::FS() * 5.092958f;
  BlurSprite::Create(gameObject(), 5);
}

// Looks at the scene's result on every update, so all silhouettes change behaviour as soon as
// DecideRunner sets it. Without a scene they simply keep bouncing.
void GotchaRunner::GameUpdate() {
  if (!scene || scene->runner == GotchaScene::kNone) {
    FallDown(true);
  } else if (int(runner) == scene->runner) {
    ShowCenter();
  } else {
    FallDown(false);
  }
}

// Moves the silhouette under constant gravity. With bound set it stays between heights 8 and 160;
// without it there is no floor or ceiling, and it falls off the screen and is destroyed. The side
// walls turn it back in both cases.
void GotchaRunner::FallDown(bool bound) {
  v.y -= 0.08f;
  p.x += v.x;
  p.y += v.y;
  if (p.x <= 0 || p.x >= 256) {
    // The extra 1% carries it back inside the edge: from x = 1 with v.x = -2 it reaches -1, turns
    // to 2.02 and ends at 1.02.
    v.x = v.x * -1.01f;
    p.x += v.x;
  }
  if (bound) {
    if (p.y > 160) {
      p.y = 160;
      v.y = -v.y;
    } else if (p.y < 8) {
      p.y = 8;
      v.y = -v.y;
      const float fx = Rand::FS(), fy = Rand::FU();
      // The floor keeps 70% of the speed and adds a random kick, so the silhouettes go on bouncing
      // however long the player waits.
      v = v * 0.7f + Vector2{fx, fy} * 2.0f;
      rz = 0.5f * rz + Rand::FS() * 10.185916f;
    }
  } else if (p.y < -32) {
    World::Destroy(gameObject());
    // Leaves before the transform is touched, as the object has just been given up.
    return;
  }
  transform()->SetPosition(p);
  angle += rz;
  transform()->SetLocalEulerAngles({0, 0, angle});
}

// Until the name shows, each update covers 2% of the remaining way to the centre, which leaves
// about 1% after the roughly 226 updates of Shaking and Chosen. Then it snaps upright to double
// size in its real colours.
void GotchaRunner::ShowCenter() {
  if (scene->nameShown()) {
    sr->color = engine::Color::White();
    angle = 0;
    transform()->SetLocalEulerAngles({0, 0, 0});
    transform()->SetLocalScale({2, 2, 1});
    return;
  }
  step += 1;
  p.x += (128 - p.x) * 0.02f;
  p.y += (80 - p.y) * 0.02f;
  transform()->SetPosition(p);
  angle += Rand::FS() * 20 - 40;
  transform()->SetLocalEulerAngles({0, 0, angle});
  // The fourth power keeps a regular silhouette tiny for long and lets it swell late: the scale is
  // about 0.01 at first, 0.22 at step 105 and 1.25 at step 210. A premium one has scale 0, so only
  // the effects at its position show where it is.
  const float e = scene->premiumGotcha ? 0.0f : float(step) / 210.0f * 0.7f + 0.3f;
  const float s = e * e * e * e * 1.25f;
  transform()->SetLocalScale({s, s, 1});
}

// Has to run before GotchaScene::Start, which creates the silhouettes from this template by name.
void RegisterGotchaTemplates() {
  World::RegisterTemplate(kRunnerTemplate, [] {
    Object* o = World::Create("GotchaRunner");
    o->AddComponent<engine::SpriteRenderer>();
    o->AddComponent<GotchaRunner>();
    return o;
  });
}

// --- odds ---

std::string GotchaOddsScene::OddsText() {
  // Fills the zero rates first; types 0 to 11 would otherwise have no odds to list. Type 0 comes
  // out at 7.25 percent.
  GotchaLogic::Initialize();
  std::string text = "\n" + Localization::Get("GochaOdds") + "\n\n\n";
  for (int i = 0; i < 18; ++i)
    text += Localization::Get("RunnerName" + std::to_string(i)) + " : " + MenuUi::Shortest(GotchaLogic::GetOdds(i)) + "%\n";
  return text;
}

void GotchaOddsScene::Awake() {
  MenuScene::Awake();
  SoundManager::Create();
  GotchaLogic::Initialize();
  MenuUi::KeyLabel(MenuUi::Node("Label Title", nullptr, {0, 64}), "Label", {0, 0}, "GochaOdds", 10, 200);
  // The list in two columns of nine, so it fits the screen in both languages.
  for (int col = 0; col < 2; ++col) {
    std::string lines;
    // The left column takes types 0 to 8, the right one 9 to 17.
    for (int i = col * 9; i < col * 9 + 9; ++i)
      lines += Localization::Get("RunnerName" + std::to_string(i)) + " : " + MenuUi::Shortest(GotchaLogic::GetOdds(i)) + "%\n";
    // Drops the last line break, so the label holds exactly nine lines.
    lines.pop_back();
    auto* l = MenuUi::Label(MenuUi::Node("Label Odds" + std::to_string(col), nullptr, {col == 0 ? -116.0f : 8.0f, -2}), "Label",
                            {0, 0}, lines, 7, 200, engine::TextLabel::Align::Left);
    // Only the left column is kept in text; the full list comes from OddsText.
    if (col == 0) text = l;
  }
  buttons.Make("Button Exit", nullptr, {0, -68}, {64, 16}, "MenuBack", kSmall, [] {
    MenuSound(11);
    World::LoadScene(Scenes::kGotcha);
  }, 7);
}
