#pragma once
// Password hashes (Argon2id), random tokens and ids, and the one-way digest under which tokens and
// application keys are stored.
#include <condition_variable>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace backend {

enum class HashCost { Min, Interactive, Moderate, Sensitive };
// "min", "interactive", "moderate", "sensitive"; false for anything else.
bool ParseHashCost(std::string_view text, HashCost* out);

// Argon2id (libsodium's crypto_pwhash_str format, "$argon2id$v=19$m=65536,t=2,p=1$salt$hash") with a cap
// on how many hashes run at once: each one takes the cost's memory (64 MiB at the interactive cost), so a
// burst of logins waits for a slot instead of exhausting memory.
//
// With `processes`, each slot hashes in a worker process of its own, forked here. libsodium maps and unmaps
// a hash's memory on every hash, and the threads of one process then queue on the kernel's lock of their
// shared address space: hashes at once stopped scaling at about four. Separate processes share nothing, so
// logins scale with cores. A worker that dies is replaced at the next hash, and that one hash runs here.
// The minimum cost always hashes in this process.
class PasswordHasher {
 public:
  // slots <= 0: the number of cores.
  PasswordHasher(HashCost cost, int slots, bool processes = false);
  ~PasswordHasher();  // ends the workers
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;
  std::string Hash(std::string_view password);
  bool Verify(const std::string& hash, std::string_view password);
  int slots() const { return slots_; }
  bool processes() const { return processes_; }
  std::vector<int> workerPids();  // a slot's worker, or -1 for one not running now

 private:
  struct Worker {
    int fd = -1;
    int pid = -1;
  };
  int Enter();
  void Leave(int slot);
  // The worker's answer to a request, or false when it is gone (it is then reaped and forgotten).
  bool Ask(Worker& w, const std::string& request, std::string* reply);
  bool Spawn(Worker& w);
  void End(Worker& w);
  unsigned long long ops_;
  size_t mem_;
  int slots_;
  bool processes_;
  std::vector<Worker> workers_;
  std::vector<int> free_;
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
