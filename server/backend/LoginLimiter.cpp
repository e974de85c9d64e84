#include "LoginLimiter.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace backend {

int64_t LoginLimiter::WaitMs(const std::string& account, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  auto it = entries_.find(account);
  if (it == entries_.end()) return 0;
  return std::max<int64_t>(0, it->second.openAtMs - nowMs);
}

void LoginLimiter::Failed(const std::string& account, int64_t nowMs) {
  std::lock_guard lock(mutex_);
  if (entries_.size() >= options_.maxAccounts && !entries_.count(account)) Prune(nowMs);
  Entry& e = entries_[account];
  // A long quiet spell forgives old failures: the owner's occasional typo never adds up to a back-off.
  int64_t forgetMs = int64_t(options_.maxBackoffSeconds * 1000) * 10;
  if (e.failures > 0 && nowMs - e.lastMs > forgetMs) e.failures = 0;
  e.failures += 1;
  e.lastMs = nowMs;
  int past = e.failures - options_.freeFailures;
  if (past > 0) {
    double wait = options_.firstBackoffSeconds * std::pow(2.0, std::min(past - 1, 30));
    e.openAtMs = nowMs + int64_t(std::min(wait, options_.maxBackoffSeconds) * 1000);
  }
}

void LoginLimiter::Succeeded(const std::string& account) {
  std::lock_guard lock(mutex_);
  entries_.erase(account);
}

void LoginLimiter::Prune(int64_t nowMs) {
  // Drop accounts whose wait is over, the quietest first; if every one is still waiting, the oldest half.
  for (auto it = entries_.begin(); it != entries_.end();)
    it = it->second.openAtMs <= nowMs ? entries_.erase(it) : std::next(it);
  if (entries_.size() < options_.maxAccounts) return;
  std::vector<std::pair<int64_t, std::string>> byAge;
  for (auto& [name, e] : entries_) byAge.emplace_back(e.lastMs, name);
  std::sort(byAge.begin(), byAge.end());
  for (size_t i = 0; i < byAge.size() / 2; ++i) entries_.erase(byAge[i].second);
}

}  // namespace backend
