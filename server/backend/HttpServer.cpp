#include "HttpServer.h"

#include <pthread.h>
#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <boost/asio.hpp>
#include <boost/asio/ssl.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <boost/beast/ssl.hpp>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <chrono>
#include <mutex>
#include <optional>
#include <stdexcept>
#include <thread>
#include <unordered_map>

#include "BackendMetrics.h"
#include "ClientSlots.h"
#include "Service.h"
#include "platform/Log.h"

namespace backend {
namespace {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
namespace ssl = asio::ssl;
using tcp = asio::ip::tcp;
using Seconds = std::chrono::seconds;

int64_t NowMs() {
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

std::string ErrorBody(const std::string& code, const std::string& message) {
  return "{\"code\":\"" + code + "\",\"error\":\"" + message + "\"}";
}

// The path as the handlers see it: the query cut off, %XX escapes decoded ('+' stays: it is a path).
std::string DecodedPath(std::string_view target) {
  target = target.substr(0, target.find('?'));
  std::string out;
  out.reserve(target.size());
  auto hex = [](char c) -> int {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
  };
  for (size_t i = 0; i < target.size(); ++i) {
    if (target[i] == '%' && i + 2 < target.size() && hex(target[i + 1]) >= 0 && hex(target[i + 2]) >= 0) {
      out += char(hex(target[i + 1]) * 16 + hex(target[i + 2]));
      i += 2;
    } else {
      out += target[i];
    }
  }
  return out;
}

// A request the parser refused (not a timeout, nor a client that went away mid-way).
bool Malformed(const beast::error_code& ec) {
  return ec.category() == http::make_error_code(http::error::bad_method).category() &&
         ec != http::error::end_of_stream && ec != http::error::partial_message && ec != http::error::short_read;
}

class SessionBase;

struct ServerCore {
  Service& service;
  HttpOptions options;
  int threads = 0;
  // The TLS context new connections take; SIGHUP may replace it (ReloadTls). Contexts replaced stay alive
  // (a few KB each): connections made with them keep using them until they close.
  std::mutex tlsMutex;
  std::shared_ptr<ssl::context> tls;
  std::vector<std::shared_ptr<ssl::context>> oldTls;
  ClientSlots slots;
  std::atomic<int> connections{0};
  std::atomic<bool> stopping{false};
  int64_t lastCapWarningMs = 0;
  std::mutex sessionsMutex;
  std::unordered_map<SessionBase*, std::weak_ptr<SessionBase>> sessions;
  std::unique_ptr<asio::thread_pool> handlers;
  // Declared last, so destroyed first: pending handlers it holds release their sessions while the rest
  // of this is still alive.
  asio::io_context io;
  tcp::acceptor acceptor{io};
  asio::steady_timer retryAccept{io};
  std::atomic<int64_t> stopAtMs{0};
  std::optional<asio::executor_work_guard<asio::io_context::executor_type>> running;

  ServerCore(Service& s, HttpOptions o) : service(s), options(std::move(o)) {}
  void Accept();
  void CloseAll();
};

// One connection; the part that does not depend on the stream type, so the server can close any of them.
class SessionBase : public std::enable_shared_from_this<SessionBase> {
 public:
  virtual ~SessionBase() = default;
  virtual void Close() = 0;
};

template <class Stream>
class Session : public SessionBase {
 public:
  Session(ServerCore& server, Stream stream, std::string remote)
      : server_(server),
        stream_(std::move(stream)),
        buffer_(server.options.maxHeaderBytes + 65536),
        wait_(stream_.get_executor()),
        remote_(std::move(remote)) {
    server_.connections += 1;
    if (auto* m = server_.service.options().metrics) m->Connection(1);
  }
  ~Session() override {
    server_.connections -= 1;
    if (auto* m = server_.service.options().metrics) m->Connection(-1);
    std::lock_guard lock(server_.sessionsMutex);
    server_.sessions.erase(this);
  }

  void Start() {
    {
      std::lock_guard lock(server_.sessionsMutex);
      server_.sessions.emplace(this, weak_from_this());
    }
    if constexpr (kTls) {
      Lowest().expires_after(Seconds(server_.options.readTimeoutSeconds));
      stream_.async_handshake(ssl::stream_base::server, [self = Self()](beast::error_code ec) {
        if (!ec) self->WaitForRequest();
      });
    } else {
      WaitForRequest();
    }
  }

  void Close() override {
    asio::post(stream_.get_executor(), [self = Self()] {
      // A request being handled gets its answer; the server's stopping then closes the connection.
      if (self->busy_) return;
      self->closed_ = true;
      beast::error_code ec;
      self->Lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
      self->Lowest().close();
    });
  }

 private:
  static constexpr bool kTls = !std::is_same_v<Stream, beast::tcp_stream>;
  using Parser = http::request_parser<http::string_body>;

  std::shared_ptr<Session> Self() { return std::static_pointer_cast<Session>(shared_from_this()); }
  beast::tcp_stream& Lowest() { return beast::get_lowest_layer(stream_); }
  const HttpOptions& Options() const { return server_.options; }

  // Idle: the next request's first byte must come within the keep-alive time.
  void WaitForRequest() {
    if (closed_ || server_.stopping) return Shut();
    if (buffer_.size() > 0) return ReadHeader();
    Lowest().expires_after(Seconds(Options().keepAliveSeconds));
    stream_.async_read_some(buffer_.prepare(4096), [self = Self()](beast::error_code ec, size_t n) {
      if (ec) return self->Shut();
      self->buffer_.commit(n);
      self->ReadHeader();
    });
  }

  void ReadHeader() {
    parser_.emplace();
    parser_->header_limit(std::uint32_t(std::min<size_t>(Options().maxHeaderBytes, UINT32_MAX)));
    parser_->body_limit(Options().maxBodyBytes);
    Lowest().expires_after(Seconds(Options().readTimeoutSeconds));
    http::async_read_header(stream_, buffer_, *parser_, [self = Self()](beast::error_code ec, size_t) {
      self->OnHeader(ec);
    });
  }

  void OnHeader(beast::error_code ec) {
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow)
      return Refuse(400, "E400001", "the request headers are larger than " +
                                        std::to_string(Options().maxHeaderBytes) + " bytes");
    if (ec == http::error::body_limit) return RefuseTooLarge();
    if (ec) {
      // A timeout or a closed connection ends it quietly; a request we cannot parse gets an answer.
      if (Malformed(ec)) return Refuse(400, "E400001", "malformed request");
      return Shut();
    }
    auto& req = parser_->get();
    if (std::distance(req.begin(), req.end()) > Options().maxHeaders)
      return Refuse(400, "E400001", "the request has more than " + std::to_string(Options().maxHeaders) + " headers");
    // Headers and what the request is are known; its body is read only once its client has a free slot.
    request_ = Request{};
    request_.method = std::string(req.method_string());
    request_.path = DecodedPath(req.target());
    request_.remoteAddr = remote_;
    for (const auto& field : req) {
      std::string name(field.name_string());
      for (char& c : name) c = char(std::tolower(static_cast<unsigned char>(c)));
      request_.headers.emplace(std::move(name), std::string(field.value()));
    }
    keepAlive_ = req.keep_alive();
    head_ = req.method() == http::verb::head;
    // Health probes and scrapes never wait: they touch nothing but the answer.
    if (request_.path == "/health" || request_.path == "/metrics") return ReadBody(nullptr);
    Service::Client client = server_.service.ClientOf(request_);
    int limit = client.user ? Options().requestsPerUser : Options().requestsPerAddress;
    Lowest().expires_never();
    // A turn that does not come within the read timeout ends the connection, so requests queued behind
    // one client's slow ones cannot hold connections for ever.
    wait_.expires_after(Seconds(Options().readTimeoutSeconds));
    wait_.async_wait([self = Self()](beast::error_code e) {
      if (e || self->slot_) return;
      self->closed_ = true;
      self->Shut();
    });
    Metrics* metrics = server_.service.options().metrics;
    if (metrics) metrics->WaitBegins();
    auto asked = std::chrono::steady_clock::now();
    server_.slots.Acquire(client.key, limit, [self = Self(), metrics, asked](ClientSlots::Slot slot) {
      if (metrics) metrics->WaitEnds(std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
      asio::post(self->stream_.get_executor(), [self, slot = std::move(slot)]() mutable {
        self->wait_.cancel();
        if (self->closed_ || !self->Lowest().socket().is_open()) return;  // the slot is released here
        self->ReadBody(std::move(slot));
      });
    });
  }

  void ReadBody(ClientSlots::Slot slot) {
    slot_ = std::move(slot);
    auto& req = parser_->get();
    auto expect = req.find(http::field::expect);
    if (expect != req.end() && beast::iequals(expect->value(), "100-continue") && !parser_->is_done()) {
      static const std::string kContinue = "HTTP/1.1 100 Continue\r\n\r\n";
      Lowest().expires_after(Seconds(Options().writeTimeoutSeconds));
      return asio::async_write(stream_, asio::buffer(kContinue), [self = Self()](beast::error_code ec, size_t) {
        if (ec) return self->Shut();
        self->ReadRest();
      });
    }
    ReadRest();
  }

  void ReadRest() {
    Lowest().expires_after(Seconds(Options().readTimeoutSeconds));
    http::async_read(stream_, buffer_, *parser_, [self = Self()](beast::error_code ec, size_t) {
      if (ec == http::error::body_limit) return self->RefuseTooLarge();
      if (ec == http::error::buffer_overflow) return self->Refuse(400, "E400001", "malformed request");
      if (ec) {
        if (Malformed(ec)) return self->Refuse(400, "E400001", "malformed request");
        return self->Shut();
      }
      self->Dispatch();
    });
  }

  void Dispatch() {
    request_.body = std::move(parser_->get().body());
    parser_.reset();
    if (!slot_) return Answer(server_.service.Handle(request_));
    // The handler may wait on the database or a password hash: it runs on the handler pool, and the
    // network thread goes on serving other connections. The work guard keeps Run going until it answers.
    busy_ = true;
    auto work = asio::make_work_guard(stream_.get_executor());
    asio::post(*server_.handlers, [self = Self(), work = std::move(work)]() mutable {
      Response out = self->server_.service.Handle(self->request_);
      asio::post(self->stream_.get_executor(), [self, out = std::move(out)]() mutable {
        self->slot_.reset();  // the client's next request may start while this answer is sent
        self->busy_ = false;
        self->Answer(std::move(out));
      });
      work.reset();
    });
  }

  void Answer(Response out) {
    Write(out.status, std::move(out.body), false, std::move(out.contentType));
  }

  void RefuseTooLarge() {
    Refuse(413, "E413001", "the request body is larger than " + std::to_string(Options().maxBodyBytes) + " bytes");
  }

  // A refusal made before the request was read whole: the rest of it is never read, so the connection
  // closes after the answer.
  void Refuse(int status, const std::string& code, const std::string& message) {
    if (auto* m = server_.service.options().metrics) m->Refused(status, code);
    slot_.reset();
    parser_.reset();
    keepAlive_ = false;
    Write(status, ErrorBody(code, message), true);
  }

  void Write(int status, std::string body, bool refusal, std::string contentType = {}) {
    response_ = {};
    response_.version(11);
    response_.result(static_cast<unsigned>(status));
    response_.set(http::field::content_type, contentType.empty() ? "application/json" : contentType);
    bool keep = keepAlive_ && !server_.stopping && !closed_;
    response_.keep_alive(keep);
    response_.content_length(body.size());
    if (!head_) response_.body() = std::move(body);
    Lowest().expires_after(Seconds(Options().writeTimeoutSeconds));
    http::async_write(stream_, response_, [self = Self(), keep, refusal](beast::error_code ec, size_t) {
      if (ec) return self->Shut();
      if (refusal) return self->Linger();
      if (!keep) return self->Shut();
      self->WaitForRequest();
    });
  }

  // After a refusal the client may still be sending: our side is closed for writing and what still comes
  // is read and dropped for a moment, so the client reads the answer instead of a reset.
  void Linger() {
    beast::error_code ec;
    if constexpr (!kTls) Lowest().socket().shutdown(tcp::socket::shutdown_send, ec);
    Lowest().expires_after(Seconds(2));
    drain_ = std::make_unique<char[]>(kDrainBytes);
    DrainSome();
  }
  void DrainSome() {
    Lowest().async_read_some(asio::buffer(drain_.get(), kDrainBytes), [self = Self()](beast::error_code ec, size_t) {
      if (ec) return self->Shut();
      self->DrainSome();
    });
  }

  void Shut() {
    slot_.reset();
    beast::error_code ec;
    Lowest().socket().shutdown(tcp::socket::shutdown_both, ec);
    Lowest().close();
  }

  ServerCore& server_;
  Stream stream_;
  beast::flat_buffer buffer_;
  asio::steady_timer wait_;  // for the client's slot
  std::string remote_;
  std::optional<Parser> parser_;
  Request request_;
  http::response<http::string_body> response_;
  ClientSlots::Slot slot_;
  bool keepAlive_ = false;
  bool head_ = false;
  bool closed_ = false;
  bool busy_ = false;  // its request is with a handler
  static constexpr size_t kDrainBytes = 65536;
  std::unique_ptr<char[]> drain_;
};

void ServerCore::Accept() {
  acceptor.async_accept(asio::make_strand(io), [this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted || !acceptor.is_open()) return;
    if (ec) {
      // Out of file descriptors, for instance: try again shortly instead of spinning.
      Log::Warning("backend: accept failed: " + ec.message());
      retryAccept.expires_after(std::chrono::milliseconds(100));
      retryAccept.async_wait([this](beast::error_code e) {
        if (!e) Accept();
      });
      return;
    }
    if (connections >= options.maxConnections) {
      int64_t now = NowMs();
      if (now - lastCapWarningMs > 10000) {
        lastCapWarningMs = now;
        Log::Warning("backend: " + std::to_string(options.maxConnections) +
                     " connections open (backend.max_connections); closing new ones");
      }
      beast::error_code ignored;
      socket.close(ignored);
    } else {
      beast::error_code e;
      socket.set_option(tcp::no_delay(true), e);  // small answers must not wait for the client's delayed ACK
      auto endpoint = socket.remote_endpoint(e);
      std::string remote = e ? "" : endpoint.address().to_string();
      beast::tcp_stream stream(std::move(socket));
      std::shared_ptr<ssl::context> context;
      {
        std::lock_guard lock(tlsMutex);
        context = tls;
      }
      if (context) {
        auto s = std::make_shared<Session<beast::ssl_stream<beast::tcp_stream>>>(
            *this, beast::ssl_stream<beast::tcp_stream>(std::move(stream), *context), std::move(remote));
        s->Start();
      } else {
        auto s = std::make_shared<Session<beast::tcp_stream>>(*this, std::move(stream), std::move(remote));
        s->Start();
      }
    }
    Accept();
  });
}

void ServerCore::CloseAll() {
  std::vector<std::shared_ptr<SessionBase>> open;
  {
    std::lock_guard lock(sessionsMutex);
    for (auto& [p, weak] : sessions)
      if (auto s = weak.lock()) open.push_back(std::move(s));
  }
  // Idle connections close now; one whose request is being handled closes after its answer.
  for (auto& s : open) s->Close();
}

// Why a file cannot be read, in the system's words ("No such file or directory", "Permission denied"), or
// empty when it can.
std::string Unreadable(const std::string& path) {
  FILE* f = std::fopen(path.c_str(), "rb");
  if (!f) return std::strerror(errno);
  std::fclose(f);
  return "";
}

// A server context from the PEM files, or an error naming the file at fault and why.
std::shared_ptr<ssl::context> LoadTls(const std::string& certFile, const std::string& keyFile) {
  if (certFile.empty() || keyFile.empty())
    throw std::runtime_error("HTTPS needs both a certificate and a key file (backend.tls_cert, backend.tls_key)");
  if (std::string why = Unreadable(certFile); !why.empty())
    throw std::runtime_error("cannot read the TLS certificate " + certFile + ": " + why);
  if (std::string why = Unreadable(keyFile); !why.empty())
    throw std::runtime_error("cannot read the TLS key " + keyFile + ": " + why);
  auto tls = std::make_shared<ssl::context>(ssl::context::tls_server);
  tls->set_options(ssl::context::default_workarounds | ssl::context::no_sslv2 | ssl::context::no_sslv3 |
                   ssl::context::no_tlsv1 | ssl::context::no_tlsv1_1 | ssl::context::single_dh_use);
  beast::error_code ec;
  tls->use_certificate_chain_file(certFile, ec);
  if (ec) throw std::runtime_error("cannot use the TLS certificate " + certFile + ": " + ec.message() +
                                   " (a PEM file of the certificate, then its chain)");
  tls->use_private_key_file(keyFile, ssl::context::pem, ec);
  if (ec) throw std::runtime_error("cannot use the TLS key " + keyFile + ": " + ec.message() +
                                   " (the PEM private key of " + certFile + ")");
  return tls;
}

}  // namespace

struct HttpServer::Impl : ServerCore {
  using ServerCore::ServerCore;
};

HttpServer::HttpServer(Service& service, HttpOptions options)
    : impl_(std::make_unique<Impl>(service, std::move(options))) {
  auto& o = impl_->options;
  if (!o.certFile.empty() || !o.keyFile.empty()) impl_->tls = LoadTls(o.certFile, o.keyFile);
  impl_->threads = o.threads > 0 ? o.threads : std::max(32, 4 * int(std::thread::hardware_concurrency()));
  if (o.requestsPerAddress <= 0) o.requestsPerAddress = std::max(1, impl_->threads / 2);
  o.requestsPerUser = std::max(1, o.requestsPerUser);
  o.maxHeaders = std::max(1, o.maxHeaders);
  o.maxConnections = std::max(1, o.maxConnections);
  // Every connection is a file descriptor: take what the system allows, and keep the cap inside it.
  rlimit files{};
  if (getrlimit(RLIMIT_NOFILE, &files) == 0) {
    if (files.rlim_cur < files.rlim_max) {
      files.rlim_cur = files.rlim_max;
      setrlimit(RLIMIT_NOFILE, &files);
      getrlimit(RLIMIT_NOFILE, &files);
    }
    if (files.rlim_cur != RLIM_INFINITY && rlim_t(o.maxConnections) + 128 > files.rlim_cur) {
      int fit = std::max(16, int(files.rlim_cur) - 128);
      Log::Warning("backend: only " + std::to_string(files.rlim_cur) + " open files allowed; at most " +
                   std::to_string(fit) + " connections instead of " + std::to_string(o.maxConnections));
      o.maxConnections = fit;
    }
  }
}

HttpServer::~HttpServer() {
  Stop();
  if (impl_->handlers) impl_->handlers->join();
}

bool HttpServer::tls() const {
  std::lock_guard lock(impl_->tlsMutex);
  return impl_->tls != nullptr;
}

bool HttpServer::ReloadTls(const std::string& certFile, const std::string& keyFile, std::string* error) {
  auto& im = *impl_;
  if (!tls()) {
    if (error) *error = "the server was started without TLS; HTTPS takes effect at the next start";
    return false;
  }
  std::shared_ptr<ssl::context> fresh;
  try {
    fresh = LoadTls(certFile, keyFile);
  } catch (const std::exception& e) {
    if (error) *error = e.what();
    return false;
  }
  std::lock_guard lock(im.tlsMutex);
  im.oldTls.push_back(std::move(im.tls));
  im.tls = std::move(fresh);
  return true;
}

int HttpServer::connections() const { return impl_->connections; }

int HttpServer::Bind() {
  auto& im = *impl_;
  beast::error_code ec;
  auto address = asio::ip::make_address(im.options.host, ec);
  if (ec) throw std::runtime_error("cannot listen on " + im.options.host + ": not an IP address");
  tcp::endpoint endpoint(address, static_cast<unsigned short>(im.options.port));
  im.acceptor.open(endpoint.protocol(), ec);
  if (!ec) im.acceptor.set_option(asio::socket_base::reuse_address(true), ec);
  if (!ec) im.acceptor.bind(endpoint, ec);
  if (!ec) im.acceptor.listen(asio::socket_base::max_listen_connections, ec);
  if (ec)
    throw std::runtime_error("cannot listen on " + im.options.host + ":" + std::to_string(im.options.port) + ": " +
                             ec.message());
  port_ = im.acceptor.local_endpoint().port();
  return port_;
}

void HttpServer::Run() {
  auto& im = *impl_;
  if (!im.acceptor.is_open()) Bind();
  im.handlers = std::make_unique<asio::thread_pool>(size_t(im.threads));
  im.running.emplace(im.io.get_executor());
  im.Accept();
  // Network threads only parse and copy bytes: a few are plenty, unless the operator says otherwise.
  int network = im.options.networkThreads > 0 ? im.options.networkThreads
                                              : std::clamp(int(std::thread::hardware_concurrency()) / 4, 1, 4);
  std::vector<std::thread> extra;
  for (int i = 1; i < network; ++i)
    extra.emplace_back([&im] {
      pthread_setname_np(pthread_self(), "backend-net");  // in top -H; the program's own thread is the first
      im.io.run();
    });
  // Run ends when nothing is left to do after Stop; answers still being made get the write timeout, then
  // the loop stops regardless.
  while (!im.io.stopped()) {
    im.io.run_for(std::chrono::milliseconds(200));
    if (im.stopping && NowMs() - im.stopAtMs > 1000 * std::max(1, im.options.writeTimeoutSeconds)) im.io.stop();
  }
  for (auto& t : extra) t.join();
  im.handlers->join();
}

void HttpServer::Stop() {
  auto& im = *impl_;
  if (im.stopping.exchange(true)) return;
  im.stopAtMs = NowMs();
  asio::post(im.io, [&im] {
    beast::error_code ec;
    im.acceptor.close(ec);
    im.retryAccept.cancel();
    im.CloseAll();
    im.running.reset();
  });
}

}  // namespace backend
