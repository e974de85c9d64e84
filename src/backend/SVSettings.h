#pragma once
// The backend values that vary by release or operator, as settings (platform/Settings.h) with the
// game's defaults. The record ids of the version and game-info records are the cloud client's
// ("backend.version_record_id", "backend.game_info_record_id", platform/cloud/Config.h).
#include <cstdint>
#include <string>

namespace SVSettings {

// The account password is derived from the account id with a multiplier and an addend. They are a
// built-in secret: settings "account.password_multiplier" and "account.password_addend" (never logged).
// A pair whose largest result does not fit in a signed 32-bit integer, or a non-positive one, is refused
// and the defaults are used, so every password stays a valid positive number.
inline constexpr int64_t kDefaultPasswordMultiplier = 21871;
inline constexpr int64_t kDefaultPasswordAddend = 40973;
int64_t PasswordMultiplier();
int64_t PasswordAddend();

// The store page of the platform the game runs on: "store.page_android", "store.page_ios" or
// "store.page_desktop".
std::string StorePageKey();
std::string StorePage();
// The maker's news page: "store.news_page".
std::string NewsPage();

}  // namespace SVSettings
