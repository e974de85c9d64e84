/*
 * Wraps libsodium for password hashing, random strings and digests. The hasher's constructor and
 * each free function that needs the library run InitCrypto first, so callers need no set-up order.
 * Hash and Verify share one count of running hashes, taken by Enter and given back by Leave.
 */
#include "Crypto.h"

#include <sodium.h>

#include <stdexcept>
#include <thread>

namespace backend {

void InitCrypto() {
  // The function-local static runs sodium_init once even when threads race here; it returns 1 if
  // the library was already initialised, hence `>= 0`.
  static const bool ok = sodium_init() >= 0;
  if (!ok) throw std::runtime_error("libsodium failed to initialise");
}

bool ParseHashCost(std::string_view text, HashCost* out) {
  if (text == "min") *out = HashCost::Min;
  else if (text == "interactive") *out = HashCost::Interactive;
  else if (text == "moderate") *out = HashCost::Moderate;
  else if (text == "sensitive") *out = HashCost::Sensitive;
  else return false;
  return true;
}

PasswordHasher::PasswordHasher(HashCost cost, int slots) {
  InitCrypto();
  switch (cost) {
    case HashCost::Min:
      ops_ = crypto_pwhash_argon2id_OPSLIMIT_MIN;
      mem_ = crypto_pwhash_argon2id_MEMLIMIT_MIN;
      break;
    case HashCost::Interactive:
      ops_ = crypto_pwhash_argon2id_OPSLIMIT_INTERACTIVE;
      mem_ = crypto_pwhash_argon2id_MEMLIMIT_INTERACTIVE;
      break;
    case HashCost::Moderate:
      ops_ = crypto_pwhash_argon2id_OPSLIMIT_MODERATE;
      mem_ = crypto_pwhash_argon2id_MEMLIMIT_MODERATE;
      break;
    case HashCost::Sensitive:
      ops_ = crypto_pwhash_argon2id_OPSLIMIT_SENSITIVE;
      mem_ = crypto_pwhash_argon2id_MEMLIMIT_SENSITIVE;
      break;
  }
  // hardware_concurrency may report 0, and with zero slots Enter would wait for ever.
  slots_ = slots > 0 ? slots : int(std::max(1u, std::thread::hardware_concurrency()));
}

void PasswordHasher::Enter() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return busy_ < slots_; });
  ++busy_;
}

void PasswordHasher::Leave() {
  {
    std::lock_guard lock(mutex_);
    // One slot became free, so waking one waiter is enough; its predicate checks `busy_` again
    // under the lock.
    --busy_;
  }
  cv_.notify_one();
}

std::string PasswordHasher::Hash(std::string_view password) {
  char out[crypto_pwhash_STRBYTES];
  Enter();
  int rc = crypto_pwhash_argon2id_str(out, password.data(), password.size(), ops_, mem_);
  // The slot is given back before the result is checked, so a failed hash that throws does not
  // keep it.
  Leave();
  if (rc != 0) throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool PasswordHasher::Verify(const std::string& hash, std::string_view password) {
  // Only Argon2id hashes are accepted (the string names its own algorithm and cost).
  if (hash.rfind("$argon2id$", 0) != 0) return false;
  Enter();
  // Cost and salt come from the stored string, not from `ops_` and `mem_`, so hashes made at
  // another cost still verify.
  int rc = crypto_pwhash_argon2id_str_verify(hash.c_str(), password.data(), password.size());
  Leave();
  return rc == 0;
}

std::string RandomToken() {
  InitCrypto();
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  // Two digits per byte plus the terminating zero: 2 * 32 + 1 = 65.
  char hex[2 * sizeof raw + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

std::string RandomId() {
  InitCrypto();
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string id(16, ' ');
  // 62 is the alphabet's length without its terminating zero and must change with it;
  // randombytes_uniform picks each index without modulo bias.
  for (char& c : id) c = kAlphabet[randombytes_uniform(62)];
  return id;
}

std::string Digest(std::string_view secret) {
  InitCrypto();
  unsigned char h[32];
  // No key or salt goes in, so equal secrets give equal digests and a stored one can be matched by
  // hashing again.
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nullptr, 0);
  char hex[2 * sizeof h + 1];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

}  // namespace backend
