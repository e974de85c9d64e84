// Password hashes: the ones already stored keep verifying, new ones are the same format, in this process or
// in worker processes, and a worker that dies is replaced.
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <string>
#include <thread>
#include <vector>

#include "backend/Crypto.h"

namespace backend {
namespace {

// Made by the server before its hashing moved off libsodium's crypto_pwhash_argon2id_str (libsodium 1.0.18),
// at the interactive cost an operator server uses and at the minimum one.
struct StoredHash {
  const char* password;
  const char* hash;
};
const StoredHash kStored[] = {
    {"correct horse", "$argon2id$v=19$m=65536,t=2,p=1$uDP3MH/SMqOHCcM9ZlzOoQ$RWr+b+7+rxo6e3j0qLyqnftQZ0OHw5BRljT+mG0sY54"},
    {"p\xc3\xa4ssw\xc3\xb6rd-\xe3\x83\xa6\xe3\x83\xbc\xe3\x82\xb6\xe3\x83\xbc",
     "$argon2id$v=19$m=8,t=1,p=1$SuqKm2x29CpgC8etC2YybA$EcduBVXL+WwXzA/+NaqP7Zn319v4Wy0wNJ4ATK6HaZE"},
    {"pw", "$argon2id$v=19$m=8,t=1,p=1$CtjG7Mr3QF9Xa/ffTzyDKw$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70o"},
};

TEST(PasswordHasherTest, HashesStoredByEarlierServersVerifyAtAnyConfiguredCost) {
  std::string longPassword(256, 'z');
  const char* longHash = "$argon2id$v=19$m=8,t=1,p=1$eDwlMD3DjXLQcZbv7xPcTw$Qe2aKnRSpTChRKj1JNXR9z3JsrkuaoWpUxtdRuL0/8E";
  // The interactive hash needs more memory than a minimum-cost hasher keeps, and the other way round.
  for (HashCost cost : {HashCost::Min, HashCost::Interactive}) {
    PasswordHasher hasher(cost, 2);
    for (const StoredHash& s : kStored) {
      EXPECT_TRUE(hasher.Verify(s.hash, s.password)) << s.hash;
      EXPECT_FALSE(hasher.Verify(s.hash, std::string(s.password) + "!")) << s.hash;
      EXPECT_FALSE(hasher.Verify(s.hash, "")) << s.hash;
    }
    EXPECT_TRUE(hasher.Verify(longHash, longPassword));
    EXPECT_FALSE(hasher.Verify(longHash, longPassword.substr(1)));
  }
}

TEST(PasswordHasherTest, NewHashesAreTheStoredFormatThatLibsodiumAlsoVerifies) {
  ASSERT_GE(sodium_init(), 0);
  struct Case {
    HashCost cost;
    const char* prefix;
  };
  const Case cases[] = {
      {HashCost::Min, "$argon2id$v=19$m=8,t=1,p=1$"},
      {HashCost::Interactive, "$argon2id$v=19$m=65536,t=2,p=1$"},
  };
  for (const Case& c : cases) {
    PasswordHasher hasher(c.cost, 1);
    std::string a = hasher.Hash("secret"), b = hasher.Hash("secret");
    EXPECT_EQ(a.rfind(c.prefix, 0), 0u) << a;
    EXPECT_NE(a, b) << "each hash has its own salt";
    // A server rolled back to the libsodium build still lets these users in.
    EXPECT_EQ(crypto_pwhash_str_verify(a.c_str(), "secret", 6), 0) << a;
    EXPECT_NE(crypto_pwhash_str_verify(a.c_str(), "secreT", 6), 0) << a;
    EXPECT_TRUE(hasher.Verify(a, "secret"));
    EXPECT_FALSE(hasher.Verify(a, "secreT"));
  }
}

TEST(PasswordHasherTest, MalformedOrForeignHashesNeverVerify) {
  PasswordHasher hasher(HashCost::Min, 1);
  const std::string good = kStored[2].hash;
  ASSERT_TRUE(hasher.Verify(good, "pw"));
  const std::string bad[] = {
      "",
      "pw",
      "$argon2i$v=19$m=8,t=1,p=1$CtjG7Mr3QF9Xa/ffTzyDKw$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70o",
      "$argon2id$v=18$m=8,t=1,p=1$CtjG7Mr3QF9Xa/ffTzyDKw$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70o",
      "$argon2id$v=19$m=9,t=1,p=1$CtjG7Mr3QF9Xa/ffTzyDKw$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70o",
      "$argon2id$v=19$m=99999999999,t=1,p=1$CtjG7Mr3QF9Xa/ffTzyDKw$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70o",
      "$argon2id$v=19$m=8,t=0,p=1$CtjG7Mr3QF9Xa/ffTzyDKw$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70o",
      "$argon2id$v=19$m=8,t=1,p=0$CtjG7Mr3QF9Xa/ffTzyDKw$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70o",
      "$argon2id$v=19$m=8,t=1$CtjG7Mr3QF9Xa/ffTzyDKw$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70o",
      "$argon2id$v=19$m=8,t=1,p=1$CtjG7Mr3QF9Xa/ffTzyDKw",
      "$argon2id$v=19$m=8,t=1,p=1$CtjG7Mr3QF9Xa/ffTzyDKw$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70",
      "$argon2id$v=19$m=8,t=1,p=1$CtjG7Mr3QF9Xa/ffTzyDKw$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70o=",
      "$argon2id$v=19$m=8,t=1,p=1$CtjG7Mr3QF9Xa/ffTzyDKw$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70o$",
      "$argon2id$v=19$m=8,t=1,p=1$Ct!G7Mr3QF9Xa/ffTzyDKw$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70o",
      "$argon2id$v=19$m=8,t=1,p=1$$uyqdCFsrtsnAJjyVGZO2HT/uPVEL94/ZhVDoNYdV70o",
  };
  for (const std::string& h : bad) EXPECT_FALSE(hasher.Verify(h, "pw")) << h;
}

TEST(PasswordHasherTest, WorkerProcessesHashAndVerifyAndADeadOneIsReplaced) {
  PasswordHasher hasher(HashCost::Interactive, 2, true);
  ASSERT_TRUE(hasher.processes());
  std::vector<int> pids = hasher.workerPids();
  ASSERT_EQ(pids.size(), 2u);
  for (int pid : pids) EXPECT_GT(pid, 0);
  // Two threads at once on the two workers, with stored and fresh hashes.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 2; ++t)
    threads.emplace_back([&, t] {
      std::string mine = "password-" + std::to_string(t);
      std::string h = hasher.Hash(mine);
      if (h.rfind("$argon2id$v=19$m=65536,t=2,p=1$", 0) != 0) ++wrong;
      if (!hasher.Verify(h, mine) || hasher.Verify(h, mine + "x")) ++wrong;
      if (!hasher.Verify(kStored[0].hash, kStored[0].password)) ++wrong;
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(wrong.load(), 0);


  PasswordHasher one(HashCost::Interactive, 1, true);
  int pid = one.workerPids().at(0);
  ASSERT_GT(pid, 0);
  ASSERT_EQ(kill(pid, SIGKILL), 0);
  // The hash that finds its worker gone still answers, and the slot has a new worker after it.
  EXPECT_TRUE(one.Verify(kStored[0].hash, kStored[0].password));
  EXPECT_FALSE(one.Verify(kStored[0].hash, "wrong"));
  EXPECT_TRUE(one.Verify(one.Hash("again"), "again"));
  int next = one.workerPids().at(0);
  EXPECT_GT(next, 0);
  EXPECT_NE(next, pid);
  errno = 0;
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
  EXPECT_EQ(errno, ECHILD) << "the dead one was reaped, not left a zombie";
}

TEST(PasswordHasherTest, TheMinimumCostHashesInProcess) {
  PasswordHasher hasher(HashCost::Min, 2, true);
  EXPECT_FALSE(hasher.processes());
  EXPECT_TRUE(hasher.Verify(hasher.Hash("pw"), "pw"));
}

}  // namespace
}  // namespace backend
