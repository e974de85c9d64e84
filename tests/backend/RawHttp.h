#pragma once
// A bare HTTP/1.1 client over one TCP socket, for tests and benchmarks that must send what no well-behaved
// client sends: endless headers, endless chunked bodies, a byte at a time, or from a chosen 127.0.0.x.
#include <sys/types.h>

#include <map>
#include <optional>
#include <string>
#include <string_view>

namespace raw_http {

struct Response {
  int status = 0;
  std::string head;  // status line and headers
  std::string body;
};

class Connection {
 public:
  // Connects to 127.0.0.1:port, from the local address `from` (any 127.x.y.z; empty: the system's choice).
  explicit Connection(int port, const std::string& from = "");
  ~Connection();
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;
  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Sends all of it; false once the peer has closed or reset.
  bool Send(std::string_view bytes);
  // Reads one answer (Content-Length framed); nothing on timeout or a closed connection.
  std::optional<Response> Read(int timeoutMs = 10000);
  // Whether the server has closed the connection (reads end of stream or a reset within timeoutMs).
  bool ClosedByPeer(int timeoutMs);

 private:
  int fd_ = -1;
  std::string pending_;
};

// "METHOD path HTTP/1.1" with Host, the given headers and Content-Length (when there is a body).
std::string RequestText(const std::string& method, const std::string& path,
                        const std::map<std::string, std::string>& headers = {}, const std::string& body = "");

// One request on a fresh connection.
std::optional<Response> Call(int port, const std::string& method, const std::string& path,
                             const std::map<std::string, std::string>& headers = {}, const std::string& body = "",
                             const std::string& from = "", int timeoutMs = 10000);

// A process's resident memory in bytes (VmRSS), its peak (VmHWM); 0 if unknown.
size_t ResidentBytes(pid_t pid);
size_t PeakResidentBytes(pid_t pid);

}  // namespace raw_http
