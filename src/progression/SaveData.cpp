/*
 * Keeps coins as one scrambled integer, fills in the first record and books finished matches, all
 * through the EJSaveData store. Coin changes here pass through SetCoinSave, which clamps,
 * scrambles and saves; GetCoin undoes that with the same settings, so a changed multiplier or
 * addend makes a stored total read as another amount. SaveOnGameFinished takes its input from the
 * Game globals and clears oneGameKey, which must be set again before another match can be booked.
 */
#include "progression/SaveData.h"

#include <algorithm>

#include "frame/Game.h"
#include "persistence/EJSaveData.h"
#include "platform/Analytics.h"
#include "platform/Log.h"
#include "platform/Settings.h"

namespace {

constexpr int32_t kDefaultMultiplier = 17;
constexpr int32_t kDefaultAddend = 52361;

struct Scramble {
  int64_t multiplier, addend;
};

// Both constants together: a pair that could overflow falls back to the defaults as a whole.
Scramble CoinScramble() {
  int64_t m = Settings::GetInt("save.coin_multiplier", kDefaultMultiplier);
  int64_t a = Settings::GetInt("save.coin_addend", kDefaultAddend);
  // Computed in 64 bits so the test itself cannot wrap; the defaults give 99999 * 17 + 52361 =
  // 1752344, well inside 32 bits.
  if (m <= 0 || a <= 0 || int64_t(SaveData::coinMax) * m + a > INT32_MAX) {
    Log::Warning("coin scrambling settings out of range; using the defaults");
    return {kDefaultMultiplier, kDefaultAddend};
  }
  return {m, a};
}

}  // namespace

std::string_view SaveData::RunnerName(RunnerType type) {
  std::string_view name = RunnerTypeName(type);
  // Types without a name all share "Unknown", and so share one level key too.
  return name.empty() ? std::string_view("Unknown") : name;
}

std::string SaveData::RunnerKey(RunnerType type) { return SaveKey::runnerPrefix + std::string(RunnerName(type)); }

int32_t SaveData::CoinMultiplier() { return int32_t(CoinScramble().multiplier); }
int32_t SaveData::CoinAddend() { return int32_t(CoinScramble().addend); }

void SaveData::Init() {
  if (EJSaveData::GetFloat(SaveKey::version, 0) == 0) {
    EJSaveData::SetFloat(SaveKey::version, 1);
    for (const char* key : {SaveKey::review, SaveKey::play, SaveKey::finish})
      EJSaveData::SetInt(key, 0);
    for (int place = 1; place <= 4; ++place) EJSaveData::SetInt(SaveKey::placePrefix + std::to_string(place), 0);
    EJSaveData::SetInt(SaveKey::gotchaP, 0);
    EJSaveData::SetInt(SaveKey::gotchaC, 0);
    EJSaveData::SetString(SaveKey::gotchaPHistory, " ");
    EJSaveData::SetString(SaveKey::gotchaCHistory, "0");
    EJSaveData::SetInt(SaveKey::gotchaLast, -1);
    EJSaveData::SetInt(RunnerKey(RunnerType::Guyle), 1);
    for (int t = 1; t < int(RunnerType::Total); ++t) EJSaveData::SetInt(RunnerKey(RunnerType(t)), 0);
    // Comes last because it also saves the store, after the other keys of the fresh record are
    // set.
    SetCoinSave(kFirstCoins);
  }
  Log::Write("SaveData version " + EJSaveData::GetString(SaveKey::version, "0") + ", coin " + std::to_string(GetCoin()));
}

int SaveData::OutlineSetting() { return EJSaveData::GetInt(SaveKey::effectOutline, SaveKey::effectOutlineDefault); }

int32_t SaveData::GetCoin() {
  Scramble s = CoinScramble();
  int64_t stored = EJSaveData::GetInt(SaveKey::coin, 0);
  // With the defaults 100 coins are stored as 54061, and (54061 - 52361) / 17 gives 100 again. An
  // absent key reads as 0, which gives -3080 and is clamped to 0.
  int64_t coins = (stored - s.addend) / s.multiplier;  // C++ division truncates toward zero
  return int32_t(std::clamp<int64_t>(coins, 0, coinMax));
}

bool SaveData::SetCoinSave(int64_t coin) {
  Scramble s = CoinScramble();
  int64_t kept = std::clamp<int64_t>(coin, 0, coinMax);
  EJSaveData::SetInt(SaveKey::coin, int32_t(kept * s.multiplier + s.addend));
  return EJSaveData::Save();
}

// The sum is 64-bit so that it reaches the clamp unwrapped: 99990 + 20 is stored as 99999.
bool SaveData::AddCoinSave(int64_t earn) { return SetCoinSave(int64_t(GetCoin()) + earn); }

void SaveData::SaveOnGameFinished() {
  if (Game::oneGameKey == 0) return;
  Game::oneGameKey = 0;
  EJSaveData::AddInt(1, SaveKey::finish);
  EJSaveData::AddInt(1, SaveKey::placePrefix + std::to_string(Game::resultRank));
  SetCoinSave(int64_t(GetCoin()) + Game::coin);
  Game::coin = 0;
  if (Game::resultRank != 1) return;
  const char* event = nullptr;
  switch (Game::mode) {
    case Game::Mode::Race: event = "Winner Race"; break;
    case Game::Mode::Battle: event = "Winner Battle"; break;
    case Game::Mode::TeamBattle: event = "Winner TeamB"; break;
    default: return;  // the tutorial sends nothing
  }
  // Types up to 9 end in "0" and later ones in "1", as in "Winner Race0" and "Winner Race1".
  std::string name = std::string(event) + (int(Game::runnerType) > 9 ? "1" : "0");
  Analytics::CustomEvent(name, {{"runner", std::string(RunnerName(Game::runnerType))}});
}
