/*
 * Looks up release-dependent values in the settings and falls back to built-in ones. The store
 * page's key and fallback are picked together at compile time, while the two password numbers are
 * checked as a pair.
 */
#include "backend/SVSettings.h"

#include <limits>

#include "platform/Log.h"
#include "platform/Settings.h"

namespace SVSettings {

namespace {

// Both values or neither: a lone replaced value would give a pair that logs in to no account.
struct Pair {
  int64_t multiplier, addend;
};

Pair PasswordPair() {
  int64_t m = Settings::GetInt("account.password_multiplier", kDefaultPasswordMultiplier);
  int64_t a = Settings::GetInt("account.password_addend", kDefaultPasswordAddend);
  constexpr int64_t kMaxId = 0xFFFF;
  // Tests m * kMaxId + a against the 32-bit limit by division, so the check itself cannot
  // overflow. With an addend of 1 the largest multiplier accepted is 32768. An addend above the
  // limit gives a quotient of 0 or less, which refuses every positive m.
  if (m <= 0 || a <= 0 || m > (std::numeric_limits<int32_t>::max() - a) / kMaxId) {
    Log::Error("account password settings out of range: the built-in ones are used");
    return {kDefaultPasswordMultiplier, kDefaultPasswordAddend};
  }
  return {m, a};
}

}  // namespace

// Both settings are read and checked on each call, so a bad addend changes this result too.
int64_t PasswordMultiplier() { return PasswordPair().multiplier; }
int64_t PasswordAddend() { return PasswordPair().addend; }

std::string StorePageKey() {
#if defined(__ANDROID__)
  return "store.page_android";
#elif defined(__APPLE__)
  return "store.page_ios";
#else
  return "store.page_desktop";
#endif
}

std::string StorePage() {
#if defined(__ANDROID__)
  const char* fallback = "https://play.google.com/store/apps/details?id=com.kestrova.game";
#elif defined(__APPLE__)
  const char* fallback = "https://apps.apple.com/app/kestrova";
#else
  const char* fallback = "https://kestrova.example.com/download";
#endif
  return Settings::GetString(StorePageKey(), fallback);
}

std::string NewsPage() { return Settings::GetString("store.news_page", "https://kestrova.example.com/news"); }

}  // namespace SVSettings
