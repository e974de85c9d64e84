/*
 * Draws a runner type by weighted lottery and records the win. RollGotcha either takes a fixed
 * early result or passes BuildPool's integer weights to PickOne, and both ways end in ResultSave.
 * The save store links one roll to the next: BuildPool reads the levels, roll counter and last
 * winner that ResultSave wrote. The rate tables must be completed by Initialize before they are
 * read.
 */
#include "menus/GotchaLogic.h"

#include <algorithm>
#include <cstdio>
#include <string>

#include "backend/SVUser.h"
#include "frame/Rand.h"
#include "persistence/EJSaveData.h"
#include "platform/Analytics.h"
#include "platform/Log.h"
#include "progression/SaveData.h"

namespace {

// The stored tables, for Reset.
const std::array<double, GotchaLogic::kTypes> kStoredC = GotchaLogic::rateC;
const std::array<double, GotchaLogic::kTypes> kStoredP = GotchaLogic::rateP;

}  // namespace

void GotchaLogic::Reset() {
  rateC = kStoredC;
  rateP = kStoredP;
  // Without clearing the flag, the restored zeros in rateP would never be filled again.
  initialized = false;
}

// An exact 0 marks a rate to be filled. The premium table has twelve zeros and the rest sum to
// 0.13, so each zero becomes 0.87 / 12 = 0.0725. A table without zeros, such as rateC, stays as it
// is even though it sums to less than 1.
void GotchaLogic::InitRateOne(std::array<double, kTypes>& rates) {
  int zeros = 0;
  double sum = 0;
  for (double r : rates) {
    if (r == 0) ++zeros;
    sum += r;
  }
  if (zeros == 0) return;
  double fill;
  if (1 - sum > 0) {
    fill = (1 - sum) / zeros;
  } else {
    char buf[64];
    std::snprintf(buf, sizeof buf, "%.17g", sum);
    Log::Error(std::string("Over 100% ") + buf);
    fill = 1.0 / 18.0;
  }
  for (double& r : rates)
    if (r == 0) r = fill;
}

void GotchaLogic::Initialize() {
  if (initialized) return;
  initialized = true;
  InitRateOne(rateC);
  InitRateOne(rateP);
}

float GotchaLogic::GetOdds(int i) {
  Initialize();
  if (i < 0 || i >= kTypes) return 0;
  return float(rateP[size_t(i)] * 100);
}

GotchaLogic::Range GotchaLogic::NewRange(bool isPremiumGotcha, int rolls) {
  // Premium rolls widen the range at both ends, one type per four rolls: 6 to 14 at first, 3 to 17
  // after twelve.
  if (isPremiumGotcha) return {std::max(6 - rolls / 4, 0), std::min(rolls / 4 + 14, kTypes - 1)};
  return {0, std::min(rolls / 16 + 5, 11)};
}

std::array<int32_t, GotchaLogic::kTypes> GotchaLogic::BuildPool(bool isPremiumGotcha) {
  Initialize();
  const int rolls = EJSaveData::GetInt(isPremiumGotcha ? SaveKey::gotchaP : SaveKey::gotchaC, 0);
  const Range range = NewRange(isPremiumGotcha, rolls);
  const auto& rates = isPremiumGotcha ? rateP : rateC;
  const double mult = isPremiumGotcha ? extendMultP : extendMultC;
  const double fixed = isPremiumGotcha ? extendRateP : extendRateC;
  const int last = EJSaveData::GetInt(SaveKey::gotchaLast, SaveKey::gotchaLastDefault);

  std::array<double, kTypes> ratePool0{}, ratePool1{};
  int k = 0;
  for (int i = 0; i < kTypes; ++i) {
    const int level = EJSaveData::GetInt(SaveData::RunnerKey(RunnerType(i)), 0);
    if (level <= 0) {
      if (range.lower <= i && i <= range.upper) ratePool0[size_t(i)] = rates[size_t(i)];
    } else if (i != last) {
      // The last winner gets no weight at all. A premium weight is a flat 0.24 because its
      // multiplier is 0.
      ratePool1[size_t(i)] = fixed + mult * rates[size_t(i)];
      ++k;
    }
  }
  double sum0 = 0, sum1 = 0;
  for (int i = 0; i < kTypes; ++i) {
    sum0 += ratePool0[size_t(i)];
    sum1 += ratePool1[size_t(i)];
  }
  // With three or more candidates the owned weights are scaled to fill what the new types leave:
  // three at 0.24 beside a sum0 of 0.5 become about 0.167 each. With fewer, the total may stay
  // below 1, which PickOne allows.
  if (k > 2 && sum1 > 0)
    for (double& r : ratePool1) r *= (1 - sum0) / sum1;
  if (isPremiumGotcha && rolls == 0) ratePool1.fill(0);  // the first premium roll always gives a new runner

  std::array<int32_t, kTypes> pool{};
  for (int i = 0; i < kTypes; ++i) {
    const double merged = ratePool0[size_t(i)] == 0 ? ratePool1[size_t(i)] : ratePool0[size_t(i)];
    pool[size_t(i)] = int32_t(merged * 1048576.0);
  }
  return pool;
}

// Walks the weights until r drops below zero. With weights 10, 0, 5 and r = 12, the first leaves
// 2, the zero is skipped and the third gives -3, so index 2 wins. An empty pool logs an error and
// yields type 0.
int GotchaLogic::PickOne(const std::array<int32_t, kTypes>& pool) {
  int64_t total = 0;
  for (int32_t w : pool) total += w;
  if (total != 0) {
    int64_t r = Rand::I(0, int(total - 1));
    for (int i = 0; i < kTypes; ++i) {
      if (pool[size_t(i)] <= 0) continue;
      r -= pool[size_t(i)];
      if (r < 0) return i;
    }
  }
  Log::Error("Gotcha PickOne() error");
  return 0;
}

RunnerType GotchaLogic::RollGotcha(bool isPremiumGotcha) {
  Initialize();
  if (!isPremiumGotcha) {
    const int rolls = EJSaveData::GetInt(SaveKey::gotchaC, 0);
    if (rolls == 0) return ResultSave(false, RunnerType::Wizard);
    if (rolls == 1) return ResultSave(false, RunnerType::Guyle);
  }
  const RunnerType runner = RunnerType(PickOne(BuildPool(isPremiumGotcha)));
  return ResultSave(isPremiumGotcha, runner);
}

RunnerType GotchaLogic::ResultSave(bool isPremiumGotcha, RunnerType runner) {
  const std::string key = SaveData::RunnerKey(runner);
  const char* historyKey = isPremiumGotcha ? SaveKey::gotchaPHistory : SaveKey::gotchaCHistory;
  const std::string history = EJSaveData::GetString(historyKey, "") + "," + std::to_string(int(runner));
  // The level is read before the add, so a premium win counts double only for a runner already
  // owned.
  const int levels = isPremiumGotcha && EJSaveData::GetInt(key, 0) >= 1 ? premiumLvUp : 1;
  EJSaveData::AddInt(levels, key);
  EJSaveData::AddInt(1, isPremiumGotcha ? SaveKey::gotchaP : SaveKey::gotchaC);
  EJSaveData::SetString(historyKey, history);
  EJSaveData::SetInt(SaveKey::gotchaLast, int(runner));
  EJSaveData::Save();
  if (SVUser::I) SVUser::I->UpdateSaveData();
  std::string event = isPremiumGotcha ? "GotchaP0" : "GotchaC0";
  if (int(runner) > 9) event.back() = '1';
  Analytics::CustomEvent(event, {{"Runner", key}});
  return runner;
}
