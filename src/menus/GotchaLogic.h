#pragma once
// The runner lottery. A regular roll (paid with coins on the lottery screen) and a premium roll each draw one
// runner type from a weighted pool built from the player's collection and roll counters: types not owned yet
// weigh their base rate when they are inside the range the roll counter has opened, owned types weigh a fixed
// share (scaled to fill the rest of the pool when there are more than two), and the last result weighs nothing.
// The first two regular rolls are fixed (Wizard, then Guyle). Every result is recorded in the save store,
// saved and uploaded to the account at once.
#include <array>
#include <cstdint>

#include "frame/RunnerType.h"

class GotchaLogic {
 public:
  static constexpr int kTypes = int(RunnerType::Total);
  static inline std::array<double, kTypes> rateC = {0.025,   0.024,   0.023,   0.022,   0.021,   0.02,
                                                    0.015,   0.01,    0.005,   0.003,   0.002,   0.01,
                                                    0.00001, 0.00001, 0.00001, 0.00001, 0.00001, 0.00001};
  static inline std::array<double, kTypes> rateP = {0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0,
                                                    0.04, 0.03, 0.02, 0.015, 0.015, 0.01};
  static constexpr double extendMultC = 0.5;
  static constexpr double extendRateC = 0.03;
  static constexpr double extendMultP = 0.0;
  static constexpr double extendRateP = 0.24;
  static constexpr int multiply = 1048576;
  static constexpr int premiumLvUp = 2;
  static inline bool initialized = false;

  // Completes both rate tables once (their zeros share what the others leave of 100%).
  static void Initialize();
  // The premium odds of type i in percent.
  static float GetOdds(int i);
  // One roll: draws, records (ResultSave) and returns the type won.
  static RunnerType RollGotcha(bool isPremiumGotcha);
  // Records a result: level, roll counter, history, last result; saves and uploads. Returns runner.
  static RunnerType ResultSave(bool isPremiumGotcha, RunnerType runner);

  // The integer weights the next roll would draw from (nothing is drawn or recorded). The two fixed first
  // regular rolls give a pool with all the weight on their runner.
  static std::array<int32_t, kTypes> BuildPool(bool isPremiumGotcha);
  // The range of types a roll can newly win, both ends included.
  struct Range {
    int lower, upper;
  };
  static Range NewRange(bool isPremiumGotcha, int rolls);

  // Puts the tables back to their stored values (tests).
  static void Reset();

 private:
  static void InitRateOne(std::array<double, kTypes>& rates);
  static int PickOne(const std::array<int32_t, kTypes>& pool);
};
