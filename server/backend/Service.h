#pragma once
// The backend's request handlers, independent of the HTTP transport: the server, the fuzz target and the
// tests feed requests straight in. Thread-safe: the HTTP server calls Handle from its worker threads.
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "Crypto.h"
#include "LoginLimiter.h"
#include "Store.h"

namespace backend {

class Metrics;

struct Request {
  std::string method;  // "GET", "POST", "PUT", ...
  std::string path;    // without the query
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
  std::string remoteAddr;
};

struct Response {
  int status = 200;
  std::string body;  // JSON, unless contentType says otherwise
  std::string contentType;  // empty: application/json
};

// The request headers the game sends.
inline constexpr const char* kAppKeyHeader = "x-kestrova-application-key";
inline constexpr const char* kSessionHeader = "x-kestrova-session-token";

struct ServiceOptions {
  HashCost hashCost = HashCost::Interactive;
  int hashSlots = 0;  // concurrent password hashes; 0: the number of cores
  bool hashProcesses = false;  // each slot hashes in a worker process (see PasswordHasher); never at min cost
  double hashTimeoutSeconds = PasswordHasher::kDefaultTimeoutSeconds;  // a worker's answer; then it is replaced
  // A longer password is refused at sign-up and at login, before any hash (at most kMaxPasswordBytes).
  size_t maxPasswordBytes = 256;
  size_t maxBodyBytes = 1 << 20;
  double authPerMinute = 30;  // sign-ups and logins per client address, refilled continuously
  double authBurst = 10;
  LoginLimitOptions loginLimit;  // failed logins per account, from any address
  size_t maxRecordBytes = 1 << 20;  // a record's fields, as stored (JSON text)
  int64_t sessionDays = 30;   // a session token works this long after its login
  int64_t maxSessionsPerUser = Store::kMaxSessionsPerUser;  // the oldest beyond it end at the next login
  int64_t clockOffsetMs = 0;  // added to the wall clock (lets tests check that clients follow our clock)
  bool accessLog = false;     // one line per request (never a body, header value, token or password)
  double keyRecheckSeconds = 60;  // an accepted application key is looked up again after this (revocations)
  // Counted and timed here, and served at GET /metrics (to loopback, or with the token); null: neither.
  Metrics* metrics = nullptr;
  std::string metricsToken;   // "Authorization: Bearer TOKEN" lets a scraper on another host read them
  // Classes whose records only the operator writes; every client may read them.
  std::set<std::string> operatorClasses = {"GameInfo", "classMatchVersion"};
};

class Service {
 public:
  Service(Store& store, ServiceOptions options);
  Response Handle(const Request& request);

  // Who a request comes from, for sharing the server fairly: "user:<id>" when its session token is one
  // this server has seen work (a cache; no database read), else "address:<remote address>". Cheap and
  // safe to call from the network threads; it proves nothing (Handle still checks the token).
  struct Client {
    std::string key;
    bool user = false;
  };
  Client ClientOf(const Request& request);

  int64_t NowMs() const;
  Store& store() { return store_; }
  const ServiceOptions& options() const { return options_; }

 private:
  struct Session {
    std::string userId;
  };
  Response Route(const Request& r);
  void CheckAppKey(const Request& r);
  std::optional<Session> SessionOf(const Request& r);
  Session RequireSession(const Request& r);
  void RememberSession(const std::string& digest, const std::string& userId);  // for ClientOf
  void RateLimit(const Request& r);
  void CheckPasswordSize(const std::string& password) const;  // 400 E400003 past maxPasswordBytes
  int64_t SessionsSince() const;  // sessions made before this have expired

  Response SignUp(const Request& r);
  Response LogIn(const Request& r);
  Response LogOut(const Request& r);
  Response MetricsPage(const Request& r);
  Response GetUser(const Request& r, const std::string& id);
  Response PutUser(const Request& r, const std::string& id);
  Response CreateObject(const Request& r, const std::string& cls);
  Response GetObject(const Request& r, const std::string& cls, const std::string& id);
  Response PutObject(const Request& r, const std::string& cls, const std::string& id);

  Store& store_;
  ServiceOptions options_;
  PasswordHasher hasher_;
  std::string dummyHash_;  // verified for unknown user names, so both refusals take the same time

  std::mutex keysMutex_;
  // Digests of keys found in the store, with when they were found (steady clock, seconds): looked up again
  // after a minute, so a key the admin command revoked stops working on every instance.
  std::map<std::string, double> knownKeys_;

  struct Bucket {
    double tokens;
    int64_t atMs;
  };
  std::mutex bucketsMutex_;
  std::map<std::string, Bucket> buckets_;
  LoginLimiter loginLimiter_;

  std::mutex sessionUsersMutex_;
  std::map<std::string, std::string> sessionUsers_;  // token digest -> user id, for ClientOf
};

}  // namespace backend
