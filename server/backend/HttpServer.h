#pragma once
// The HTTP(S) transport in front of a Service: every request is handed to Service::Handle.
//
// Asynchronous (Boost.Beast over Asio): a few network threads serve every connection, so an idle or slow
// connection costs a socket and a timer, not a thread. Handlers (database, password hashes) run on their
// own pool. Each limit below is a setting (docs/backend-operations.md).
#include <cstddef>
#include <memory>
#include <string>

namespace backend {

class Service;

struct HttpOptions {
  std::string host = "127.0.0.1";
  int port = 0;              // 0: any free port
  std::string certFile;      // both set: HTTPS
  std::string keyFile;
  int threads = 0;           // handler threads; 0: 4 per core, at least 32
  int networkThreads = 0;    // threads that read and write the connections; 0: a quarter of the cores, 1 to 4
  size_t maxBodyBytes = 1 << 20;   // also for chunked bodies: refused (413) once past it, never buffered whole
  size_t maxHeaderBytes = 16384;   // request line and headers together
  int maxHeaders = 100;            // header lines
  int maxConnections = 10000;      // open connections; more are closed at once
  int keepAliveSeconds = 5;        // idle time before a connection is closed (before and between requests)
  int readTimeoutSeconds = 30;     // a request's headers, and its body, each from when reading them starts
  int writeTimeoutSeconds = 10;    // sending an answer
  int requestsPerUser = 1;         // one user's requests handled at once (others wait, unread)
  int requestsPerAddress = 0;      // the same for requests without a known session; 0: half the threads
};

class HttpServer {
 public:
  HttpServer(Service& service, HttpOptions options);
  ~HttpServer();
  // Binds the socket; the bound port. Throws std::runtime_error when it cannot.
  int Bind();
  // Serves until Stop (from another thread or a signal handler's thread). Stopping finishes the requests
  // being handled and closes idle connections at once.
  void Run();
  void Stop();
  int port() const { return port_; }
  bool tls() const;
  // Loads the certificate and key again (SIGHUP: a renewed certificate): new connections get the new one,
  // open connections keep theirs. False, with the file at fault and why in *error, leaves the old one.
  bool ReloadTls(const std::string& certFile, const std::string& keyFile, std::string* error);
  // Connections open now (tests, benchmarks).
  int connections() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};

}  // namespace backend
