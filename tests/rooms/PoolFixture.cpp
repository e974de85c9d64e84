/*
 * Runs a redis-server child for the pool tests, sends it commands, and polls room servers until
 * they agree on the pool's size. The constructor chooses the port and tries others on failure,
 * while Start keeps port_, so that room servers holding the address find Redis there again. Both
 * go through TryStart, which replaces child_. Command opens a connection of its own for each call,
 * so none goes stale over a Stop and Start.
 */
#include "rooms/PoolFixture.h"

#include <arpa/inet.h>
#include <hiredis/hiredis.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <csignal>
#include <stdexcept>
#include <thread>

namespace rooms_test {

namespace {

// Port 0 in the bind lets the kernel choose, and getsockname reads the choice back. The socket is
// closed before Redis binds, so the port is only likely to be free still. Returns 0 on failure.
uint16_t FreeTcpPort() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  a.sin_port = 0;
  socklen_t len = sizeof a;
  uint16_t port = 0;
  if (bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a) == 0 &&
      getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len) == 0)
    port = ntohs(a.sin_port);
  close(fd);
  return port;
}

// Debian's redis-server, wherever PATH has it.
std::string RedisBinary() {
  const char* path = std::getenv("PATH");
  std::string dirs = path ? path : "/usr/bin:/usr/sbin";
  // With "/a:/b" (size 5) at goes 0, 3, 6: end + 1 steps over the colon, and after the last folder
  // past the size, which ends the loop.
  for (size_t at = 0; at <= dirs.size();) {
    size_t end = dirs.find(':', at);
    if (end == std::string::npos) end = dirs.size();
    std::string candidate = dirs.substr(at, end - at) + "/redis-server";
    if (access(candidate.c_str(), X_OK) == 0) return candidate;
    at = end + 1;
  }
  return "/usr/bin/redis-server";
}

}  // namespace

RedisProcess::RedisProcess() {
  // Another test may take the port between our look and Redis's bind: try a few.
  for (int i = 0; i < 5; ++i) {
    port_ = FreeTcpPort();
    if (TryStart()) return;
  }
  throw std::runtime_error("redis-server did not start (is it installed? scripts/packages.txt lists it)");
}

bool RedisProcess::TryStart() {
  child_ = std::make_unique<testing_support::ChildProcess>(std::vector<std::string>{
      RedisBinary(), "--port", std::to_string(port_), "--bind", "127.0.0.1", "--dir", dir_.path().string(),
      "--save", "", "--appendonly", "no", "--protected-mode", "no", "--logfile", ""});
  if (child_->WaitFor("Ready to accept connections", std::chrono::seconds(10))) return true;
  // SIGKILL cannot be caught, so even a Redis that hangs while starting is gone before the next
  // try.
  child_->Signal(SIGKILL);
  child_->Wait();
  return false;
}

void RedisProcess::Start() {
  if (!TryStart()) throw std::runtime_error("redis-server did not start again on port " + std::to_string(port_));
}

void RedisProcess::Stop() {
  if (!child_) return;
  child_->Signal(SIGTERM);
  child_->Wait(std::chrono::seconds(10));
  child_.reset();
}

std::string RedisProcess::Command(const std::vector<std::string>& args) const {
  redisContext* c = redisConnect("127.0.0.1", port_);
  if (!c || c->err) {
    std::string why = c ? c->errstr : "no memory";
    if (c) redisFree(c);
    return "ERR " + why;
  }
  // Lengths go beside the pointers, so an argument may hold zero bytes, as binary room records do.
  // The pointers borrow from args.
  std::vector<const char*> argv;
  std::vector<size_t> lens;
  for (const auto& a : args) {
    argv.push_back(a.data());
    lens.push_back(a.size());
  }
  auto* r = static_cast<redisReply*>(redisCommandArgv(c, int(argv.size()), argv.data(), lens.data()));
  // No reply means the connection failed; the reason is then in the context, so it is copied
  // before redisFree.
  std::string out = r ? "" : "ERR " + std::string(c->errstr);
  if (r) {
    // An integer reply has no string, and a nil has neither, so it becomes empty text.
    auto text = [](const redisReply* e) {
      if (e->type == REDIS_REPLY_INTEGER) return std::to_string(e->integer);
      return e->str ? std::string(e->str, e->len) : std::string();
    };
    if (r->type == REDIS_REPLY_ARRAY)
      for (size_t i = 0; i < r->elements; ++i) out += text(r->element[i]) + "\n";
    else
      out = (r->type == REDIS_REPLY_ERROR ? "ERR " : "") + text(r);
    freeReplyObject(r);
  }
  redisFree(c);
  return out;
}

std::vector<std::string> PoolArgs(const RedisProcess& redis, const std::string& pool, std::vector<std::string> extra) {
  std::vector<std::string> args{"--set", "rooms.redis=" + redis.address(), "--set", "rooms.pool=" + pool};
  args.insert(args.end(), extra.begin(), extra.end());
  return args;
}

bool WaitForPool(const std::vector<ServerProcess*>& all, int servers, double seconds) {
  auto until = std::chrono::steady_clock::now() + std::chrono::duration<double>(seconds);
  // The space at the end keeps a wait for 1 server from matching "pool_servers=12".
  const std::string want = "redis=up pool_servers=" + std::to_string(servers) + " ";
  for (;;) {
    bool ok = true;
    for (ServerProcess* s : all) ok = ok && s->Stats().find(want) != std::string::npos;
    if (ok) return true;
    // Checked after a round, so the servers are asked at least once, even with zero seconds.
    if (std::chrono::steady_clock::now() >= until) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
  }
}

}  // namespace rooms_test
