/*
 * Shows the 18 runners as cards on three pages and lets the player choose an owned one for the
 * server selection. Awake builds all the cards once, Fill writes the saved levels, texts and
 * colours into them, and ShowPage only switches which six are active. One index, 0 to 17, ties
 * together a card, its runner type, its save key and its text keys, so their order must match.
 */
#include <algorithm>

#include "AssetNames.h"
#include "frame/Rand.h"
#include "frame/SoundManager.h"
#include "menus/Menus.h"
#include "persistence/EJSaveData.h"
#include "platform/Localization.h"
#include "platform/engine/World.h"
#include "progression/SaveData.h"
#include "runner/RunnerSprite.h"
#include "services/CommunityLink.h"

namespace World = engine::World;
using engine::Object;

namespace {
constexpr engine::Vector2 kCardSize{82, 52};
// The text width is slightly under the card's 82, which leaves a margin of three units on each
// side of a wrapped line.
constexpr float kTextWidth = 76, kTextSize = 4.5f;
constexpr engine::Color kSmall{0.25f, 0.25f, 0.35f, 1};
constexpr engine::Color kGold{0.85f, 0.6f, 0.1f, 1};
}  // namespace

void SelectShop::Awake() {
  MenuScene::Awake();
  I = this;
  Object* coin = MenuUi::Node("Label Coin", nullptr, {-118, 68});
  MenuUi::Picture(coin, "Icon", {0, 0}, std::string(asset_names::sprite::ItemCoin), 200);
  coinLabel = MenuUi::Label(coin, "Count", {8, 0}, "0", 8, 200, engine::TextLabel::Align::Left);
  MenuUi::KeyLabel(MenuUi::Node("Label Title", nullptr, {0, 68}), "Label", {0, 0}, "MenuShop", 10, 200);
  buttons.Make("Button Lottery", nullptr, {96, 68}, {60, 16}, "MenuLottery", kGold, [] {
    MenuSound(11);
    World::LoadScene(Scenes::kGotcha);
  }, 7);

  Object* panel = MenuUi::Node("Runner Panel", nullptr, {0, 0});
  for (int i = 0; i < 18; ++i) {
    // The slot is the place within a page. Card 13 has slot 1 on the third page.
    const int slot = i % kPerPage;
    // Three columns and two rows: slot 1 lies at (0, 22) and slot 5 at (85, -33). Cards of
    // different pages share the same places, so only one page may be active at a time.
    const engine::Vector2 at{float(slot % 3 - 1) * 85.0f, slot < 3 ? 22.0f : -33.0f};
    auto& b = buttons.Make("Button Runner" + std::to_string(i), panel, at, kCardSize, "", {1, 1, 1, 1},
                           [this, i] { OnClickRunner(i); });
    Card& c = cards[size_t(i)];
    c.object = b.object.get();
    c.plate = b.back;
    // The button is made with a white back, and the plate colour is set afterwards; Fill later
    // recolours it according to ownership.
    c.plate->color = {0.2f, 0.3f, 0.55f, 1};
    // The shadow sits one unit left of and below the picture and one order behind it.
    c.shadow = MenuUi::Picture(c.object, "Shadow", {-27, 7}, "", MenuButtons::kOrder + 1, 1.5f);
    c.picture = MenuUi::Picture(c.object, "Picture", {-28, 8}, "", MenuButtons::kOrder + 2, 1.5f);
    c.name = MenuUi::Label(c.object, "Label Name", {10, 16}, "", 6.5f, MenuButtons::kOrder + 2);
    c.level = MenuUi::Label(c.object, "Label Level", {10, 6}, "", 6, MenuButtons::kOrder + 2);
    c.level->color = {1, 0.9f, 0.3f, 1};
    c.text = MenuUi::Label(c.object, "Label Text", {0, -13}, "", kTextSize, MenuButtons::kOrder + 2);
  }

  buttons.Make("Button Back", nullptr, {-100, -68}, {48, 14}, "MenuBack", kSmall, [] { World::LoadScene(Scenes::kTitle); }, 7);
  // Adding kPages - 1 steps back without going negative: from page 0 it passes 2, and from page 2
  // it passes 4, which wraps to 1.
  buttons.AddText(buttons.Make("Button Prev", nullptr, {-30, -68}, {22, 14}, "", kSmall, [this] { ShowPage(page + kPages - 1); }), "<", 8);
  pageLabel = MenuUi::Label(MenuUi::Node("Label Page", nullptr, {0, -68}), "Label", {0, 0}, "", 7, 200);
  buttons.AddText(buttons.Make("Button Next", nullptr, {30, -68}, {22, 14}, "", kSmall, [this] { ShowPage(page + 1); }), ">", 8);
  buttons.Make("Button Community", nullptr, {96, -68}, {60, 14}, "MenuCommunity", kSmall, [] { CommunityLink::OpenCommunityPage(); }, 5.5f);
  SoundManager::Create();
  // The cards must exist before Fill writes to them, and ShowPage then hides the two other pages,
  // which were built active in the same places.
  Fill();
  ShowPage(0);
}

// Rereads the save and resets both looks completely, so it can be called again after levels or
// coins change.
void SelectShop::Fill() {
  for (int i = 0; i < 18; ++i) {
    const RunnerType type = RunnerType(i);
    Card& c = cards[size_t(i)];
    // A missing key counts as level 0. The cap affects only the display: a stored 1200 shows as
    // "LV 999".
    const int level = std::min(EJSaveData::GetInt(SaveData::RunnerKey(type), 0), 999);
    const std::string sprite = RunnerSprite::GetRunnerSpriteName(type, false);
    c.picture->sprite = sprite;
    c.shadow->sprite = sprite;
    // The shadow is the same sprite drawn in half-transparent black.
    c.shadow->color = {0, 0, 0, 0.5f};
    c.name->text = Localization::Get("RunnerName" + std::to_string(i));
    c.text->text = MenuUi::Wrap(Localization::Get("RunnerText" + std::to_string(i)), kTextWidth, kTextSize);
    // Not owned: the level is blank, and picture, plate and texts are dimmed, though the name and
    // description can still be read.
    if (level <= 0) {
      c.name->color = c.text->color = MenuUi::kGray;
      c.plate->color = {0.25f, 0.25f, 0.28f, 1};
      c.level->text.clear();
      c.picture->color = {0.3f, 0.3f, 0.3f, 1};
    } else {
      c.name->color = c.text->color = engine::Color::White();
      c.plate->color = {0.2f, 0.3f, 0.55f, 1};
      c.level->text = "LV " + std::to_string(level);
      c.picture->color = engine::Color::White();
    }
  }
  coinLabel->text = std::to_string(SaveData::GetCoin());
}

void SelectShop::ShowPage(int p) {
  // The remainder wraps at the end, so Next on page 2 passes 3 and returns to 0. Callers must not
  // pass a negative page, since the remainder would be negative and no card would show.
  page = p % kPages;
  for (int i = 0; i < 18; ++i) cards[size_t(i)].object->SetActive(i / kPerPage == page);
  pageLabel->text = std::to_string(page + 1) + " / " + std::to_string(kPages);
}

void SelectShop::Update() {
  Rand::I();  // the shared generator runs while the player chooses
  MenuScene::Update();
}

void SelectShop::OnClickRunner(int i) {
  // Checks the save itself rather than the card's look. A missing key and a level of 0 are both
  // refused with a sound, and the scene stays.
  if (EJSaveData::GetInt(SaveData::RunnerKey(RunnerType(i)), -1) <= 0) {
    MenuSound(12);
    return;
  }
  // Set before the scene change, because the server selection takes its picture and the game's
  // runner from it.
  Game::runnerType = RunnerType(i);
  MenuSound(16);
  World::LoadScene(Scenes::kServer);
}

void SelectShop::OnDestroy() {
  MenuScene::OnDestroy();
  // Cleared only if it still points here, so a controller that has already taken over the pointer
  // keeps it.
  if (I == this) I = nullptr;
}
