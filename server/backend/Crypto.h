#pragma once
// Password hashes (Argon2id), random tokens and ids, and the one-way digest under which tokens and
// application keys are stored.
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>

namespace backend {

enum class HashCost { Min, Interactive, Moderate, Sensitive };
// "min", "interactive", "moderate", "sensitive"; false for anything else.
bool ParseHashCost(std::string_view text, HashCost* out);

// Argon2id with a cap on how many hashes run at once: each one takes the cost's memory (64 MiB at the
// interactive cost), so a burst of logins waits for a slot instead of exhausting memory.
class PasswordHasher {
 public:
  // slots <= 0: the number of cores.
  PasswordHasher(HashCost cost, int slots);
  std::string Hash(std::string_view password);
  bool Verify(const std::string& hash, std::string_view password);
  int slots() const { return slots_; }

 private:
  void Enter();
  void Leave();
  unsigned long long ops_;
  size_t mem_;
  int slots_, busy_ = 0;
  std::mutex mutex_;
  std::condition_variable cv_;
};

// 32 random bytes as 64 lowercase hex digits.
std::string RandomToken();
// 16 random letters and digits: user and record ids.
std::string RandomId();
// BLAKE2b-256 as hex: how session tokens and application keys are stored.
std::string Digest(std::string_view secret);
// Called once before any of the above (idempotent).
void InitCrypto();

}  // namespace backend
