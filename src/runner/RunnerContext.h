#pragma once
// The parameter record that makes runner types play differently, the static table of it, and how the
// level and team battles change a copy of it.
#include <array>
#include <string_view>

#include "frame/ItemType.h"
#include "frame/RunnerType.h"

constexpr int kRunnerTypeCount = int(RunnerType::Total);

struct RunnerContext {
  float speed = 0;
  float speedDelta = 0;
  float speedBrake = 0;  // the automatic-run brake; runners are always steered by hand
  float climbPower = 0;
  float rpcPenetration = 0;
  bool physicalReflect = false;
  bool doubleJump = false;
  bool moveLR = false;
  float itemExtendRate = 0;
  float magnetR = 0;
  float dropRate = 0;
  int hp = 0;
  // Shared by every runner of the type; never written after the table is built.
  const std::array<int, kItemTypeCount>* wpLevel = nullptr;
  const std::array<int, kItemTypeCount>* wpBullet = nullptr;
  // Derived when a runner starts.
  float speedMax = 0;
  float jumpPower = 0;
  float liftPower = 0;
  float gravityCo = 0;

  int WpLevel(ItemType t) const { return wpLevel ? (*wpLevel)[size_t(t)] : 0; }
  int WpBullet(ItemType t) const { return wpBullet ? (*wpBullet)[size_t(t)] : 0; }

  // speedMax, jumpPower, liftPower and gravityCo from a top speed.
  void CalcSpeedContext(float speed);
};

// What a runner's parameters depend on besides its type.
struct RunnerContextInput {
  RunnerType type = RunnerType::Guyle;
  int level = 1;
  bool teamBattle = false;
  float teamBattleHpCo = 1;    // game-info record's hit-point factor for team battles
  float teamBattleDropCo = 1;  // and its coin-drop factor
};

namespace RunnerContexts {
// The table, indexed by type; the derived fields are 0.
const std::array<RunnerContext, kRunnerTypeCount>& Table();
// The table entry adjusted for level and mode, with the derived fields filled; writes the log lines.
RunnerContext Derive(const RunnerContextInput& in);
std::string_view TypeName(RunnerType type);
}  // namespace RunnerContexts
