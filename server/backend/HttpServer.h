#pragma once
// The HTTP(S) transport in front of a Service: every request is handed to Service::Handle.
#include <memory>
#include <string>

namespace backend {

class Service;

struct HttpOptions {
  std::string host = "127.0.0.1";
  int port = 0;              // 0: any free port
  std::string certFile;      // both set: HTTPS
  std::string keyFile;
  int threads = 0;           // worker threads; 0: 4 per core, at least 32 (a kept-alive connection holds one)
  size_t maxBodyBytes = 1 << 20;
  int keepAliveSeconds = 5;
};

class HttpServer {
 public:
  HttpServer(Service& service, HttpOptions options);
  ~HttpServer();
  // Binds the socket; the bound port. Throws std::runtime_error when it cannot.
  int Bind();
  // Serves until Stop (from another thread or a signal handler's thread).
  void Run();
  void Stop();
  int port() const { return port_; }
  bool tls() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace backend
