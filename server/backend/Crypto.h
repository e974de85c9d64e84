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

// The longest password the hasher takes at all (the service's own limit, backend.max_password_bytes, is
// lower): anything longer is refused before it is hashed or sent to a worker.
inline constexpr size_t kMaxPasswordBytes = 4096;

// Argon2id (libsodium's crypto_pwhash_str format, "$argon2id$v=19$m=65536,t=2,p=1$salt$hash") with a cap
// on how many hashes run at once: each one takes the cost's memory (64 MiB at the interactive cost), so a
// burst of logins waits for a slot instead of exhausting memory.
//
// With `processes`, each slot hashes in a worker process of its own. libsodium maps and unmaps a hash's
// memory on every hash, and the threads of one process then queue on the kernel's lock of their shared
// address space: hashes at once stopped scaling at about four. Separate processes share nothing, so logins
// scale with cores. A worker is this program started afresh (posix_spawn of /proc/self/exe), never a bare
// fork of the threaded server, so one can be started from any thread at any time. A worker that dies fails
// the request it had (Hash and Verify throw) and is replaced at once; so does one that is alive but gives no
// answer within `timeoutSeconds` (stopped, or stuck), which is killed first. The minimum cost always hashes
// in this process.
class PasswordHasher {
 public:
  // slots <= 0: the number of cores.
  PasswordHasher(HashCost cost, int slots, bool processes = false, double timeoutSeconds = kDefaultTimeoutSeconds);
  // A sensitive-cost hash takes a few seconds on one core, and longer with every core hashing at once.
  static constexpr double kDefaultTimeoutSeconds = 30;
  ~PasswordHasher();  // ends the workers
  PasswordHasher(const PasswordHasher&) = delete;
  PasswordHasher& operator=(const PasswordHasher&) = delete;
  // Both throw std::runtime_error when the hash could not be made (no memory, or its worker stopped), and
  // std::invalid_argument for a password longer than kMaxPasswordBytes.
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
  // The worker's answer to a request, or false when it is gone (it is then reaped and replaced).
  bool Ask(Worker& w, const std::string& request, std::string* reply);
  bool Spawn(Worker& w);  // false (logged) when the worker could not be started
  void End(Worker& w);
  unsigned long long ops_;
  size_t mem_;
  int timeoutMs_;
  int slots_;
  bool processes_;
  std::string workerEnv_;  // "KESTROVA_HASH_WORKER=OPS MEM", added to a worker's environment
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
