#pragma once
// The player's progress on top of the save store: the fresh record of the first start, the coins (held
// scrambled under "pdbq", always 0..99999 and saved at once on every change) and the booking of a finished
// match. docs/save-format.md lists every key the game keeps.
#include <cstdint>
#include <string>
#include <string_view>

#include "frame/RunnerType.h"

// Every key the game keeps in the save store, with the value its readers assume when it is absent.
namespace SaveKey {
inline constexpr const char* version = "version";  // float; 0 = fresh record
inline constexpr const char* review = "review";    // 0 none, 1 prompt shown, 2 said yes
inline constexpr const char* play = "play";
inline constexpr const char* finish = "finish";
inline constexpr const char* placePrefix = "place";  // + the final place in decimal
inline constexpr const char* gotchaP = "GotchaP";
inline constexpr const char* gotchaC = "GotchaC";
inline constexpr const char* gotchaPHistory = "GotchaPHistory";
inline constexpr const char* gotchaCHistory = "GotchaCHistory";
inline constexpr const char* gotchaLast = "GotchaLast";
inline constexpr int gotchaLastDefault = 18;
inline constexpr const char* runnerPrefix = "Runner";  // + the type name: the runner's level
inline constexpr const char* coin = "pdbq";            // scrambled coins
inline constexpr const char* server = "server";        // 0 Europe, 1 USA, 3 Japan, 4 best region
inline constexpr int serverDefault = 4;
inline constexpr const char* effectOutline = "effectOutline";
inline constexpr int effectOutlineDefault = 1;
inline constexpr const char* name = "name";
inline constexpr const char* svid = "svid";
inline constexpr const char* signUp = "signUp";  // 0, 1 or 3
}  // namespace SaveKey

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

  // The saved "effectOutline": 1 (the default) outlines other players' runners, 0 does not.
  static int OutlineSetting();
  // "Runner" + the type's name: the key of its level.
  static std::string RunnerKey(RunnerType type);
  static std::string_view RunnerName(RunnerType type);

  // The coin scrambling: stored = coins * multiplier + addend (settings "save.coin_multiplier",
  // "save.coin_addend"; any positive pair with 99999 * multiplier + addend inside 32 bits).
  static int32_t CoinMultiplier();
  static int32_t CoinAddend();
};
