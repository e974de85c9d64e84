/*
 * Stands between the game's client and the backend as a small HTTP server that notes every request
 * it handles, then either refuses it by a rule or passes it on and returns the answer. Tests add
 * rules with Fail and read the counts with Seen while the server's threads handle requests, so the
 * rules and the list share one mutex.
 */
#include "FaultGate.h"

#include <httplib.h>

#include <thread>

struct FaultGate::Impl {
  struct Rule {
    std::string method, prefix;
    int times, status;
    std::string code;
  };
  httplib::Server server;
  std::thread thread;
  int backendPort = 0;
  mutable std::mutex mutex;
  std::vector<Rule> rules;
  std::vector<std::pair<std::string, std::string>> seen;  // method, path

  void Handle(const httplib::Request& req, httplib::Response& res) {
    {
      // The lock ends with this block, before the request is passed on, so a slow backend does not
      // hold up Fail, Seen or other requests.
      std::lock_guard lock(mutex);
      // Noted before the rules are tried, so refused requests are counted too.
      seen.emplace_back(req.method, req.path);
      for (Rule& r : rules) {
        // The first matching rule with uses left wins. With times at 2, two requests are refused
        // and the third goes through.
        if (r.times > 0 && r.method == req.method && req.path.rfind(r.prefix, 0) == 0) {
          --r.times;
          res.status = r.status;
          res.set_content("{\"code\":\"" + r.code + "\",\"error\":\"refused by the test gate\"}", "application/json");
          return;
        }
      }
    }
    httplib::Client up("127.0.0.1", backendPort);
    up.set_read_timeout(10, 0);
    httplib::Headers headers;
    for (const auto& [k, v] : req.headers)
      if (k.rfind("X-", 0) == 0 || k.rfind("x-", 0) == 0) headers.emplace(k, v);
    const std::string type = req.get_header_value("Content-Type").empty() ? "application/json" : req.get_header_value("Content-Type");
    httplib::Result r = req.method == "GET"    ? up.Get(req.path, headers)
                        : req.method == "POST" ? up.Post(req.path, headers, req.body, type)
                                               : up.Put(req.path, headers, req.body, type);
    // No answer from the backend becomes a 502, which sets it apart from a refusal by rule.
    if (!r) {
      res.status = 502;
      return;
    }
    res.status = r->status;
    res.set_content(r->body, r->get_header_value("Content-Type").empty() ? "application/json" : r->get_header_value("Content-Type"));
  }
};

FaultGate::FaultGate(int backendPort) : impl_(std::make_unique<Impl>()) {
  impl_->backendPort = backendPort;
  auto handler = [this](const httplib::Request& req, httplib::Response& res) { impl_->Handle(req, res); };
  impl_->server.Get(".*", handler);
  impl_->server.Post(".*", handler);
  impl_->server.Put(".*", handler);
  // Binding happens here, before the thread starts, so the port is known when the constructor
  // returns.
  port_ = impl_->server.bind_to_any_port("127.0.0.1");
  impl_->thread = std::thread([this] { impl_->server.listen_after_bind(); });
}

FaultGate::~FaultGate() {
  // Stopping makes the listening call return. Joining first would wait forever.
  impl_->server.stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

void FaultGate::Fail(const std::string& method, const std::string& pathPrefix, int times, int status,
                     const std::string& code) {
  std::lock_guard lock(impl_->mutex);
  impl_->rules.push_back({method, pathPrefix, times, status, code});
}

int FaultGate::Seen(const std::string& method, const std::string& pathPrefix) const {
  std::lock_guard lock(impl_->mutex);
  int n = 0;
  // The path is matched by prefix, so "/v1/users" also counts "/v1/users/42" for the same method.
  for (const auto& [m, p] : impl_->seen)
    if (m == method && p.rfind(pathPrefix, 0) == 0) ++n;
  return n;
}

int FaultGate::SeenTotal() const {
  std::lock_guard lock(impl_->mutex);
  return int(impl_->seen.size());
}
