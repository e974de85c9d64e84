#pragma once
// The player's progress on top of the save store: the fresh record of the first start, the coins (held
// scrambled under "pdbq", always 0..99999 and saved at once on every change) and the booking of a finished
// match. docs/save-format.md lists every key the game keeps.
#include <cstdint>
#include <string>
#include <string_view>

#include "runner/RunnerType.h"

class SaveData {
 public:
  static constexpr int32_t coinMax = 99999;
  static constexpr int32_t kFirstCoins = 6502;

  // Writes the fresh record (and the file) when "version" is still 0; otherwise changes nothing.
  static void Init();
  static int32_t GetCoin();
  // Stores clamp(coin, 0, coinMax) and saves the store; false when the save failed (the store logs it).
  static bool SetCoinSave(int64_t coin);
  static bool AddCoinSave(int64_t earn);
  // Books the match in Game (finish, place, coins, a winner's analytics event) once; a second call for the
  // same match does nothing.
  static void SaveOnGameFinished();

  // "Runner" + the type's name: the key of its level.
  static std::string RunnerKey(RunnerType type);
  static std::string_view RunnerName(RunnerType type);

  // The coin scrambling: stored = coins * multiplier + addend (settings "save.coin_multiplier",
  // "save.coin_addend"; any positive pair with 99999 * multiplier + addend inside 32 bits).
  static int32_t CoinMultiplier();
  static int32_t CoinAddend();
};
