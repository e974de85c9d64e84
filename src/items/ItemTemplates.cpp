// The item, weapon and coin templates, and the runner's item and weapon messages.
#include "AssetNames.h"
#include "items/AreaWeapons.h"
#include "items/Coin.h"
#include "items/Item.h"
#include "items/Weapons.h"
#include "platform/engine/Animator.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/TextLabel.h"
#include "runner/Runner.h"
#include "stage/StageTemplates.h"

namespace World = engine::World;
namespace sprite = asset_names::sprite;
namespace anim = asset_names::anim;

namespace {

constexpr int kItemOrder = 30;

// A path that already has a template keeps it, so registering twice changes nothing.
void Register(const std::string& path, World::TemplateBuilder builder) {
  if (!World::HasTemplate(path)) World::RegisterTemplate(path, std::move(builder));
}

// The builder captures the name, sprite and clip as pointers and views without copying their
// characters, so whatever is passed must live as long as the template. The path is not captured
// and may be a temporary.
template <class T>
void RegisterSprite(const std::string& path, const char* name, std::string_view spriteName, std::string_view clip,
                    int order) {
  Register(path, [name, spriteName, clip, order] {
    engine::Object* o = SpriteObject(name, spriteName, order);
    // With an empty clip no Animator is added here, which is why the peel's SetAnimSpeed accepts a
    // null one.
    if (!clip.empty()) o->AddComponent<engine::Animator>()->Play(clip);
    o->AddComponent<T>();
    return o;
  });
}

}  // namespace

namespace Items {

void RegisterTemplates() {
  for (int t = 0; t < kItemTypeCount; ++t) {
    // Also keeps kinds without a template from registering a path built from their table name.
    if (!Item::Creatable(ItemType(t))) continue;
    const char* name = Item::itemName[size_t(t)];
    // Item sprites carry the template names of the kinds.
    RegisterSprite<Item>(std::string("Prefab/Item/") + name, name, name, {}, kItemOrder);
  }
  Register("Prefab/Item/ItemLabel", [] {
    engine::Object* o = World::Create("ItemLabel");
    auto* text = o->AddComponent<engine::TextLabel>();
    text->fontSize = 6;
    text->outlineColor = {0, 0, 0, 1};
    // One above the items, so the digits are drawn over the weapon they belong to.
    text->sortingOrder = kItemOrder + 1;
    o->AddComponent<ItemLabel>();
    return o;
  });
  RegisterSprite<WeaponPeel>("Prefab/Runner/WeaponPeel", "WeaponPeel", sprite::WeaponPeel, {}, kItemOrder);
  RegisterSprite<WeaponKnife>("Prefab/Runner/WeaponKnife", "WeaponKnife", sprite::WeaponKnife, {}, kItemOrder);
  RegisterSprite<WeaponShuriken>("Prefab/Runner/WeaponShuriken", "WeaponShuriken", sprite::WeaponShuriken0, {},
                                 kItemOrder);
  RegisterSprite<WeaponBoomerang>("Prefab/Runner/WeaponBoomerang", "WeaponBoomerang", sprite::WeaponBoomerang0,
                                  anim::WeaponBoomerangSpin, kItemOrder);
  Weapons::RegisterAreaTemplates();
  // Map coins at order 5 are drawn behind dropped coins at 25, and both behind items at 30.
  RegisterSprite<Coin>("Prefab/Object/Coin", "Coin", sprite::Coin0, anim::CoinSpin, 5);
  RegisterSprite<DropCoin>("Prefab/Object/DropCoin", "DropCoin", sprite::Coin0, anim::CoinSpin, 25);
}

// The number beside each name is how many values its handler reads, and it equals what the
// matching NetSend function packs. Change the sender, the number and the handler together.
void InstallHooks() {
  // The type arrives as a plain number and is cast unchecked; Item::Create refuses the kinds that
  // have no template.
  Runner::AddMessage("NetProcItem", 3, [](Runner& r, const auto& a) {
    Item::Create(float(a[0]), float(a[1]), ItemType(a[2]), &r);
  });
  Runner::AddMessage("NetProcPeel", 3, [](Runner& r, const auto& a) { Weapons::NetProcPeel(r, a[0], a[1], a[2]); });
  Runner::AddMessage("NetProcKnife", 4,
                     [](Runner& r, const auto& a) { Weapons::NetProcKnife(r, a[0], a[1], a[2], a[3]); });
  Runner::AddMessage("NetProcShuriken", 4,
                     [](Runner& r, const auto& a) { Weapons::NetProcShuriken(r, a[0], a[1], a[2], a[3]); });
  Runner::AddMessage("NetProcBoomerang", 4,
                     [](Runner& r, const auto& a) { Weapons::NetProcBoomerang(r, a[0], a[1], a[2], a[3]); });
  Weapons::InstallAreaMessages();
  // For the peel, knife, shuriken and boomerang, Fire only sends a message. The weapon appears,
  // and the bullet is spent, when the handler above runs.
  Runner::hooks.fireWeapon = Weapons::Fire;
  Runner::hooks.dropCoins = [](Runner& r, engine::Vector2 p, int count) { DropCoin::Spread(&r, p, count); };
}

}  // namespace Items
