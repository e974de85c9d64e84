/*
 * Answers HTTP requests for metrics text on one background thread, one response per connection.
 * Start opens the listener on the caller's thread, so a bad address or a taken port is returned
 * directly, and then launches the thread that runs the io_context. From there accept, read, answer
 * and write are chained handlers on that thread, so the connection count needs no lock. A
 * connection lives as long as a pending handler holds its shared_ptr. Stop ends the loop, joins
 * the thread and then destroys the handlers still waiting.
 */
#include "metrics/Endpoint.h"

#include <pthread.h>
#include <time.h>

#include <boost/asio.hpp>
#include <boost/beast/core.hpp>
#include <boost/beast/http.hpp>
#include <chrono>
#include <thread>

#include "metrics/Registry.h"

namespace metrics {

namespace asio = boost::asio;
namespace beast = boost::beast;
namespace http = beast::http;
using tcp = asio::ip::tcp;

struct Endpoint::Impl {
  Endpoint& owner;
  size_t open = 0;  // connections; only the thread below touches it
  // Destroyed before the counter above: the handlers it still holds release their connections.
  asio::io_context io{1};
  tcp::acceptor acceptor{io};
  std::thread thread;

  explicit Impl(Endpoint& e) : owner(e) {}
  void Accept();
  class Connection;
};

class Endpoint::Impl::Connection : public std::enable_shared_from_this<Connection> {
 public:
  Connection(Impl& e, tcp::socket socket)
      : e_(e),
        registry_(e.owner.registry_),
        limits_(e.owner.limits_),
        stream_(std::move(socket)),
        buffer_(limits_.maxRequestBytes) {
    // Counted here and released in the destructor, so each way a connection can end, including a
    // handler destroyed unrun, gives its place back.
    ++e_.open;
  }
  ~Connection() { --e_.open; }

  // The object must already be owned by a shared_ptr, or shared_from_this throws. The deadline is
  // set once, so it covers the whole read and not each packet.
  void Start() {
    parser_.header_limit(uint32_t(limits_.maxRequestBytes));
    parser_.body_limit(limits_.maxRequestBytes);
    stream_.expires_after(std::chrono::milliseconds(limits_.timeoutMs));
    http::async_read(stream_, buffer_, parser_,
                     [self = shared_from_this()](beast::error_code ec, size_t) { self->Answer(ec); });
  }

 private:
  // The size errors are tested first because they share the parser's error category and would
  // otherwise be answered as bad requests.
  void Answer(beast::error_code ec) {
    const auto& req = parser_.get();
    if (ec == http::error::header_limit || ec == http::error::buffer_overflow) {
      Reply(http::status::request_header_fields_too_large, "request too large\n");
    } else if (ec == http::error::body_limit) {
      Reply(http::status::payload_too_large, "request too large\n");
    } else if (ec && ec.category() == http::make_error_code(http::error::bad_method).category() &&
               ec != http::error::end_of_stream && ec != http::error::partial_message) {
      // A peer that closed early (end_of_stream, partial_message) is left out of this case, since
      // nobody is waiting for an answer.
      Reply(http::status::bad_request, "not an HTTP request\n");
    } else if (ec) {
      return;  // timed out or went away: the socket closes with this connection
    } else if (std::string_view path = req.target().substr(0, req.target().find('?')); path != "/metrics") {
      // The query is cut off before comparing, so /metrics?x=1 is compared as /metrics; with no
      // question mark the whole target is kept.
      Reply(http::status::not_found, "metrics are at /metrics\n", req.method() == http::verb::head);
    } else if (req.method() != http::verb::get && req.method() != http::verb::head) {
      Reply(http::status::method_not_allowed, "GET only\n");
    } else {
      res_.set(http::field::content_type, kContentType);
      Send(registry_.Render(), req.method() == http::verb::head);
    }
  }

  void Reply(http::status status, const char* text, bool head = false) {
    res_.result(status);
    res_.set(http::field::content_type, "text/plain");
    Send(text, head);
  }

  void Send(std::string body, bool head) {
    res_.version(11);
    res_.keep_alive(false);
    res_.content_length(body.size());
    // The length is set before the body is moved away, so a HEAD answer states the size a GET
    // would have had.
    if (!head) res_.body() = std::move(body);
    stream_.expires_after(std::chrono::milliseconds(limits_.timeoutMs));
    http::async_write(stream_, res_, [self = shared_from_this()](beast::error_code ec, size_t) {
      if (ec) return;
      ++self->e_.owner.served_;
      timespec t{};
      // This clock measures the calling thread, which is the endpoint's own because handlers run
      // there.
      clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
      self->e_.owner.cpu_ = double(t.tv_sec) + double(t.tv_nsec) / 1e9;
      beast::error_code ignored;
      self->stream_.socket().shutdown(tcp::socket::shutdown_send, ignored);
    });
  }

  Impl& e_;
  const Registry& registry_;
  const EndpointLimits& limits_;
  beast::tcp_stream stream_;
  beast::flat_buffer buffer_;
  http::request_parser<http::string_body> parser_;
  http::response<http::string_body> res_{http::status::ok, 11};
};

// Keeps one accept pending by calling itself again after each result; only an aborted accept ends
// the chain.
void Endpoint::Impl::Accept() {
  acceptor.async_accept([this](beast::error_code ec, tcp::socket socket) {
    if (ec == asio::error::operation_aborted) return;
    if (!ec && open < owner.limits_.maxConnections)
      std::make_shared<Connection>(*this, std::move(socket))->Start();
    // Otherwise the socket closes here; an accept error (no descriptors left) is tried again.
    Accept();
  });
}

Endpoint::Endpoint(const Registry& registry, EndpointLimits limits) : registry_(registry), limits_(limits) {}

Endpoint::~Endpoint() { Stop(); }

// Stops a running listener first, so a failed restart leaves none running.
bool Endpoint::Start(const std::string& address, uint16_t port, std::string* error) {
  Stop();
  auto fail = [&](const std::string& why) {
    if (error) *error = why;
    impl_.reset();
    return false;
  };
  beast::error_code ec;
  const asio::ip::address ip = asio::ip::make_address(address, ec);
  if (ec) return fail("metrics address " + address + " is not an IP address");
  impl_ = std::make_unique<Impl>(*this);
  tcp::acceptor& a = impl_->acceptor;
  const tcp::endpoint at(ip, port);
  // Each step runs only if the one before succeeded, so ec keeps the first error. Address reuse
  // has to be set before bind to count.
  a.open(at.protocol(), ec);
  if (!ec) a.set_option(tcp::acceptor::reuse_address(true), ec);
  if (!ec) a.bind(at, ec);
  if (!ec) a.listen(16, ec);
  if (ec)
    return fail("cannot listen for metrics on TCP " + address + ":" + std::to_string(port) + ": " + ec.message());
  port_ = a.local_endpoint().port();
  // Queued before the thread starts, because run returns at once when there is no work.
  impl_->Accept();
  impl_->thread = std::thread([impl = impl_.get()] {
    pthread_setname_np(pthread_self(), "metrics");
    impl->io.run();
  });
  return true;
}

// Must not be called from the endpoint's own thread, which cannot join itself. The join comes
// before the reset because the thread uses impl_ through a raw pointer.
void Endpoint::Stop() {
  if (!impl_) return;
  impl_->io.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
  impl_.reset();
}

}  // namespace metrics
