#include "metrics/Endpoint.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <pthread.h>
#include <sys/socket.h>
#include <time.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "metrics/Registry.h"

namespace metrics {

namespace {

constexpr size_t kMaxConnections = 16;   // more at once are closed on accept
constexpr size_t kMaxRequestBytes = 8192;
constexpr int64_t kDeadlineMs = 5000;    // to send the request, and to take the answer

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

struct Conn {
  int fd = -1;
  int64_t deadline = 0;
  std::string in, out;
  size_t sent = 0;
};

std::string Answer(int status, const char* reason, const char* type, const std::string& body, bool head) {
  std::string r = "HTTP/1.1 " + std::to_string(status) + " " + reason + "\r\nContent-Type: " + type +
                  "\r\nContent-Length: " + std::to_string(body.size()) + "\r\nConnection: close\r\n\r\n";
  if (!head) r += body;
  return r;
}

}  // namespace

bool Endpoint::Start(const std::string& address, uint16_t port, std::string* error) {
  Stop();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    if (listen_ >= 0) close(listen_);
    listen_ = -1;
    return false;
  };
  sockaddr_storage ss{};
  socklen_t len = 0;
  auto* v4 = reinterpret_cast<sockaddr_in*>(&ss);
  auto* v6 = reinterpret_cast<sockaddr_in6*>(&ss);
  if (inet_pton(AF_INET, address.c_str(), &v4->sin_addr) == 1) {
    v4->sin_family = AF_INET;
    v4->sin_port = htons(port);
    len = sizeof *v4;
  } else if (inet_pton(AF_INET6, address.c_str(), &v6->sin6_addr) == 1) {
    v6->sin6_family = AF_INET6;
    v6->sin6_port = htons(port);
    len = sizeof *v6;
  } else {
    return fail("metrics address " + address + " is not an IP address");
  }
  listen_ = socket(ss.ss_family, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
  if (listen_ < 0) return fail(std::string("metrics socket: ") + std::strerror(errno));
  int one = 1;
  setsockopt(listen_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  if (bind(listen_, reinterpret_cast<sockaddr*>(&ss), len) != 0 || listen(listen_, 16) != 0)
    return fail("cannot listen for metrics on TCP " + address + ":" + std::to_string(port) + ": " +
                std::strerror(errno));
  getsockname(listen_, reinterpret_cast<sockaddr*>(&ss), &len);
  port_ = ntohs(ss.ss_family == AF_INET ? v4->sin_port : v6->sin6_port);
  if (pipe2(wake_, O_CLOEXEC | O_NONBLOCK) != 0) return fail(std::string("metrics pipe: ") + std::strerror(errno));
  thread_ = std::thread([this] {
    pthread_setname_np(pthread_self(), "metrics");
    Run();
  });
  return true;
}

void Endpoint::Stop() {
  if (thread_.joinable()) {
    char c = 0;
    if (write(wake_[1], &c, 1) < 0) {
      // The pipe cannot be full before the thread has read its only byte; nothing else to do.
    }
    thread_.join();
  }
  for (int* fd : {&listen_, &wake_[0], &wake_[1]}) {
    if (*fd >= 0) close(*fd);
    *fd = -1;
  }
}

void Endpoint::Run() {
  std::vector<Conn> conns;
  std::vector<pollfd> fds;
  for (;;) {
    fds.clear();
    fds.push_back({wake_[0], POLLIN, 0});
    fds.push_back({listen_, POLLIN, 0});
    int64_t now = NowMs(), wait = 1000;
    for (auto& c : conns) {
      fds.push_back({c.fd, short(c.out.empty() ? POLLIN : POLLOUT), 0});
      wait = std::min(wait, std::max<int64_t>(0, c.deadline - now));
    }
    if (poll(fds.data(), fds.size(), int(wait)) < 0 && errno != EINTR) return;
    if (fds[0].revents) return;
    now = NowMs();
    for (size_t i = 0; i < conns.size(); ++i) {
      Conn& c = conns[i];
      short ev = fds[i + 2].revents;
      bool done = now >= c.deadline || (ev & (POLLERR | POLLNVAL));
      if (!done && c.out.empty() && (ev & (POLLIN | POLLHUP))) {
        char buf[2048];
        ssize_t n = recv(c.fd, buf, sizeof buf, 0);
        if (n <= 0) {
          done = n == 0 || (errno != EAGAIN && errno != EINTR);
        } else {
          c.in.append(buf, size_t(n));
          size_t end = c.in.find("\r\n\r\n");
          if (end == std::string::npos && c.in.size() > kMaxRequestBytes) {
            c.out = Answer(431, "Request Header Fields Too Large", "text/plain", "request too large\n", false);
          } else if (end != std::string::npos) {
            // Only the request line matters: "GET /metrics HTTP/1.1" (a query is ignored).
            std::string line = c.in.substr(0, c.in.find("\r\n"));
            std::string method = line.substr(0, line.find(' '));
            std::string target = line.size() > method.size() ? line.substr(method.size() + 1) : "";
            target = target.substr(0, target.find(' '));
            std::string path = target.substr(0, target.find('?'));
            bool head = method == "HEAD";
            if (path != "/metrics")
              c.out = Answer(404, "Not Found", "text/plain", "metrics are at /metrics\n", head);
            else if (method != "GET" && !head)
              c.out = Answer(405, "Method Not Allowed", "text/plain", "GET only\n", false);
            else
              c.out = Answer(200, "OK", kContentType, registry_.Render(), head);
            c.deadline = now + kDeadlineMs;
          }
        }
      }
      if (!done && !c.out.empty() && (ev & POLLOUT)) {
        ssize_t n = send(c.fd, c.out.data() + c.sent, c.out.size() - c.sent, MSG_NOSIGNAL);
        if (n > 0) c.sent += size_t(n);
        if (c.sent == c.out.size()) {
          ++served_;
          timespec t{};
          clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
          cpu_ = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
          done = true;
        } else if (n < 0 && errno != EAGAIN && errno != EINTR) {
          done = true;
        }
      }
      if (done) {
        close(c.fd);
        c.fd = -1;
      }
    }
    std::erase_if(conns, [](const Conn& c) { return c.fd < 0; });
    if (fds[1].revents & POLLIN) {
      for (;;) {
        int fd = accept4(listen_, nullptr, nullptr, SOCK_NONBLOCK | SOCK_CLOEXEC);
        if (fd < 0) break;
        if (conns.size() >= kMaxConnections) {
          close(fd);
          continue;
        }
        conns.push_back(Conn{fd, NowMs() + kDeadlineMs, {}, {}, 0});
      }
    }
  }
}

}  // namespace metrics
