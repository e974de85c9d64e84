/*
 * Turns a runner type, level and battle mode into the numbers a runner plays with. Table() builds
 * the per-type rows on first use and points each one at its weapon levels and uses in
 * WeaponTable(). Derive() copies a row, so the shared table stays as built, and applies the level
 * and team-battle changes to the copy. The top speed has to be settled before CalcSpeedContext
 * runs, since jump, lift and gravity are computed from it.
 */
#include "runner/RunnerContext.h"

#include <algorithm>
#include <string>

#include "frame/ExMath.h"
#include "platform/Log.h"

namespace {

using WpArray = std::array<int, kItemTypeCount>;

struct Weapons {
  WpArray level{};
  WpArray bullet{};
};

// Per type: level / uses for peel, knife, bomb, kick, laser, boomerang, shuriken.
constexpr int kWeapons[kRunnerTypeCount][7][2] = {
    {{0, 0}, {0, 3}, {0, 1}, {0, 0}, {0, 1}, {0, 1}, {0, 2}},  // Guyle
    {{0, 0}, {0, 3}, {0, 1}, {0, 0}, {0, 1}, {0, 1}, {0, 2}},  // Wizard
    {{0, 0}, {1, 4}, {0, 1}, {0, 0}, {0, 1}, {0, 1}, {1, 4}},  // Rau
    {{0, 0}, {0, 3}, {0, 1}, {0, 0}, {0, 1}, {0, 1}, {0, 3}},  // Felix
    {{1, 0}, {0, 3}, {0, 1}, {0, 0}, {0, 1}, {0, 1}, {0, 2}},  // Pinch
    {{0, 0}, {0, 3}, {1, 1}, {0, 0}, {0, 1}, {0, 1}, {0, 2}},  // Pop
    {{1, 0}, {0, 3}, {0, 1}, {0, 0}, {0, 1}, {1, 1}, {1, 3}},  // Giant
    {{0, 0}, {1, 4}, {0, 1}, {0, 0}, {0, 1}, {0, 1}, {2, 4}},  // Samrai
    {{2, 0}, {0, 2}, {0, 2}, {0, 0}, {0, 1}, {0, 2}, {0, 2}},  // Beat
    {{1, 0}, {1, 5}, {0, 1}, {0, 0}, {0, 1}, {0, 1}, {1, 3}},  // Lupin2
    {{1, 0}, {2, 5}, {1, 1}, {0, 0}, {0, 1}, {1, 1}, {2, 4}},  // Mirabel
    {{2, 0}, {0, 5}, {0, 2}, {1, 0}, {0, 2}, {2, 1}, {0, 4}},  // Penguin
    {{2, 0}, {1, 4}, {0, 2}, {1, 0}, {1, 2}, {0, 1}, {1, 4}},  // Zibbo
    {{1, 0}, {1, 3}, {2, 1}, {1, 0}, {1, 1}, {0, 1}, {1, 2}},  // Santa
    {{1, 0}, {0, 5}, {0, 1}, {0, 0}, {1, 2}, {0, 1}, {0, 4}},  // ParoB
    {{0, 0}, {1, 5}, {1, 1}, {1, 0}, {2, 1}, {1, 1}, {1, 5}},  // Duct
    {{2, 0}, {2, 9}, {0, 2}, {1, 0}, {1, 1}, {2, 1}, {2, 6}},  // Skmiq
    {{2, 0}, {2, 7}, {2, 3}, {2, 0}, {1, 1}, {0, 1}, {2, 4}},  // Brawzo
};

// Spreads the seven-column rows over arrays indexed by item type; entries outside those seven
// weapons stay 0. The static is built on the first call and keeps its address, which the pointers
// held by each RunnerContext rely on.
const std::array<Weapons, kRunnerTypeCount>& WeaponTable() {
  static const std::array<Weapons, kRunnerTypeCount> table = [] {
    std::array<Weapons, kRunnerTypeCount> t{};
    for (int type = 0; type < kRunnerTypeCount; ++type)
      for (int w = 0; w < 7; ++w) {
        t[size_t(type)].level[size_t(kFirstWeapon + w)] = kWeapons[type][w][0];
        t[size_t(type)].bullet[size_t(kFirstWeapon + w)] = kWeapons[type][w][1];
      }
    return t;
  }();
  return table;
}

// Arguments are matched by position and most are floats, so two swapped columns would still
// compile. The weapon pointers and the derived fields keep their defaults here.
RunnerContext Row(float speed, float speedDelta, float speedBrake, float climbPower, float rpcPenetration,
                  bool physicalReflect, bool doubleJump, bool moveLR, float itemExtendRate, float magnetR,
                  float dropRate, int hp) {
  RunnerContext c;
  c.speed = speed;
  c.speedDelta = speedDelta;
  c.speedBrake = speedBrake;
  c.climbPower = climbPower;
  c.rpcPenetration = rpcPenetration;
  c.physicalReflect = physicalReflect;
  c.doubleJump = doubleJump;
  c.moveLR = moveLR;
  c.itemExtendRate = itemExtendRate;
  c.magnetR = magnetR;
  c.dropRate = dropRate;
  c.hp = hp;
  return c;
}

std::string Str(float f) {
  char buf[32];
  std::snprintf(buf, sizeof buf, "%g", double(f));
  return buf;
}

}  // namespace

// Linear in the speed: k is 0 at 1.78 and 1 at 2.0, which takes jumpPower from 4.375 to 5.0 and
// gravityCo from 0.835 to 1.0. k is not clamped, so a speed of 1.5 gives about -1.27 and a
// jumpPower of about 3.58.
void RunnerContext::CalcSpeedContext(float s) {
  speedMax = s;
  // The divisor is 2.0 - 1.78 as evaluated in single precision (0x3E6147B0).
  const float k = (s - 1.78f) / 0.22000003f;
  jumpPower = k * 0.625f + 4.375f;
  liftPower = k * 0.0313f + 0.2188f;
  gravityCo = k * 0.165f + 0.835f;
  // Double jumpers get a stronger jump but little more than half the lift: at k = 0, about 5.21
  // and 0.125.
  if (doubleJump) {
    jumpPower *= 1.19f;
    liftPower *= 0.57f;
  }
}

namespace RunnerContexts {

const std::array<RunnerContext, kRunnerTypeCount>& Table() {
  static const std::array<RunnerContext, kRunnerTypeCount> table = [] {
    const float third = 1.0f / 3.0f, sixth = 1.0f / 6.0f, ninth = 1.0f / 9.0f, twelfth = 1.0f / 12.0f;
    std::array<RunnerContext, kRunnerTypeCount> t = {
        Row(1.5f, 0.05f, 0.05f, 8, 0.2f, false, false, false, 0, 0, 0, 100),            // Guyle
        Row(1.5f, 0.04f, 0.0375f, 6, third, false, false, true, 0, 0, 0.4f, 100),        // Wizard
        Row(1.65f, 0.0475f, 0.0375f, 8, sixth, false, false, false, 0, 0, 0, 125),       // Rau
        Row(1.63f, 0.0525f, 0.0375f, 8, third, false, true, false, 0, 0, 0, 85),         // Felix
        Row(1.6f, 0.05f, 0.0375f, 8, 0.5f, false, false, true, 0.3f, 0, 0.4f, 100),      // Pinch
        Row(1.72f, 0.04f, 0.0375f, 5, 0.125f, true, false, false, 0, 0, 0, 145),         // Pop
        Row(1.68f, 0.055f, 0.0375f, 8, 0.25f, false, true, false, 0.2f, 0, 0, 100),      // Giant
        Row(1.65f, 0.0525f, 0.0375f, 8, 0.2f, false, false, true, 0, 0, 0.4f, 115),      // Samrai
        Row(1.8f, 0.0465f, 0.0375f, 3, 0.125f, false, false, false, 0, 16, 0, 140),      // Beat
        Row(1.78f, 0.0585f, 0.0375f, 16, 0.25f, false, true, false, 0, 24, 0, 130),      // Lupin2
        Row(1.75f, 0.055f, 0.0375f, 8, sixth, false, false, true, 0.4f, 0, 0.4f, 140),   // Mirabel
        Row(1.95f, 0.0185f, 0.0375f, 8, twelfth, true, false, false, 0, 0, 0, 160),      // Penguin
        Row(1.85f, 0.0625f, 0.0375f, 8, 0.25f, false, true, false, 0, 0, 0, 140),       // Zibbo
        Row(1.72f, 0.1f, 0.0375f, 8, ninth, false, false, true, 0, 48, 0.4f, 160),       // Santa
        Row(1.9f, 0.075f, 0.0375f, 16, 0.1f, true, false, false, 0.3f, 28, 0, 190),      // ParoB
        Row(1.93f, 0.07f, 0.0375f, 8, 0.2f, false, true, true, 0, 8, 0, 150),            // Duct
        Row(1.9f, 0.065f, 0.0375f, 8, 0.25f, false, false, true, 0.5f, 24, 0.4f, 180),   // Skmiq
        Row(2.0f, 0.06f, 0.0375f, 24, 0.0625f, true, false, false, 0, 16, 0, 230),       // Brawzo
    };
    for (int i = 0; i < kRunnerTypeCount; ++i) {
      t[size_t(i)].wpLevel = &WeaponTable()[size_t(i)].level;
      t[size_t(i)].wpBullet = &WeaponTable()[size_t(i)].bullet;
    }
    return t;
  }();
  return table;
}

std::string_view TypeName(RunnerType type) {
  std::string_view name = RunnerTypeName(type);
  return name.empty() ? std::string_view("Total") : name;
}

RunnerContext Derive(const RunnerContextInput& in) {
  int ti = int(in.type);
  // The type becomes an array index, so a value outside the table falls back to row 0; ti, not
  // in.type, is used from here on.
  if (ti < 0 || ti >= kRunnerTypeCount) {
    Log::Error("Runner context: unknown type " + std::to_string(ti) + ", using Guyle");
    ti = 0;
  }
  RunnerContext c = Table()[size_t(ti)];
  const int level = in.level;
  if (level >= 2) {
    const float base = c.speed;
    // The cap is halfway from the base to 2.2, or base + 0.2 where that is more, as it is above a
    // base of 1.8. Base 1.5 can reach 1.85, at level 70; base 2.0 can reach 2.2, at level 40.
    const float cap = std::max(base + 0.2f, base + (2.2f - base) * 0.5f);
    c.speed = ExMath::Clamp(base + float(level) * 0.005f, base, cap);
  }
  c.CalcSpeedContext(c.speed);
  // Adds 3.2 per level, up to 48 at level 15; level 5 adds 16.
  if (level >= 2) c.magnetR += float(std::min(level, 15)) / 15.0f * 48.0f;
  // A 0 in the table stands for the default of one half. It is filled in before the team factor,
  // so that the factor scales it too.
  if (c.dropRate == 0) c.dropRate = 0.5f;
  if (in.teamBattle) c.dropRate *= in.teamBattleDropCo;
  // Overrides the table's value, whatever the type.
  c.moveLR = true;
  if (level >= 2) c.hp += std::min(level / 2, 50);
  if (in.teamBattle) {
    // The factor also covers the level bonus, and the fraction is dropped: 100 at level 10 is 105,
    // and a factor of 1.5 gives 157.
    c.hp = ExMath::TruncToInt(float(c.hp) * in.teamBattleHpCo);
    Log::Write("team battle HP co=" + Str(in.teamBattleHpCo));
  }
  Log::Write("type " + std::string(TypeName(RunnerType(ti))));
  Log::Write("speed " + Str(c.speedMax));
  Log::Write(std::string("doubleJump ") + (c.doubleJump ? "True" : "False"));
  Log::Write("dropRate " + Str(c.dropRate));
  Log::Write(std::string("moveLR ") + (c.moveLR ? "True" : "False"));
  Log::Write("hp " + std::to_string(c.hp));
  return c;
}

}  // namespace RunnerContexts
