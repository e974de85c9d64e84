/*
 * Writes HTTP requests to a plain TCP socket and takes answers apart by hand, so a test controls
 * each byte sent and when. A connection is opened in the constructor, and callers must check ok()
 * before using it. Received bytes collect in a buffer that outlives a single read, which lets
 * several answers on one connection be read in turn. The one-shot call builds a request text,
 * sends it on a new connection and reads one answer. Separately, memory figures of a process are
 * read from Linux's /proc.
 */
#include "RawHttp.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <fstream>

namespace raw_http {

// The socket is stored in fd_ only after the connect has succeeded. Any earlier failure closes it
// and leaves fd_ at -1, which ok() reports and the destructor skips.
Connection::Connection(int port, const std::string& from) {
  int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return;
  int one = 1;
  // Without this, small writes could be held back and merged, and a test that sends one byte at a
  // time would lose its timing.
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  if (!from.empty()) {
    // The port stays zero, so the system picks a free one and only the address is fixed.
    sockaddr_in local{};
    local.sin_family = AF_INET;
    inet_pton(AF_INET, from.c_str(), &local.sin_addr);
    if (bind(fd, reinterpret_cast<sockaddr*>(&local), sizeof local) != 0) {
      close(fd);
      return;
    }
  }
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(uint16_t(port));
  inet_pton(AF_INET, "127.0.0.1", &addr.sin_addr);
  if (connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr) != 0) {
    close(fd);
    return;
  }
  fd_ = fd;
}

Connection::~Connection() {
  if (fd_ >= 0) close(fd_);
}

// Loops because the kernel may take just part of the bytes. MSG_NOSIGNAL turns a write to a closed
// connection into an error; otherwise SIGPIPE would end the test process.
bool Connection::Send(std::string_view bytes) {
  while (!bytes.empty()) {
    ssize_t n = send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(size_t(n));
  }
  return true;
}

std::optional<Response> Connection::Read(int timeoutMs) {
  // One deadline covers head and body together, so a server that trickles bytes cannot stretch the
  // wait.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  auto more = [&]() -> bool {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) return false;
    char buf[65536];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    if (n <= 0) return false;
    pending_.append(buf, size_t(n));
    return true;
  };
  size_t end;
  while ((end = pending_.find("\r\n\r\n")) == std::string::npos)
    if (!more()) return std::nullopt;
  Response r;
  r.head = pending_.substr(0, end);
  // "HTTP/1.1 200" has 12 characters and the status starts at offset 9, so a shorter head holds no
  // full status.
  if (r.head.size() < 12) return std::nullopt;
  r.status = std::atoi(r.head.c_str() + 9);
  size_t length = 0;
  std::string lower = r.head;
  for (char& c : lower) c = char(std::tolower(static_cast<unsigned char>(c)));
  // The leading line break ties the match to the start of a header line. It makes the searched
  // text 17 characters long, hence the offset to the value. Without the header the length stays 0.
  if (auto at = lower.find("\r\ncontent-length:"); at != std::string::npos)
    length = size_t(std::strtoull(lower.c_str() + at + 17, nullptr, 10));
  while (pending_.size() < end + 4 + length)
    if (!more()) return std::nullopt;
  r.body = pending_.substr(end + 4, length);
  // Bytes after this answer belong to the next one and stay in the buffer.
  pending_.erase(0, end + 4 + length);
  return r;
}

// Whatever arrives while waiting is thrown away, so an answer still wanted must be read before
// this call.
bool Connection::ClosedByPeer(int timeoutMs) {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now());
    if (left.count() <= 0) return false;
    pollfd p{fd_, POLLIN, 0};
    if (poll(&p, 1, int(left.count())) <= 0) return false;
    char buf[4096];
    ssize_t n = recv(fd_, buf, sizeof buf, 0);
    // Zero is an orderly close and a negative result an error such as a reset; both count as
    // closed.
    if (n <= 0) return true;
  }
}

std::string RequestText(const std::string& method, const std::string& path,
                        const std::map<std::string, std::string>& headers, const std::string& body) {
  std::string text = method + " " + path + " HTTP/1.1\r\nHost: 127.0.0.1\r\n";
  for (const auto& [k, v] : headers) text += k + ": " + v + "\r\n";
  // A POST or PUT declares its length even when it is 0, so the server need not guess whether a
  // body follows.
  if (!body.empty() || method == "POST" || method == "PUT") text += "Content-Length: " + std::to_string(body.size()) + "\r\n";
  return text + "\r\n" + body;
}

std::optional<Response> Call(int port, const std::string& method, const std::string& path,
                             const std::map<std::string, std::string>& headers, const std::string& body,
                             const std::string& from, int timeoutMs) {
  Connection c(port, from);
  if (!c.ok() || !c.Send(RequestText(method, path, headers, body))) return std::nullopt;
  return c.Read(timeoutMs);
}

namespace {
// The field name includes its colon, so the number follows directly after it. The file counts in
// units of 1024 bytes: "VmRSS: 1234 kB" gives 1,263,616. A process that is gone or a missing field
// gives 0.
size_t StatusKb(pid_t pid, const char* field) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(in, line))
    if (line.rfind(field, 0) == 0) return size_t(std::strtoull(line.c_str() + std::strlen(field), nullptr, 10)) * 1024;
  return 0;
}
}  // namespace

size_t ResidentBytes(pid_t pid) { return StatusKb(pid, "VmRSS:"); }
size_t PeakResidentBytes(pid_t pid) { return StatusKb(pid, "VmHWM:"); }

}  // namespace raw_http
