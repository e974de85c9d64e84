#include "Crypto.h"

#include <signal.h>
#include <sodium.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>

#include <stdexcept>
#include <thread>

#include "platform/Log.h"

namespace backend {

void InitCrypto() {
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
// the socket or dies.
[[noreturn]] void WorkerMain(int fd, int parent, unsigned long long ops, size_t mem) {
  // Die with the server; signals meant for it (a terminal's ^C, a service manager's stop, a reload) are
  // not the worker's.
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != parent) _exit(0);
  for (int sig : {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGUSR1, SIGUSR2, SIGPIPE}) signal(sig, SIG_IGN);
  sigset_t none;
  sigemptyset(&none);
  pthread_sigmask(SIG_SETMASK, &none, nullptr);
  // Nothing of the server's (its sockets, its database) stays open here.
  if (fd != 3) {
    dup2(fd, 3);
    fd = 3;
  }
  close_range(4, ~0u, 0);
  std::vector<char> buf(kMaxRequest);
  for (;;) {
    ssize_t n = recv(fd, buf.data(), buf.size(), 0);
    if (n <= 0) _exit(0);
    std::string_view req(buf.data(), size_t(n)), reply;
    std::string out;
    if (req[0] == 'H') {
      out = HashHere(req.substr(1), ops, mem);
    } else if (req[0] == 'V' && req.size() >= 5) {
      uint32_t len;
      std::memcpy(&len, req.data() + 1, 4);
      if (len <= req.size() - 5) out = VerifyHere(std::string(req.substr(5, len)), req.substr(5 + len)) ? "1" : "0";
      else out = "0";
    } else {
      out = "0";
    }
    if (send(fd, out.data(), out.size(), MSG_NOSIGNAL) < 0) _exit(0);
  }
}

}  // namespace

PasswordHasher::PasswordHasher(HashCost cost, int slots, bool processes)
    // A minimum-cost hash maps a few kilobytes: nothing to gain from a worker.
    : processes_(processes && cost != HashCost::Min) {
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
  // Made now, while the server has few threads and little memory; one that fails is tried again later.
  if (processes_)
    for (Worker& w : workers_) Spawn(w);
}

PasswordHasher::~PasswordHasher() {
  for (Worker& w : workers_) End(w);
}

bool PasswordHasher::Spawn(Worker& w) {
  int fds[2];
  if (socketpair(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0, fds) != 0) return false;
  int parent = int(getpid());
  pid_t pid = fork();
  if (pid == 0) {
    close(fds[0]);
    WorkerMain(fds[1], parent, ops_, mem_);
  }
  close(fds[1]);
  if (pid < 0) {
    close(fds[0]);
    return false;
  }
  w.fd = fds[0];
  w.pid = int(pid);
  return true;
}

void PasswordHasher::End(Worker& w) {
  if (w.fd >= 0) close(w.fd);  // the worker reads the end and exits
  if (w.pid > 0)
    while (waitpid(pid_t(w.pid), nullptr, 0) < 0 && errno == EINTR) {
    }
  w = Worker{};
}

bool PasswordHasher::Ask(Worker& w, const std::string& request, std::string* reply) {
  if (w.fd < 0 && !Spawn(w)) return false;
  char buf[crypto_pwhash_STRBYTES + 16];
  ssize_t n = -1;
  if (send(w.fd, request.data(), request.size(), MSG_NOSIGNAL) == ssize_t(request.size())) {
    do n = recv(w.fd, buf, sizeof buf, 0);
    while (n < 0 && errno == EINTR);
  }
  if (n <= 0) {
    Log::Error("a password-hash worker stopped; it is replaced at the next hash");
    kill(pid_t(w.pid), SIGKILL);
    End(w);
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

std::string PasswordHasher::Hash(std::string_view password) {
  int slot = Enter();
  std::string out;
  if (!processes_ || password.size() + 1 > kMaxRequest ||
      !Ask(workers_[size_t(slot)], "H" + std::string(password), &out))
    out = HashHere(password, ops_, mem_);
  Leave(slot);
  if (out.rfind("$argon2id$", 0) != 0) throw std::runtime_error("password hashing ran out of memory");
  return out;
}

bool PasswordHasher::Verify(const std::string& hash, std::string_view password) {
  // Only Argon2id hashes are accepted (the string names its own algorithm and cost).
  if (hash.rfind("$argon2id$", 0) != 0) return false;
  int slot = Enter();
  bool ok = false;
  std::string reply;
  uint32_t len = uint32_t(hash.size());
  if (processes_ && 5 + hash.size() + password.size() <= kMaxRequest &&
      Ask(workers_[size_t(slot)],
          "V" + std::string(reinterpret_cast<const char*>(&len), 4) + hash + std::string(password), &reply))
    ok = reply == "1";
  else
    ok = VerifyHere(hash, password);
  Leave(slot);
  return ok;
}

std::string RandomToken() {
  InitCrypto();
  unsigned char raw[32];
  randombytes_buf(raw, sizeof raw);
  char hex[2 * sizeof raw + 1];
  sodium_bin2hex(hex, sizeof hex, raw, sizeof raw);
  return hex;
}

std::string RandomId() {
  InitCrypto();
  static const char kAlphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789";
  std::string id(16, ' ');
  for (char& c : id) c = kAlphabet[randombytes_uniform(62)];
  return id;
}

std::string Digest(std::string_view secret) {
  InitCrypto();
  unsigned char h[32];
  crypto_generichash(h, sizeof h, reinterpret_cast<const unsigned char*>(secret.data()), secret.size(), nullptr, 0);
  char hex[2 * sizeof h + 1];
  sodium_bin2hex(hex, sizeof hex, h, sizeof h);
  return hex;
}

}  // namespace backend
