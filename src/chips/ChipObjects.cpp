/*
 * Turns map chips into live objects and supplies the templates and hooks this depends on. Install
 * registers a builder for each prefab path and then points the Map hooks at code here.
 * ChipObjects::Create, set as one of those hooks, picks a class by chip, measures runs of equal
 * chips where one object covers several cells, and calls that class's own Create. Devices are
 * instantiated by path, so the templates must be registered before their chips are built. The
 * child names given to Part are the names the device classes search for, so both sides must change
 * together.
 */
#include "chips/ChipObjects.h"

#include <algorithm>
#include <string>

#include "AssetNames.h"
#include "effects/Effects.h"
#include "enemies/CloudEnemy.h"
#include "enemies/Invador.h"
#include "enemies/MegaPacChaser.h"
#include "enemies/Ninja.h"
#include "enemies/PipeFlower.h"
#include "enemies/Spike.h"
#include "enemies/WalkEnemies.h"
#include "frame/Game.h"
#include "items/Coin.h"
#include "items/Item.h"
#include "platform/Log.h"
#include "platform/engine/Animator.h"
#include "platform/engine/SpriteRenderer.h"
#include "platform/engine/World.h"
#include "runner/Runner.h"
#include "stage/StageTemplates.h"
#include "chips/Boxes.h"
#include "chips/Devices.h"

namespace World = engine::World;
using Chip = Map::Chip;
using engine::Object;
using engine::Vector2;

namespace ChipObjects {

// Scans the columns to the right of the warp, nearest first. A column whose last match lies on
// another row wins at once. A match on the warp's own row is only remembered, so a later column
// with a match on another row beats it. For a warp at (10, 3), a partner at (14, 7) gives (224,
// 112); a lone partner at (14, 3) gives (224, 48).
Vector2 WarpTarget(const Map& map, Chip pixel, int x, int y) {
  int candCol = 0;
  // The end is exclusive, so the reach is columns x + 1 to x + 8, cut at the map's right edge
  // without wrapping round.
  const int last = std::min(x + 9, map.wide());
  for (int c = x + 1; c < last; ++c) {
    int candRow = y;
    for (int r = 0; r < map.high(); ++r)
      if (map.mapChips(c, r) == pixel) {
        // Set even when r equals y, because the return after the loop needs the column of a
        // partner on the same row.
        candCol = c;
        candRow = r;
      }
    if (candRow != y) return {float(16 * candCol), float(16 * candRow)};
  }
  // Either a partner on the same row, the farthest one in reach because later columns overwrite
  // candCol, or x 0 when nothing matched.
  return {float(16 * candCol), float(16 * y)};
}

namespace {

// Size factor for the walking enemies. The Mega chips share 6 with the x6 ones, the xX chips get
// 16, and a plain chip falls through to 1.
float WalkerScale(Chip c) {
  switch (c) {
    case Chip::MegaPac: case Chip::MegaMask: return 6;
    case Chip::x2Pac: case Chip::x2Slyme: case Chip::x2Helmet: case Chip::x2Mask: return 2;
    case Chip::x4Pac: case Chip::x4Slyme: case Chip::x4Helmet: case Chip::x4Mask: return 4;
    case Chip::x6Pac: case Chip::x6Slyme: case Chip::x6Helmet: case Chip::x6Mask: return 6;
    case Chip::xXPac: case Chip::xXSlyme: case Chip::xXHelmet: case Chip::xXMask: return 16;
    default: return 1;
  }
}

// Passes null on, so a failed creation can be handed straight to the cell helper in Create.
Object* ObjectOf(engine::Component* c) { return c ? c->gameObject() : nullptr; }

}  // namespace

// The result says that the chip is handled here, not that an object came out: the inner cells of a
// floor or run return true and create nothing. Cell (x, y) lies at world (16x + ofsX, 16y), so
// column 5 with ofsX 320 lands at x 400.
bool Create(Map& map, Chip pixel, int x, int y, float ofsX) {
  const float px = float(16 * x) + ofsX, py = float(16 * y);
  auto layout = [&](int dx, int dy) { return map.GetChipLayout(x + dx, y + dy); };
  // Only kinds created through this helper are entered in the map's cell: boxes, coins, jump boxes
  // and pipe flowers. The others are not tied to a cell here. A null result leaves the cell as it
  // was.
  auto cell = [&](engine::Component* c) {
    if (Object* o = ObjectOf(c)) map.SetCell(x, y, o);
  };
  const int v = int(pixel);
  switch (pixel) {
    case Chip::ExBox:
    case Chip::WpBox:
      cell(ExBox::Create(px, py, pixel));
      return true;
    case Chip::ExBoxHop: cell(ExBoxHop::Create(px, py)); return true;
    case Chip::ReverseBox: cell(ReverseBox::Create(px, py)); return true;
    case Chip::BreakFloor:
    case Chip::BreakFloorSneak: {
      if (layout(-1, 0) == pixel || layout(0, 1) == pixel) return true;  // not the top-left cell
      // Counts right and down from the corner; larger y is higher. With a floor three wide and two
      // high whose corner is (5, 4), that cell finds xc 3 and yc 2, while the other five return
      // above. The width limit ends the count even if the layout repeats without a gap, and y - yc
      // stops it at row 0.
      int xc = 0, yc = 0;
      while (xc < map.wide() && layout(xc, 0) == pixel) ++xc;
      while (y - yc >= 0 && layout(0, -yc) == pixel) ++yc;
      BreakFloor::Create(px, py, xc, yc, pixel == Chip::BreakFloor);
      return true;
    }
    case Chip::FallCube:
    case Chip::FallCubeSneak: {
      // Only the left end of a row creates the object. The cell above is not looked at, so stacked
      // rows become separate FallCubes.
      if (layout(-1, 0) == pixel) return true;
      int count = 0;
      while (count < map.wide() && layout(count, 0) == pixel) ++count;
      FallCube::Create(px, py, count, pixel == Chip::FallCube, 32);
      return true;
    }
    // The pole keeps the map's address to erase its own cell later, so the map must outlive it.
    case Chip::PoleRunaway:
    case Chip::PoleRolling: PoleRunaway::Create(&map, px, py, pixel == Chip::PoleRolling); return true;
    case Chip::PoleCrash: PoleCrash::Create(px, py); return true;
    case Chip::Coin: cell(Coin::Create(px, py)); return true;
    case Chip::Pac: case Chip::MegaPac: case Chip::x2Pac: case Chip::x4Pac: case Chip::x6Pac: case Chip::xXPac:
      Pac::Create(px, py, WalkerScale(pixel));
      return true;
    case Chip::Slyme: case Chip::x2Slyme: case Chip::x4Slyme: case Chip::x6Slyme: case Chip::xXSlyme:
      Slyme::Create(px, py, WalkerScale(pixel));
      return true;
    case Chip::Helmet: case Chip::x2Helmet: case Chip::x4Helmet: case Chip::x6Helmet: case Chip::xXHelmet:
      Helmet::Create(px, py, WalkerScale(pixel));
      return true;
    case Chip::Mask: case Chip::MegaMask: case Chip::x2Mask: case Chip::x4Mask: case Chip::x6Mask:
    case Chip::xXMask:
      Mask::Create(px, py, WalkerScale(pixel));
      return true;
    case Chip::PacDash: PacDash::Create(px, py); return true;
    case Chip::SlymeMetal: SlymeMetal::Create(px, py); return true;
    case Chip::CloneJumper:
    case Chip::CloneLinc: CloneJumper::Create(px, py); return true;
    case Chip::CloneGuyL: CloneGuyL::Create(px, py); return true;
    case Chip::CloneTee: CloneTee::Create(px, py); return true;
    case Chip::CloneDuctP: CloneDuctP::Create(px, py); return true;
    case Chip::CloneNapoleon: CloneNapoleon::Create(px, py); return true;
    case Chip::CloneCaptain: CloneCaptain::Create(px, py); return true;
    case Chip::Spike: Spike::Create(px, py, map.CheckDirection(x, y)); return true;
    case Chip::SpikeCycle: SpikeCycle::Create(px, py, map.CheckDirection(x, y)); return true;
    case Chip::SpikeHide:
    case Chip::SpikeHideMega:
      SpikeHide::Create(px, py, map.CheckDirection(x, y), pixel == Chip::SpikeHideMega);
      return true;
    case Chip::SpikeMurio: SpikeMurio::Create(px, py, map.CheckDirection(x, y)); return true;
    case Chip::SpikeFall:
    case Chip::SpikeFallSneak: {
      if (layout(-1, 0) == pixel) return true;  // only the left end of a run
      // One SpikeFall carries the whole run: four equal chips in a row give count 4 at the left
      // one and nothing at the other three.
      int count = 0;
      while (count < map.wide() && layout(count, 0) == pixel) ++count;
      SpikeFall::Create(px, py, count, pixel == Chip::SpikeFall, 32, &map);
      return true;
    }
    case Chip::Ninja:
    case Chip::NinjaKun:
      // Under a solid chip the ninja hangs from the ceiling.
      Ninja::Create(px, py, Map::IsBlock(map.GetChip(x, y + 1)), pixel == Chip::NinjaKun);
      return true;
    case Chip::MegaPacChaser: MegaPacChaser::Create(px, py); return true;
    case Chip::Invador: Invador::Create(px, py); return true;
    case Chip::Ghost: Ghost::Create(px, py); return true;
    case Chip::GhostArima: GhostArima::Create(px, py); return true;
    case Chip::GhostPuku:
    case Chip::GhostPukuFeint: GhostPuku::Create(px, py, pixel == Chip::GhostPukuFeint); return true;
    case Chip::Galaga: Ship::Create(px, py, -1); return true;
    case Chip::Galaga2: Ship::Create(px, py, -1.75f); return true;
    case Chip::Galaga3: Ship::Create(px, py, -3); return true;
    case Chip::GalagaReverse: Ship::Create(px, py, 4); return true;
    case Chip::GalagaCurve: ShipCurve::Create(px, py, -2); return true;
    case Chip::GalagaArray: GalagaArray::Create(4); return true;  // flies relative to the camera
    case Chip::InvadorUfo:
    case Chip::InvadorUfo2: InvadorUfo::Create(px, py, pixel == Chip::InvadorUfo); return true;
    case Chip::InvadorBullet: InvadorBullet::Create(px, py, InvadorBullet::BulletType::Shot); return true;
    case Chip::InvadorBullets: InvadorBullet::Create(px, py, InvadorBullet::BulletType::Ways); return true;
    case Chip::InvadorDanmaku: InvadorBullet::Create(px, py, InvadorBullet::BulletType::Radiate); return true;
    case Chip::CloudEnemy: CloudEnemy::Create(px, py); return true;
    case Chip::CloudDrop: CloudDrop::Create(px, py); return true;
    case Chip::CloudThunder: CloudThunder::Create(px, py); return true;
    case Chip::PipeFlower:
    case Chip::PipePaclion: cell(PipeFlower::Create(px, py, pixel == Chip::PipePaclion)); return true;
    case Chip::PipePaclions:
    case Chip::PipeInvadors:
    case Chip::PipeShips: PipeGenerator::Create(px, py, pixel); return true;
    case Chip::JumpBox:
    case Chip::JumpBoxRev: cell(JumpBox::Create(px, py, pixel == Chip::JumpBoxRev)); return true;
    case Chip::WarpA:
    case Chip::WarpB: {
      // WarpTarget reads columns within the map's width, so x is first brought into that range and
      // the result is a position in the unshifted map. An x of 0 must stay 0 when the shift is
      // added, as Warp::Init takes it to mean no partner.
      Vector2 target = WarpTarget(map, pixel, map.GetLoopIX(x), y);
      // The partner in the same copy of the looping map as this warp.
      if (target.x != 0) target.x += ofsX;
      Warp::Create({px, py}, target, pixel == Chip::WarpA ? 0 : 1);
      return true;
    }
    default: break;
  }
  // The fixed-content boxes, except the one without a row.
  if (v >= 32 && v <= 47 && pixel != Chip::ExBox5) {
    // The chip itself is passed on, since one ExBox class serves this whole range of chips as well
    // as the two named cases at the top.
    cell(ExBox::Create(px, py, pixel));
    return true;
  }
  return false;
}

}  // namespace ChipObjects

// --- templates and installation ---

namespace StageDevices {

namespace {
namespace sprite = asset_names::sprite;
namespace anim = asset_names::anim;

// The first builder for a path stays. Registering again is harmless, but it also means a changed
// builder has no effect while the old template exists.
void Register(const std::string& path, World::TemplateBuilder builder) {
  if (!World::HasTemplate(path)) World::RegisterTemplate(path, std::move(builder));
}

// The parent is set before the local position, so the offset counts from the parent's centre. The
// returned child lets callers scale it or add components.
Object* Part(Object* parent, const char* name, std::string_view spriteName, int order, engine::Vector3 local) {
  Object* o = SpriteObject(name, spriteName, order);
  o->transform.SetParent(&parent->transform, false);
  o->transform.SetLocalPosition(local);
  return o;
}

// The builder copies the name pointer and the string views, not their characters, so the text must
// live as long as the template. Without a clip no Animator is added. T goes on last, when the
// sprite and any Animator are already there.
template <class T>
void RegisterSprite(const std::string& path, const char* name, std::string_view spriteName, int order,
                    std::string_view clip = {}) {
  Register(path, [=] {
    Object* o = SpriteObject(name, spriteName, order);
    if (!clip.empty()) o->AddComponent<engine::Animator>()->Play(clip);
    o->AddComponent<T>();
    return o;
  });
}

// For behaviours whose root shows no sprite of its own; BreakFloor and FallCube keep their pieces
// in childs.
template <class T>
void RegisterEmpty(const std::string& path, const char* name) {
  Register(path, [=] {
    Object* o = World::Create(name);
    o->AddComponent<T>();
    return o;
  });
}

void RegisterChipTemplates() {
  // Written out instead of using RegisterSprite because the Animator is needed without a clip to
  // play at the start.
  Register("Prefab/BG/Chip/ExBox", [] {
    Object* o = SpriteObject("ExBox", sprite::ExBox0, 1);
    o->AddComponent<engine::Animator>();
    o->AddComponent<ExBox>();
    return o;
  });
  RegisterSprite<ExBoxHop>("Prefab/BG/Chip/ExBoxHop", "ExBoxHop", sprite::ExBoxHop, 1);
  Register("Prefab/BG/Chip/ReverseBox", [] {
    Object* o = SpriteObject("ReverseBox", sprite::ReverseBox, 1);
    Part(o, "bloomEffect", sprite::ReverseBoxGlow, 2, {0, 0, 0});
    o->AddComponent<ReverseBox>();
    return o;
  });
  RegisterEmpty<BreakFloor>("Prefab/BG/Chip/BreakFloor", "BreakFloor");
  RegisterEmpty<FallCube>("Prefab/BG/Chip/FallCube", "FallCube");
  // The index in this list becomes the path's last digit, 0 to 2, so a further look needs both a
  // new entry and a higher loop limit.
  const std::string_view blocks[] = {sprite::EffectBlock0, sprite::EffectBlock1, sprite::EffectBlock2};
  for (int i = 0; i < 3; ++i)
    RegisterSprite<EffectBlock>("Prefab/BG/Chip/EffectBlock" + std::to_string(i), "EffectBlock", blocks[i], 40);
  // Both kinds have the same three parts and differ in sprites and names only; rev is captured by
  // value because the builder runs after the loop has ended.
  for (bool rev : {false, true})
    Register(rev ? "Prefab/Object/JumpBoxRev" : "Prefab/Object/JumpBox", [rev] {
      Object* o = World::Create(rev ? "JumpBoxRev" : "JumpBox");
      const std::string_view pad = rev ? sprite::JumpBoxRev0 : sprite::JumpBox0;
      const std::string_view spring = rev ? sprite::JumpBoxRev1 : sprite::JumpBox1;
      // The pads are squashed to a quarter of their height and sit at -6 and +6. That gap of 12 is
      // the one JumpBox::ScaleDraw produces at scale 1, so the box does not jump on its first
      // drawn frame.
      Part(o, "basePad", pad, 2, {0, -6, 0})->transform.SetLocalScale({1, 0.25f, 1});
      Part(o, "spring", spring, 1, {0, 0, 0});
      Part(o, "headPad", pad, 3, {0, 6, 0})->transform.SetLocalScale({1, 0.25f, 1});
      o->AddComponent<JumpBox>();
      return o;
    });
  RegisterSprite<Warp>("Prefab/Object/WarpA", "WarpA", sprite::WarpA0, 4, anim::WarpASpin);
  RegisterSprite<Warp>("Prefab/Object/WarpB", "WarpB", sprite::WarpB0, 4, anim::WarpBSpin);
  // PoleCrash::Create finds these parts by name. The flag carries its own behaviour because it
  // goes on alone after the pole has broken up.
  Register("Prefab/Enemy/PoleCrash", [] {
    Object* o = World::Create("PoleCrash");
    Part(o, "pole", sprite::GoalPole, 2, {0, 16, 0});
    Part(o, "poleHead", sprite::PoleFragment, 3, {0, 42, 0});
    Part(o, "poleFlagSpike", sprite::Spike, 4, {-8, 32, 0})->AddComponent<PoleFlagSpike>();
    o->AddComponent<PoleCrash>();
    return o;
  });
  RegisterSprite<PoleFragment>("Prefab/Enemy/PoleFragment", "PoleFragment", sprite::PoleFragment, 5);
  Register("Prefab/Enemy/PoleRunaway", [] {
    Object* o = World::Create("PoleRunaway");
    Part(o, "cube", sprite::Cube, 2, {0, 0, 0});
    // The Animator belongs to the legs, not the root; PoleRunaway::Init fetches both it and the
    // renderer from this child.
    Part(o, "legs", sprite::PoleLegs0, 1, {0, -8, 0})->AddComponent<engine::Animator>()->Play(anim::PoleLegsRun);
    Part(o, "poleNode", sprite::GoalPole, 1, {0, 32, 0});
    o->AddComponent<PoleRunaway>();
    return o;
  });
}

}  // namespace

void RegisterTemplates() {
  RegisterChipTemplates();
  Items::RegisterTemplates();
  Enemies::RegisterTemplates();
}

// Plain assignments to shared hooks, so calling this again sets the same targets, and anything
// another caller put in the Map hooks is replaced.
void WireHooks() {
  Items::InstallHooks();
  Map::chipObjects = ChipObjects::Create;
  Map::knockItem = ExBox::KnockItem;
  // The second argument of the hook is not used: each broken block gives the same burst and a
  // flash of size 48.
  Map::blockBreakEffects = [](Vector2 p, float) {
    EffectBlock::Burst(p.x, p.y);
    EffectFlash::Create(p.x, p.y, 48);
  };
  // With a colour, all the fragments take it; without one, each fragment draws its own look. A
  // count of 0 or less creates nothing.
  Map::fragmentEffects = [](Vector2 p, std::optional<engine::Color> color, int count) {
    for (int i = 0; i < count; ++i)
      if (color) EffectBlock::Create(p.x, p.y, *color);
      else EffectBlock::Create(p.x, p.y);
  };
}

// Templates come first, so that no hook can ask for a prefab path before it is registered.
void Install() {
  RegisterTemplates();
  WireHooks();
}

}  // namespace StageDevices
