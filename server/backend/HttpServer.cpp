#include "HttpServer.h"

#include <httplib.h>

#include <algorithm>
#include <cctype>
#include <stdexcept>
#include <thread>

#include "Service.h"

namespace backend {

struct HttpServer::Impl {
  std::unique_ptr<httplib::Server> server;
  bool tls = false;
  std::string host;
  int port = 0;
};

HttpServer::HttpServer(Service& service, HttpOptions options) : impl_(std::make_unique<Impl>()) {
  if (!options.certFile.empty() || !options.keyFile.empty()) {
    if (options.certFile.empty() || options.keyFile.empty())
      throw std::runtime_error("HTTPS needs both a certificate and a key file");
    auto tls = std::make_unique<httplib::SSLServer>(options.certFile.c_str(), options.keyFile.c_str());
    if (!tls->is_valid()) throw std::runtime_error("cannot load the TLS certificate or key");
    impl_->server = std::move(tls);
    impl_->tls = true;
  } else {
    impl_->server = std::make_unique<httplib::Server>();
  }
  auto& s = *impl_->server;
  int threads = options.threads > 0 ? options.threads : std::max(32, 4 * int(std::thread::hardware_concurrency()));
  s.new_task_queue = [threads] { return new httplib::ThreadPool(size_t(threads)); };
  s.set_payload_max_length(options.maxBodyBytes);
  s.set_tcp_nodelay(true);  // small answers must not wait for the client's delayed ACK
  s.set_keep_alive_timeout(options.keepAliveSeconds);
  s.set_keep_alive_max_count(100000);  // the library's default closes a connection after 5 requests
  s.set_read_timeout(10);
  s.set_write_timeout(10);
  impl_->host = options.host;
  impl_->port = options.port;

  auto handler = [&service](const httplib::Request& req, httplib::Response& res) {
    Request r;
    r.method = req.method;
    r.path = req.path;
    r.body = req.body;
    r.remoteAddr = req.remote_addr;
    for (auto& [k, v] : req.headers) {
      std::string name = k;
      for (char& c : name) c = char(std::tolower((unsigned char)c));
      r.headers.emplace(std::move(name), v);
    }
    Response out = service.Handle(r);
    res.status = out.status;
    res.set_content(out.body, "application/json");
  };
  const char* any = ".*";
  s.Get(any, handler);
  s.Post(any, handler);
  s.Put(any, handler);
  s.Delete(any, handler);
  s.Patch(any, handler);
  // Refusals made by the transport itself (too large, unreadable) get the same JSON shape as ours.
  s.set_error_handler([](const httplib::Request&, httplib::Response& res) {
    if (!res.body.empty()) return;
    std::string code = "E" + std::to_string(res.status) + "000", msg = "request refused";
    if (res.status == 413) code = "E413001", msg = "the request body is too large";
    if (res.status == 400) code = "E400001", msg = "malformed request";
    if (res.status == 404) code = "E404002", msg = "no such operation";
    res.set_content("{\"code\":\"" + code + "\",\"error\":\"" + msg + "\"}", "application/json");
  });
}

HttpServer::~HttpServer() { Stop(); }

bool HttpServer::tls() const { return impl_->tls; }

int HttpServer::Bind() {
  auto& s = *impl_->server;
  if (impl_->port == 0)
    port_ = s.bind_to_any_port(impl_->host);
  else
    port_ = s.bind_to_port(impl_->host, impl_->port) ? impl_->port : -1;
  if (port_ <= 0) throw std::runtime_error("cannot listen on " + impl_->host + ":" + std::to_string(impl_->port));
  return port_;
}

void HttpServer::Run() { impl_->server->listen_after_bind(); }

void HttpServer::Stop() {
  if (impl_ && impl_->server) impl_->server->stop();
}

}  // namespace backend
