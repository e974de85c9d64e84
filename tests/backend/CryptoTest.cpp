// Password hashes: the ones already stored keep verifying, new ones are the same format, in this process or
// in worker processes; a worker that dies or stops answering fails its request and is replaced, and
// passwords are bounded.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sodium.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "backend/Crypto.h"

namespace backend {
namespace {

// Made by the server before its hashes moved into worker processes (libsodium 1.0.18's
// crypto_pwhash_argon2id_str), at the interactive cost an operator server uses and at the minimum one.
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

TEST(PasswordHasherTest, WorkerProcessesHashAndVerifyAtOnce) {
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
}

// Its descriptors, from /proc.
std::vector<int> OpenFds(int pid) {
  std::vector<int> out;
  for (const auto& e : std::filesystem::directory_iterator("/proc/" + std::to_string(pid) + "/fd"))
    out.push_back(std::stoi(e.path().filename().string()));
  std::sort(out.begin(), out.end());
  return out;
}

TEST(PasswordHasherTest, AWorkerThatDiesOrStopsAnsweringFailsItsRequestAndIsReplacedAtOnce) {
  // Killed before its request comes or while it hashes one (a hash at this cost takes tens of ms), and
  // stopped the same two ways: alive, but it never answers, so only the timeout ends its request.
  struct Case {
    const char* what;
    int signal;
    int delayMs;  // -1: before the request
  } cases[] = {
      {"killed before its request", SIGKILL, -1},
      {"killed while it hashes", SIGKILL, 15},
      {"stopped before its request", SIGSTOP, -1},
      {"stopped while it hashes", SIGSTOP, 15},
  };
  constexpr double kTimeout = 0.5;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    PasswordHasher one(HashCost::Interactive, 1, true, kTimeout);
    int pid = one.workerPids().at(0);
    ASSERT_GT(pid, 0);
    std::thread signaller;
    if (c.delayMs < 0) {
      ASSERT_EQ(kill(pid, c.signal), 0);
    } else {
      signaller = std::thread([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(c.delayMs));
        kill(pid, c.signal);
      });
    }
    // An error, not a wrong password (that would count against the account) and not a hang.
    auto asked = std::chrono::steady_clock::now();
    EXPECT_THROW(one.Verify(kStored[0].hash, kStored[0].password), std::runtime_error);
    double waited = std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
    if (signaller.joinable()) signaller.join();
    if (c.signal == SIGSTOP) EXPECT_GE(waited, kTimeout) << "a stopped worker had its full time";
    int next = one.workerPids().at(0);
    EXPECT_GT(next, 0) << "replaced before the next request";
    EXPECT_NE(next, pid);
    errno = 0;
    EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1);
    EXPECT_EQ(errno, ECHILD) << "the old one was ended and reaped, not left stopped or a zombie";
    EXPECT_TRUE(one.Verify(kStored[0].hash, kStored[0].password));
    EXPECT_FALSE(one.Verify(kStored[0].hash, "wrong"));
    EXPECT_TRUE(one.Verify(one.Hash("again"), "again"));
    EXPECT_EQ(one.workerPids().at(0), next);
  }
}

TEST(PasswordHasherTest, AWorkerOutlivesTheThreadThatStartedItHoldsNothingOfTheServersAndIgnoresItsSignals) {
  // Left open across exec on purpose, as a careless library might.
  int leaked = open("/dev/null", O_RDONLY);
  ASSERT_GE(leaked, 0);
  std::unique_ptr<PasswordHasher> hasher;
  // Started by a thread that ends at once: the worker outlives it (it belongs to the process).
  std::thread([&] { hasher = std::make_unique<PasswordHasher>(HashCost::Interactive, 1, true); }).join();
  ASSERT_TRUE(hasher->Verify(kStored[0].hash, kStored[0].password));
  int pid = hasher->workerPids().at(0);
  ASSERT_GT(pid, 0);
  std::vector<int> fds = OpenFds(pid);
  EXPECT_TRUE(!fds.empty() && fds.back() == 3) << "only the standard streams and its socket (3)";
  for (int sig : {SIGINT, SIGTERM, SIGHUP}) ASSERT_EQ(kill(pid, sig), 0);
  EXPECT_TRUE(hasher->Verify(kStored[0].hash, kStored[0].password));
  EXPECT_EQ(hasher->workerPids().at(0), pid);
  close(leaked);
  hasher.reset();
  errno = 0;
  EXPECT_EQ(waitpid(pid, nullptr, WNOHANG), -1) << "ended and reaped with its hasher";
}

TEST(PasswordHasherTest, APasswordPastTheLimitIsRefusedUnhashed) {
  const std::string longest(kMaxPasswordBytes, 'p'), tooLong(kMaxPasswordBytes + 1, 'p');
  for (bool processes : {false, true}) {
    SCOPED_TRACE(processes);
    PasswordHasher hasher(HashCost::Interactive, 1, processes);
    std::string h = hasher.Hash(longest);
    EXPECT_TRUE(hasher.Verify(h, longest));
    EXPECT_THROW(hasher.Hash(tooLong), std::invalid_argument);
    EXPECT_THROW(hasher.Verify(h, tooLong), std::invalid_argument);
    // A "hash" too big to be ours is not sent anywhere.
    EXPECT_FALSE(hasher.Verify("$argon2id$" + std::string(70000, 'a'), "pw"));
  }
}

TEST(PasswordHasherTest, TheMinimumCostHashesInProcess) {
  PasswordHasher hasher(HashCost::Min, 2, true);
  EXPECT_FALSE(hasher.processes());
  EXPECT_TRUE(hasher.Verify(hasher.Hash("pw"), "pw"));
}

}  // namespace
}  // namespace backend
