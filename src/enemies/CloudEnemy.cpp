/*
 * Runs the clouds as small state machines on top of EnemyWalkBase, and the bolt one of them
 * strikes. MakeCloud spawns a cloud and leaves it in StateSleep; the drop and thunder versions
 * then replace that with their own sleeping state. A touching runner sends any of them to
 * StateAwake through ProceDetectPlayer. The bolt is an object of its own, with a row of chips as
 * children that flicker and expire by themselves.
 */
#include "enemies/CloudEnemy.h"

#include <cmath>

#include "AssetNames.h"
#include "frame/Game.h"
#include "frame/Rand.h"
#include "runner/Runner.h"
#include "runner/RunnerFrame.h"

namespace World = engine::World;
using engine::Vector2;
using engine::Vector3;

// --- clouds ---

namespace {
template <class T>
T* MakeCloud(const char* name, float x, float y) {
  T* c = EnemyWalkBase::Spawn<T>(name);
  if (c) c->InitCloud(x, y);
  return c;
}
}  // namespace

CloudEnemy* CloudEnemy::Create(float x, float y) { return MakeCloud<CloudEnemy>("CloudEnemy", x, y); }

// Used in place of EnemyWalkBase::Init, so no attack target is appended and the cloud does not
// walk. baseScale is taken before any waking, which lets the enlarged size be set from it without
// compounding.
void CloudEnemy::InitCloud(float x, float y) {
  transP = {x, y, transform()->position().z};
  transform()->SetPosition(transP);
  radius = 16 * transform()->localScale().x;
  baseScale = transform()->localScale().x;
  transV = {};
  SetState(&CloudEnemy::StateSleep);
}

void CloudEnemy::WakeUp() {
  SetAnimBool("awake", true);
  const float s = baseScale * 1.25f;
  transform()->SetLocalScale({s, s, s});
  RunnerFrame::PlaySe(transP, 27, 0.9f, 1);
}

bool CloudEnemy::ProceDetectPlayer() {
  Runner* me = Runner::This;
  if (!me) return false;
  // The circles must overlap by 3.2 units: a runner of radius 8 touches a cloud of radius 16 at
  // 20.8 or closer.
  const float reach = me->radius() + radius - 3.2f;
  if ((me->transP.xy() - transP.xy()).sqrMagnitude() > reach * reach) return false;
  // The cloud wakes whether or not the miss is taken. StateAwake does not test for the runner, so
  // one cloud does this once.
  me->SetMiss(false);  // taken only by a runner that can be hurt
  SetState(&CloudEnemy::StateAwake);
  WakeUp();
  return true;
}

void CloudEnemy::StateSleep() {
  if (pause()) return;
  ProceDetectPlayer();
  CheckScreenOut();
}

void CloudEnemy::StateAwake() {
  ++step;
  SetAnimBool("awake", (step & 32) == 0);  // blinks with a 64-frame period
  if (!pause()) CheckScreenOut();
}

CloudDrop* CloudDrop::Create(float x, float y) {
  CloudDrop* c = MakeCloud<CloudDrop>("CloudDrop", x, y);
  // Has to follow MakeCloud, whose InitCloud has just set the plain StateSleep.
  if (c) c->SetState(&CloudDrop::StateSleepDrop);
  return c;
}

void CloudDrop::StateSleepDrop() {
  if (pause()) return;
  if (Runner* me = Runner::This) {
    const Vector2 d = me->transP.xy() - transP.xy();
    // The runner must be more than 32 units below and within the two radii sideways.
    if (d.y < -32 && std::fabs(d.x) <= me->radius() + radius) {
      SetState(&CloudDrop::StateDrop);
      transV.y = -4;
      WakeUp();
    }
  }
  ProceDetectPlayer();
  CheckScreenOut();
}

// Falls at a constant 4 units per update, without gravity or map collision. Touching the runner
// switches to StateAwake, which halts the fall.
void CloudDrop::StateDrop() {
  if (pause()) return;
  transP.x += transV.x;
  transP.y += transV.y;
  transform()->SetPosition(transP);
  ProceDetectPlayer();
  CheckScreenOut();
}

CloudThunder* CloudThunder::Create(float x, float y) {
  CloudThunder* c = MakeCloud<CloudThunder>("CloudThunder", x, y);
  if (c) c->SetState(&CloudThunder::StateSleepThunder);
  return c;
}

void CloudThunder::StateSleepThunder() {
  if (pause()) return;
  // step serves as the "already struck" flag, so there is one bolt per cloud. The state itself
  // does not change, which keeps the touch test running afterwards. Height is not compared, so a
  // runner above the cloud sets it off too.
  if (Runner* me = Runner::This; me && step == 0 && std::fabs(me->transP.x - transP.x) <= me->radius() + 8) {
    step = 1;
    SetAnimBool("awake", true);
    const float s = baseScale * 1.25f;
    transform()->SetLocalScale({s, s, s});
    Thunder::Create(transP.x, transP.y);
    RunnerFrame::PlaySe(transP, 22, 0.9f, 1);
  }
  ProceDetectPlayer();
  CheckScreenOut();
}

// --- lightning ---

Thunder* Thunder::Create(float x, float y) {
  engine::Object* o = World::Instantiate("Prefab/Enemy/Thunder");
  Thunder* t = o ? o->GetComponent<Thunder>() : nullptr;
  if (t) t->Init(x, y);
  return t;
}

void Thunder::Init(float x, float y) {
  transP = {x, y, transform()->position().z};
  transform()->SetPosition(transP);
  // Chips sit 16 apart down to just above -16: y = 100 gives 92, 76, 60, 44, 28, 12 and -4. As
  // children they follow the bolt's jitter.
  for (float a = y - 8; a > -16; a -= 16)
    if (ThunderChip* c = ThunderChip::Create(x, a)) c->transform()->SetParent(transform(), true);
}

void Thunder::GameUpdate() {
  if (Runner* me = Runner::This; me && !hit) {
    // The column is tested at transP, without the jitter, and reaches down without limit. hit is
    // set before the damage call, so a runner who cannot be hurt at that moment still uses up the
    // bolt.
    if (me->transP.y - transP.y < 0 && std::fabs(me->transP.x - transP.x) <= me->radius()) {
      hit = true;
      me->SetDamage();
    }
  }
  // A new drift speed is drawn every 8 updates.
  if ((step & 7) == 0) vy = 2 * Rand::FS();
  oy += vy;
  // Wrapping by 16, the chip spacing, puts each chip where its neighbour would be, so the row
  // seems to run on.
  if (oy > 8) oy -= 16;
  if (oy < -8) oy += 16;
  transform()->SetPosition({transP.x, transP.y + oy, transP.z});
  if (++step >= 60) World::Destroy(gameObject());
}

ThunderChip* ThunderChip::Create(float x, float y) {
  engine::Object* o = World::Instantiate("Prefab/Enemy/ThunderChip");
  ThunderChip* t = o ? o->GetComponent<ThunderChip>() : nullptr;
  if (!t) return nullptr;
  t->transform()->SetPosition({x, y, t->transform()->position().z});
  t->scale = t->transform()->localScale();
  return t;
}

void ThunderChip::GameUpdate() {
  ++step;
  const uint32_t r = uint32_t(Rand::I());
  // Two bits gate the flicker and two more choose the axes to mirror. The flips stay in scale
  // until the next one.
  if ((r & 0x30) == 0) {
    if ((r & 1) == 0) scale.x = -scale.x;
    if ((r & 2) == 0) scale.y = -scale.y;
  }
  // Works on a copy, so the width ramp does not build up in scale. Width opens at 1/4, 1/2 and
  // 3/4, then closes from 7/8 at step 43 to 0 at step 50.
  Vector3 s = scale;
  if (step < 4) s.x *= float(step) / 4;
  else if (step > 42) s.x *= float(frames - step) / 8;
  transform()->SetLocalScale(s);
  if (step >= frames) World::Destroy(gameObject());
}

namespace Enemies {

void RegisterCloudTemplates() {
  namespace sprite = asset_names::sprite;
  namespace anim = asset_names::anim;
  RegisterSpriteTemplate<CloudEnemy>("Prefab/Enemy/CloudEnemy", "CloudEnemy", sprite::CloudEnemy0,
                                     anim::CloudEnemyFloat);
  RegisterSpriteTemplate<CloudDrop>("Prefab/Enemy/CloudDrop", "CloudDrop", sprite::CloudDrop0, anim::CloudDropFloat);
  RegisterSpriteTemplate<CloudThunder>("Prefab/Enemy/CloudThunder", "CloudThunder", sprite::CloudThunder0,
                                       anim::CloudThunderFloat);
  RegisterEmptyTemplate<Thunder>("Prefab/Enemy/Thunder", "Thunder");
  // Order 11 is one above the default 10 the clouds use.
  RegisterSpriteTemplate<ThunderChip>("Prefab/Enemy/ThunderChip", "ThunderChip", sprite::ThunderChip, {}, 1, 11);
}

}  // namespace Enemies
