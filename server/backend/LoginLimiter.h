#pragma once
// Guesses at one account's password, from any number of addresses: the first few failures in a row are
// free, then each further attempt must wait a back-off that doubles per failure up to a short maximum.
// Refused attempts cost nothing and do not extend the wait, and the maximum is short, so an attacker
// cannot keep the owner out for long; a successful login clears the account's count.
#include <cstdint>
#include <map>
#include <mutex>
#include <string>

namespace backend {

struct LoginLimitOptions {
  int freeFailures = 5;           // failures in a row before the back-off starts
  double firstBackoffSeconds = 1;  // the wait after the first failure past the free ones; doubles from there
  double maxBackoffSeconds = 60;  // the longest wait
  size_t maxAccounts = 100000;    // accounts tracked at once (old, quiet ones are dropped first)
};

class LoginLimiter {
 public:
  explicit LoginLimiter(LoginLimitOptions options) : options_(options) {}
  // Milliseconds the account must still wait before an attempt is weighed; 0 when it may try now.
  int64_t WaitMs(const std::string& account, int64_t nowMs);
  void Failed(const std::string& account, int64_t nowMs);
  void Succeeded(const std::string& account);

 private:
  struct Entry {
    int failures = 0;
    int64_t lastMs = 0;
    int64_t openAtMs = 0;  // no attempt is weighed before this
  };
  void Prune(int64_t nowMs);
  LoginLimitOptions options_;
  std::mutex mutex_;
  std::map<std::string, Entry> entries_;
};

}  // namespace backend
