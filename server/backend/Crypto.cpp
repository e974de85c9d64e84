#include "Crypto.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sodium.h>
#include <spawn.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include <chrono>
#include <cmath>
#include <stdexcept>
#include <thread>

#include "platform/Log.h"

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

namespace {

constexpr size_t kMaxRequest = 64 * 1024;  // a password and a stored hash, with room to spare
constexpr int kWorkerFd = 3;               // the worker's end of its socket, after exec
constexpr const char* kWorkerEnv = "KESTROVA_HASH_WORKER";  // "OPS MEM": this process is a hash worker

std::string HashHere(std::string_view password, unsigned long long ops, size_t mem) {
  char out[crypto_pwhash_STRBYTES];
  if (crypto_pwhash_argon2id_str(out, password.data(), password.size(), ops, mem) != 0) return "";
  return out;
}

bool VerifyHere(const std::string& hash, std::string_view password) {
  return crypto_pwhash_argon2id_str_verify(hash.c_str(), password.data(), password.size()) == 0;
}

// A worker's whole life: one request at a time on its socket ("H" + password, or "V" + 4-byte hash length +
// hash + password), one answer each (the hash, empty on failure; or "1" / "0"), until the server closes
// the socket or dies (then the read ends).
[[noreturn]] void WorkerMain(const char* params) {
  unsigned long long ops = 0;
  unsigned long long mem = 0;
  if (std::sscanf(params, "%llu %llu", &ops, &mem) != 2 || sodium_init() < 0) _exit(2);
  prctl(PR_SET_NAME, "kestrova-hash");  // its name in ps and top (the program's file is /proc/self/exe)
  // Signals meant for the server (a terminal's ^C, a service manager's stop, a reload) are not the worker's;
  // it was started with them blocked, so none came in before this.
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE}) signal(sig, SIG_IGN);
  // Anything of the server's that was not close-on-exec stays closed here.
  close_range(kWorkerFd + 1, ~0u, 0);
  std::vector<char> buf(kMaxRequest);
  for (;;) {
    ssize_t n = recv(kWorkerFd, buf.data(), buf.size(), 0);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) _exit(0);
    std::string_view req(buf.data(), size_t(n));
    std::string out;
    if (req[0] == 'H') {
      out = HashHere(req.substr(1), ops, size_t(mem));
    } else if (req[0] == 'V' && req.size() >= 5) {
      uint32_t len;
      std::memcpy(&len, req.data() + 1, 4);
      if (len <= req.size() - 5) out = VerifyHere(std::string(req.substr(5, len)), req.substr(5 + len)) ? "1" : "0";
      else out = "0";
    } else {
      out = "0";
    }
    if (send(kWorkerFd, out.data(), out.size(), MSG_NOSIGNAL) < 0) _exit(0);
  }
}

// A worker is this same program started again with the variable set: it becomes the worker here, before
// main, before any thread of the program exists. Starting a fresh image instead of a bare fork is what
// makes a worker safe to start from the server's threads at any time (a forked copy of a threaded process
// may only make async-signal-safe calls; a hash is not one).
__attribute__((constructor)) void BecomeWorkerIfAsked() {
  if (const char* params = std::getenv(kWorkerEnv)) WorkerMain(params);
}

// The signals a worker starts with blocked, so none of the server's reaches it before it ignores them.
sigset_t WorkerStartMask() {
  sigset_t set;
  sigemptyset(&set);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2}) sigaddset(&set, sig);
  return set;
}

}  // namespace

PasswordHasher::PasswordHasher(HashCost cost, int slots, bool processes, double timeoutSeconds)
    : timeoutMs_(int(std::clamp(std::ceil(timeoutSeconds * 1000), 1.0, double(INT32_MAX)))),
      // A minimum-cost hash maps a few kilobytes: nothing to gain from a worker.
      processes_(processes && cost != HashCost::Min) {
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
  slots_ = slots > 0 ? slots : int(std::max(1u, std::thread::hardware_concurrency()));
  workers_.resize(size_t(slots_));
  for (int i = slots_ - 1; i >= 0; --i) free_.push_back(i);
  if (processes_) {
    // The worker's environment: ours with the variable that makes it one.
    workerEnv_ = std::string(kWorkerEnv) + "=" + std::to_string(ops_) + " " + std::to_string(mem_);
    int started = 0;
    for (Worker& w : workers_) started += Spawn(w) ? 1 : 0;
    if (started < slots_)
      Log::Error("could not start " + std::to_string(slots_ - started) +
                 " password-hash workers; they are tried again at their next hash");
  }
}

PasswordHasher::~PasswordHasher() {
  for (Worker& w : workers_) End(w);
}

bool PasswordHasher::Spawn(Worker& w) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return false;
  if (fds[1] == kWorkerFd) {
    // dup2 onto itself would leave it close-on-exec: move it out of the way first.
    int moved = fcntl(fds[1], F_DUPFD_CLOEXEC, kWorkerFd + 1);
    close(fds[1]);
    fds[1] = moved;
  }
  std::vector<char*> env;
  for (char** e = environ; e && *e; ++e)
    if (std::strncmp(*e, kWorkerEnv, std::strlen(kWorkerEnv)) != 0 || (*e)[std::strlen(kWorkerEnv)] != '=')
      env.push_back(*e);
  env.push_back(workerEnv_.data());
  env.push_back(nullptr);
  char name[] = "kestrova-hash-worker";
  char* argv[] = {name, nullptr};
  posix_spawn_file_actions_t files;
  posix_spawnattr_t attr;
  posix_spawn_file_actions_init(&files);
  posix_spawnattr_init(&attr);
  posix_spawn_file_actions_adddup2(&files, fds[1], kWorkerFd);
  sigset_t mask = WorkerStartMask();
  posix_spawnattr_setsigmask(&attr, &mask);
  posix_spawnattr_setflags(&attr, POSIX_SPAWN_SETSIGMASK);
  pid_t pid = -1;
  int err = fds[1] < 0 ? EMFILE : posix_spawn(&pid, "/proc/self/exe", &files, &attr, argv, env.data());
  posix_spawn_file_actions_destroy(&files);
  posix_spawnattr_destroy(&attr);
  if (fds[1] >= 0) close(fds[1]);
  if (err != 0) {
    close(fds[0]);
    Log::Error(std::string("could not start a password-hash worker: ") + std::strerror(err));
    return false;
  }
  std::lock_guard lock(mutex_);
  w.fd = fds[0];
  w.pid = int(pid);
  return true;
}

void PasswordHasher::End(Worker& w) {
  int fd, pid;
  {
    std::lock_guard lock(mutex_);
    fd = w.fd;
    pid = w.pid;
    w = Worker{};
  }
  if (fd >= 0) close(fd);  // the worker reads the end and exits
  if (pid > 0)
    while (waitpid(pid_t(pid), nullptr, 0) < 0 && errno == EINTR) {
    }
}

bool PasswordHasher::Ask(Worker& w, const std::string& request, std::string* reply) {
  if (w.fd < 0 && !Spawn(w)) return false;
  char buf[crypto_pwhash_STRBYTES + 16];
  ssize_t n = -1;
  bool late = false;
  if (send(w.fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    // A worker that is alive but never answers (stopped, stuck) would hold its request and its slot for
    // ever: past the timeout it is treated as dead.
    auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs_);
    for (;;) {
      // Rounded up: poll's milliseconds must not end the wait before the timeout does.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(until - std::chrono::steady_clock::now());
      pollfd p{w.fd, POLLIN, 0};
      int ready = poll(&p, 1, int(std::max<int64_t>(0, left.count())));
      if (ready < 0 && errno == EINTR) continue;
      if (ready == 0 && std::chrono::steady_clock::now() < until) continue;
      if (ready == 0) late = true;
      if (ready > 0) {
        do n = recv(w.fd, buf, sizeof buf, 0);
        while (n < 0 && errno == EINTR);
      }
      break;
    }
  }
  if (n <= 0) {
    // Its request fails (the caller answers with an error); the slot gets a new worker now, not at the
    // next hash, so the next one does not pay for the start.
    char seconds[32];
    std::snprintf(seconds, sizeof seconds, "%g", timeoutMs_ / 1000.0);
    Log::Error(late ? std::string("a password-hash worker gave no answer within ") + seconds +
                          " s (backend.hash_timeout_seconds); it is killed, its request failed, and a new worker"
                          " takes its place"
                    : "a password-hash worker stopped; its request failed, and a new worker takes its place");
    if (w.pid > 0) kill(pid_t(w.pid), SIGKILL);
    End(w);
    Spawn(w);
    return false;
  }
  reply->assign(buf, size_t(n));
  return true;
}

std::vector<int> PasswordHasher::workerPids() {
  std::lock_guard lock(mutex_);
  std::vector<int> out;
  for (const Worker& w : workers_) out.push_back(w.pid);
  return out;
}

int PasswordHasher::Enter() {
  std::unique_lock lock(mutex_);
  cv_.wait(lock, [&] { return !free_.empty(); });
  int slot = free_.back();
  free_.pop_back();
  return slot;
}

void PasswordHasher::Leave(int slot) {
  {
    std::lock_guard lock(mutex_);
    free_.push_back(slot);
  }
  cv_.notify_one();
}

namespace {
// A caller that let a password this long through has a bug; it is refused, not hashed.
void RefuseOverlong(std::string_view password) {
  if (password.size() > kMaxPasswordBytes)
    throw std::invalid_argument("a password longer than " + std::to_string(kMaxPasswordBytes) + " bytes");
}
}  // namespace

std::string PasswordHasher::Hash(std::string_view password) {
  RefuseOverlong(password);
  int slot = Enter();
  std::string out;
  bool asked = !processes_ || Ask(workers_[size_t(slot)], "H" + std::string(password), &out);
  if (!processes_) out = HashHere(password, ops_, mem_);
  Leave(slot);
  if (!asked) throw std::runtime_error("the password-hash worker stopped");
  if (out.rfind("$argon2id$", 0) != 0) throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool PasswordHasher::Verify(const std::string& hash, std::string_view password) {
  RefuseOverlong(password);
  // Only Argon2id hashes are accepted (the string names its own algorithm and cost). A stored hash is a
  // hundred bytes or so; one that does not fit a request is not ours.
  if (hash.rfind("$argon2id$", 0) != 0 || hash.size() > kMaxRequest - 5 - kMaxPasswordBytes) return false;
  int slot = Enter();
  bool ok = false;
  std::string reply;
  uint32_t len = uint32_t(hash.size());
  bool asked = !processes_ ||
               Ask(workers_[size_t(slot)],
                   "V" + std::string(reinterpret_cast<const char*>(&len), 4) + hash + std::string(password), &reply);
  if (processes_) ok = reply == "1";
  else ok = VerifyHere(hash, password);
  Leave(slot);
  // Not a wrong password: a failed login would count against the account.
  if (!asked) throw std::runtime_error("the password-hash worker stopped");
  return ok;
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
