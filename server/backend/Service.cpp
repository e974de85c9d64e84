/*
 * Turns one parsed request into one response: Handle checks the body size, calls Route, and
 * converts whatever std::exception is thrown below it into a JSON error answer. Route serves
 * health and metrics without an application key, then checks that key for paths under v1 before
 * picking a handler by path and method. Handlers refuse by throwing ApiError, so a normal return
 * means success. Worker threads share three in-memory maps (accepted keys, rate buckets, session
 * users), each under its own mutex, and none of these is held during a store call or a password
 * hash.
 */
#include "Service.h"

#include <chrono>

#include "BackendMetrics.h"
#include "Fields.h"
#include "platform/Log.h"

namespace backend {
namespace {

using nlohmann::json;

Response Json(int status, const json& body) { return {status, body.dump(), {}}; }

Response ErrorResponse(const ApiError& e) { return Json(e.status, {{"code", e.code}, {"error", e.what()}}); }

// With exceptions turned off, a syntax error comes back as a discarded value, so it gets the same
// 400 as valid JSON that is not an object, such as an array or a number.
json ParseBody(const Request& r) {
  json body = json::parse(r.body, nullptr, false);
  if (body.is_discarded() || !body.is_object()) throw ApiError(400, "E400001", "the request body must be a JSON object");
  return body;
}

// An absent member and one of another type get the same answer. An empty text passes here; callers
// that need more check it themselves.
std::string TextMember(const json& body, const char* name) {
  auto it = body.find(name);
  if (it == body.end() || !it->is_string()) throw ApiError(400, "E400003", std::string("\"") + name + "\" must be a text");
  return it->get<std::string>();
}

// The result refers into body, or to a shared empty object when "fields" is absent, so body must
// outlive it. An explicit null is not an object and is refused.
const json& FieldsMember(const json& body) {
  static const json empty = json::object();
  auto it = body.find("fields");
  if (it == body.end()) return empty;
  if (!it->is_object()) throw ApiError(400, "E400002", "\"fields\" must be an object");
  return *it;
}

// Compares against ASCII ranges instead of calling isalnum, so the locale has no say and a byte of
// a multi-byte UTF-8 character is refused. The limit of 64 therefore counts characters as well as
// bytes.
bool ValidUserName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-' ||
          c == '.'))
      return false;
  return true;
}

json UserJson(const UserRow& u) {
  return {{"objectId", u.id},
          {"userName", u.userName},
          {"createDate", FormatTime(u.createMs)},
          {"updateDate", FormatTime(u.updateMs)},
          {"fields", u.fields}};
}

// After an update only the fields it named go back (their new values; a deleted one is absent): a save
// of a large record need not echo all of it.
json Named(const json& fields, const json& update) {
  json out = json::object();
  for (auto it = update.begin(); it != update.end(); ++it)
    if (auto f = fields.find(it.key()); f != fields.end()) out[it.key()] = *f;
  return out;
}

// fields: what goes under "fields" (the whole record unless an update names less).
json ObjectJson(const ObjectRow& o, json fields) {
  return {{"className", o.className},
          {"objectId", o.id},
          {"createDate", FormatTime(o.createMs)},
          {"updateDate", FormatTime(o.updateMs)},
          {"fields", std::move(fields)}};
}
json ObjectJson(const ObjectRow& o) { return ObjectJson(o, o.fields); }

// The lookup is exact and the map's names are in lower case, so name must be too. The pointer is
// into the request and lasts as long as it does; null means the header was not sent.
const std::string* Header(const Request& r, const char* name) {
  auto it = r.headers.find(name);
  return it == r.headers.end() ? nullptr : &it->second;
}

// The request path as the access log shows it: bytes outside printable ASCII (and the backslash) as \xNN,
// so a path cannot forge log lines or send terminal controls to whoever reads the log.
std::string LoggedPath(const std::string& path) {
  static const char* hex = "0123456789abcdef";
  std::string out;
  for (char ch : path.substr(0, 200)) {
    // Where char is signed, a byte from 0x80 up would be negative and index outside hex. As
    // unsigned, a newline (0x0a) gives hex[0] and hex[10], written as \x0a.
    auto c = static_cast<unsigned char>(ch);
    if (c >= 0x20 && c < 0x7f && c != '\\') {
      out += ch;
    } else {
      out += "\\x";
      out += hex[c >> 4];
      out += hex[c & 15];
    }
  }
  return out;
}

// These three never return, which lets Route end in a call to one of them without a return value.
[[noreturn]] void InvalidSession() { throw ApiError(401, "E401003", "the session token is not valid (log in again)"); }
[[noreturn]] void NoRoute() { throw ApiError(404, "E404002", "no such operation"); }
[[noreturn]] void BadMethod() { throw ApiError(405, "E405001", "method not allowed here"); }

}  // namespace

Service::Service(Store& store, ServiceOptions options)
    : store_(store),
      options_(std::move(options)),
      hasher_(options_.hashCost, options_.hashSlots, options_.hashProcesses, options_.hashTimeoutSeconds),
      loginLimiter_(options_.loginLimit) {
  store_.SetMaxRecordBytes(options_.maxRecordBytes);
  // A hash of a random text nobody is told, made by the same hasher at the same cost as real ones,
  // so verifying against it is the same work as verifying an account's.
  dummyHash_ = hasher_.Hash(RandomToken());
}

int64_t Service::NowMs() const {
  using namespace std::chrono;
  return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count() + options_.clockOffsetMs;
}

// With the default 30 days this is now minus 2,592,000,000 ms. It is worked out at each call, so
// changing sessionDays also changes how long existing sessions last.
int64_t Service::SessionsSince() const { return NowMs() - options_.sessionDays * 86400000; }

Response Service::Handle(const Request& r) {
  auto start = std::chrono::steady_clock::now();
  Response out;
  std::string code;  // of an error answer, for the metrics
  // The specific types come before std::exception, which would otherwise take them first. Only an
  // ApiError's own text reaches the client; storage and internal errors are logged in full and
  // answered with a fixed message.
  try {
    if (r.body.size() > options_.maxBodyBytes)
      throw ApiError(413, "E413001", "the request body is larger than " + std::to_string(options_.maxBodyBytes) + " bytes");
    out = Route(r);
  } catch (const ApiError& e) {
    out = ErrorResponse(e);
    code = e.code;
  } catch (const DbError& e) {
    Log::Error("backend storage: " + std::string(e.what()));
    out = ErrorResponse(ApiError(500, "E500001", "storage error; try again"));
    code = "E500001";
  } catch (const std::exception& e) {
    Log::Error("backend: " + std::string(e.what()));
    out = ErrorResponse(ApiError(500, "E500002", "internal error; try again"));
    code = "E500002";
  }
  if (options_.metrics)
    options_.metrics->Request(r.path, r.method, out.status, code,
                              std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count());
  // Server errors are logged even when the access log is off.
  if (options_.accessLog || out.status >= 500) {
    auto us = std::chrono::duration_cast<std::chrono::microseconds>(std::chrono::steady_clock::now() - start).count();
    // Only the route and the outcome: never bodies or header values.
    Log::Write(r.remoteAddr + " " + r.method + " " + LoggedPath(r.path) + " " + std::to_string(out.status) +
               " duration_us=" + std::to_string(us));
  }
  return out;
}

Response Service::Route(const Request& r) {
  auto p = SplitPath(r.path);
  if (p.size() == 1 && p[0] == "health") {
    if (r.method != "GET" && r.method != "HEAD") BadMethod();
    return Json(200, {{"status", "ok"}});
  }
  // Without a metrics object this test fails and the path falls to the 404 below, so MetricsPage
  // may use options_.metrics unchecked.
  if (p.size() == 1 && p[0] == "metrics" && options_.metrics) return MetricsPage(r);
  if (p.empty() || p[0] != "v1") NoRoute();
  // From here on a request without a good key gets 401, even for a path that does not exist; 404
  // and 405 answers under v1 are for clients with a key.
  CheckAppKey(r);
  const std::string& m = r.method;
  if (p.size() == 2 && p[1] == "time") {
    if (m != "GET") BadMethod();
    int64_t now = NowMs();
    return Json(200, {{"serverTime", FormatTime(now)}});
  }
  if (p.size() == 2 && p[1] == "users") {
    if (m != "POST") BadMethod();
    return SignUp(r);
  }
  if (p.size() == 2 && p[1] == "login") {
    if (m != "POST") BadMethod();
    return LogIn(r);
  }
  if (p.size() == 2 && p[1] == "logout") {
    if (m != "POST") BadMethod();
    return LogOut(r);
  }
  if (p.size() == 3 && p[1] == "users") {
    if (m == "GET") return GetUser(r, p[2]);
    if (m == "PUT") return PutUser(r, p[2]);
    BadMethod();
  }
  if (p.size() == 3 && p[1] == "classes") {
    if (!ValidClassName(p[2])) throw ApiError(400, "E400004", "bad class name");
    if (m != "POST") BadMethod();
    return CreateObject(r, p[2]);
  }
  if (p.size() == 4 && p[1] == "classes") {
    if (!ValidClassName(p[2]) || !ValidObjectId(p[3])) throw ApiError(400, "E400004", "bad class name or object id");
    if (m == "GET") return GetObject(r, p[2], p[3]);
    if (m == "PUT") return PutObject(r, p[2], p[3]);
    BadMethod();
  }
  NoRoute();
}

void Service::CheckAppKey(const Request& r) {
  const std::string* key = Header(r, kAppKeyHeader);
  if (!key || key->empty()) throw ApiError(401, "E401001", "missing application key header");
  std::string digest = Digest(*key);
  // The steady clock keeps a change of the wall time from stretching or cutting the recheck
  // period. It is read before the store is asked, so the period counts from before the lookup.
  const double now = std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
  {
    std::lock_guard lock(keysMutex_);
    auto it = knownKeys_.find(digest);
    // With the default 60 seconds, a key found at 100 is taken from memory until just before 160,
    // then looked up again. The block ends before the lookup so that a slow store does not hold up
    // requests whose keys are remembered.
    if (it != knownKeys_.end() && now - it->second < options_.keyRecheckSeconds) return;
  }
  // Keys made by the admin command while we run are found here and remembered; revoked ones are forgotten.
  bool known = store_.HasAppKey(digest);
  std::lock_guard lock(keysMutex_);
  if (!known) {
    knownKeys_.erase(digest);
    throw ApiError(401, "E401001", "wrong application key");
  }
  // Only accepted keys are remembered; a refused one is looked up each time, so a key added to the
  // store works on its next request.
  knownKeys_[digest] = now;
}

// There are three outcomes: no header gives nullopt, a token that is not valid throws 401, and a
// good one gives its user. A caller that allows anonymous requests therefore still refuses a bad
// token.
std::optional<Service::Session> Service::SessionOf(const Request& r) {
  const std::string* token = Header(r, kSessionHeader);
  if (!token) return std::nullopt;
  // A token of any other length is refused without being hashed or costing a store query.
  std::string digest = token->size() == 64 ? Digest(*token) : "";
  auto user = digest.empty() ? std::nullopt : store_.SessionUser(digest, SessionsSince());
  if (!user) InvalidSession();
  RememberSession(digest, *user);
  return Session{*user};
}

void Service::RememberSession(const std::string& digest, const std::string& userId) {
  std::lock_guard lock(sessionUsersMutex_);
  if (sessionUsers_.size() >= 100000) sessionUsers_.clear();  // only a cache: bounded, refilled as tokens come
  sessionUsers_.emplace(digest, userId);
}

// The key holds the user id, not the token, so a user's remembered sessions all share one key and
// logging in again gains no extra share.
Service::Client Service::ClientOf(const Request& r) {
  const std::string* token = Header(r, kSessionHeader);
  if (token && token->size() == 64) {
    std::string digest = Digest(*token);
    std::lock_guard lock(sessionUsersMutex_);
    if (auto it = sessionUsers_.find(digest); it != sessionUsers_.end()) return {"user:" + it->second, true};
  }
  // Unknown tokens count as their address: made-up tokens cannot buy a client more slots.
  return {"address:" + r.remoteAddr, false};
}

Service::Session Service::RequireSession(const Request& r) {
  auto s = SessionOf(r);
  if (!s) throw ApiError(401, "E401003", "this operation needs a session token (log in first)");
  return *s;
}

void Service::RateLimit(const Request& r) {
  int64_t now = NowMs();
  std::lock_guard lock(bucketsMutex_);
  if (buckets_.size() > 100000) buckets_.clear();  // a flood of addresses must not grow this without bound
  // A new address starts with a full bucket. An existing one is first topped up for the time since
  // its last visit: at the default 30 per minute that is one token per 2000 ms, so an empty bucket
  // holds 1.5 after 3 seconds, lets one request through and refuses the next until it is back to
  // 1.
  auto [it, fresh] = buckets_.try_emplace(r.remoteAddr, Bucket{options_.authBurst, now});
  Bucket& b = it->second;
  if (!fresh) {
    b.tokens = std::min(options_.authBurst, b.tokens + double(now - b.atMs) * options_.authPerMinute / 60000.0);
    b.atMs = now;
  }
  if (b.tokens < 1) throw ApiError(429, "E429001", "too many sign-ups or logins from this address; wait a little");
  b.tokens -= 1;
}

void Service::CheckPasswordSize(const std::string& password) const {
  if (password.empty() || password.size() > options_.maxPasswordBytes)
    throw ApiError(400, "E400003", "a password is 1 to " + std::to_string(options_.maxPasswordBytes) + " bytes");
}

Response Service::SignUp(const Request& r) {
  json body = ParseBody(r);
  std::string name = TextMember(body, "userName"), pass = TextMember(body, "password");
  if (!ValidUserName(name))
    throw ApiError(400, "E400003", "a user name is 1 to 64 letters, digits, '_', '-' or '.'");
  CheckPasswordSize(pass);
  UserRow u;
  ApplyFields(u.fields, FieldsMember(body), false);
  // Comes after the checks of the request's form, so a mistyped sign-up uses up no token, and
  // before the store lookup and the hash, which are the costly part.
  RateLimit(r);
  u.id = RandomId();
  u.userName = name;
  u.createMs = u.updateMs = NowMs();
  // Cheap check first so a taken name does not cost a hash; the insert below is the real guard.
  if (store_.FindUserByName(name)) throw ApiError(409, "E409001", "the user name is already taken");
  u.passwordHash = hasher_.Hash(pass);
  // Two sign-ups for one name can both pass the check above while neither is stored; the one whose
  // insert comes second gets false here and the same 409.
  if (!store_.CreateUser(u)) throw ApiError(409, "E409001", "the user name is already taken");
  std::string token = RandomToken();
  // The store gets only the token's digest; the token itself goes out in this answer and is not
  // kept, so it cannot be shown again.
  store_.AddSession(Digest(token), u.id, u.createMs, SessionsSince(), options_.maxSessionsPerUser);
  json out = UserJson(u);
  out["sessionToken"] = token;
  return Json(201, out);
}

Response Service::LogIn(const Request& r) {
  json body = ParseBody(r);
  std::string name = TextMember(body, "userName"), pass = TextMember(body, "password");
  // No account has a longer one, and hashing whatever length a client sends would be its to choose.
  CheckPasswordSize(pass);
  RateLimit(r);
  // Guesses at one account from many addresses meet this limit; it is weighed before the hash, so refused
  // guesses cost nothing. Unknown names are limited the same way, so the answer tells nothing.
  int64_t now = NowMs();
  // The wait is rounded up to whole seconds: 1 ms is told as 1 s and 1001 ms as 2 s, so a client
  // that waits as told does not come back early.
  if (int64_t wait = loginLimiter_.WaitMs(name, now); wait > 0)
    throw ApiError(429, "E429001", "too many failed logins for this account; try again in " +
                                       std::to_string((wait + 999) / 1000) + " s");
  auto u = ValidUserName(name) ? store_.FindUserByName(name) : std::nullopt;
  // Verify must stand before the test of u: the other way round, && would skip the hash for an
  // unknown name, and the quicker answer would show that the account does not exist.
  bool ok = hasher_.Verify(u ? u->passwordHash : dummyHash_, pass) && u;
  if (!ok) {
    // The time is read again because the hash in between can take a while, or wait for a free
    // slot.
    loginLimiter_.Failed(name, NowMs());
    throw ApiError(401, "E401002", "wrong user name or password");
  }
  loginLimiter_.Succeeded(name);
  std::string token = RandomToken();
  store_.AddSession(Digest(token), u->id, NowMs(), SessionsSince(), options_.maxSessionsPerUser);
  json out = UserJson(*u);
  out["sessionToken"] = token;
  return Json(200, out);
}

Response Service::MetricsPage(const Request& r) {
  if (r.method != "GET" && r.method != "HEAD") BadMethod();
  const std::string& a = r.remoteAddr;
  bool loopback = a.rfind("127.", 0) == 0 || a == "::1" || a.rfind("::ffff:127.", 0) == 0;
  if (!loopback) {
    // A scraper elsewhere shows the operator's token; the digests are compared, so no byte of it leaks.
    const std::string* auth = Header(r, "authorization");
    const std::string bearer = "Bearer ";
    // An empty metricsToken must turn remote reading off; without that test, a bare "Bearer " with
    // nothing after it would match it.
    bool shown = !options_.metricsToken.empty() && auth && auth->rfind(bearer, 0) == 0 &&
                 Digest(auth->substr(bearer.size())) == Digest(options_.metricsToken);
    if (!shown)
      throw ApiError(403, "E403003", "the metrics are answered on loopback, or to a scraper with backend.metrics_token");
  }
  return Response{200, options_.metrics->Render(), "text/plain; version=0.0.4; charset=utf-8"};
}

Response Service::LogOut(const Request& r) {
  RequireSession(r);
  // RequireSession has thrown if the header is absent, so the pointer is not null. It has also put
  // the digest into sessionUsers_, which is why the erase below has to follow it.
  std::string digest = Digest(*Header(r, kSessionHeader));
  store_.RemoveSession(digest);
  std::lock_guard lock(sessionUsersMutex_);
  sessionUsers_.erase(digest);
  return Json(200, json::object());
}

Response Service::GetUser(const Request& r, const std::string& id) {
  Session s = RequireSession(r);
  if (id != "me" && id != s.userId) throw ApiError(403, "E403001", "a user may read only itself");
  // The lookup uses the session's user id, not the path's, which may be the alias "me".
  auto u = store_.FindUser(s.userId);
  if (!u) throw ApiError(401, "E401003", "the session's user no longer exists");
  return Json(200, UserJson(*u));
}

Response Service::PutUser(const Request& r, const std::string& id) {
  Session s = RequireSession(r);
  if (id != "me" && id != s.userId) throw ApiError(403, "E403001", "a user may write only itself");
  json body = ParseBody(r);
  const json& fields = FieldsMember(body);
  auto u = store_.UpdateUser(s.userId, [&](UserRow& row) { ApplyFields(row.fields, fields, true); }, NowMs());
  if (!u) throw ApiError(401, "E401003", "the session's user no longer exists");
  json out = UserJson(*u);
  // Replaces the full record that UserJson put there, so the answer holds only what this update
  // named.
  out["fields"] = Named(u->fields, fields);
  return Json(200, out);
}

Response Service::CreateObject(const Request& r, const std::string& cls) {
  Session s = RequireSession(r);
  if (options_.operatorClasses.count(cls)) throw ApiError(403, "E403002", "records of " + cls + " are written only by the operator");
  json body = ParseBody(r);
  ObjectRow o;
  o.className = cls;
  o.ownerId = s.userId;
  ApplyFields(o.fields, FieldsMember(body), false);
  o.createMs = o.updateMs = NowMs();
  // A false from the store is taken as an id already in use and a new one is drawn. Attempts run
  // from 0 to 3, so four ids are tried before giving up.
  for (int attempt = 0;; ++attempt) {
    o.id = RandomId();
    if (store_.CreateObject(o)) break;
    if (attempt == 3) throw ApiError(500, "E500002", "could not make a unique object id");
  }
  return Json(201, ObjectJson(o));
}

Response Service::GetObject(const Request& r, const std::string& cls, const std::string& id) {
  // Runs before the record is looked up, so a bad token gets 401 even for a record without an
  // owner, which can be read with no session at all.
  auto s = SessionOf(r);
  auto o = store_.FindObject(cls, id);
  if (!o) throw ApiError(404, "E404001", "no such record");
  if (!o->ownerId.empty()) {
    if (!s) throw ApiError(401, "E401003", "this record needs a session token (log in first)");
    if (s->userId != o->ownerId) throw ApiError(403, "E403001", "the record belongs to another user");
  }
  return Json(200, ObjectJson(*o));
}

Response Service::PutObject(const Request& r, const std::string& cls, const std::string& id) {
  const std::string* token = Header(r, kSessionHeader);
  if (!token) throw ApiError(401, "E401003", "this operation needs a session token (log in first)");
  if (token->size() != 64) InvalidSession();
  json body = ParseBody(r);
  const json& fields = FieldsMember(body);
  // The session is checked in the save's own write: a save is one transaction, not a read and a write.
  Store::SessionCheck session{Digest(*token), SessionsSince(), ""};
  auto o = store_.UpdateObject(
      cls, id,
      [&](ObjectRow& row) {
        // An empty ownerId marks an operator's record, tested first so that it gets its own error
        // code. The next test needs UpdateObject to have filled session.userId before it calls
        // this; the lambda holds session by reference and so sees it.
        if (row.ownerId.empty()) throw ApiError(403, "E403002", "this record is written only by the operator");
        if (row.ownerId != session.userId) throw ApiError(403, "E403001", "the record belongs to another user");
        ApplyFields(row.fields, fields, true);
      },
      NowMs(), &session);
  // Still empty means the token matched no live session. This is tested before the missing record,
  // so a client without a valid session gets 401 and is not told whether the record exists.
  if (session.userId.empty()) InvalidSession();
  RememberSession(session.tokenHash, session.userId);
  if (!o) throw ApiError(404, "E404001", "no such record");
  return Json(200, ObjectJson(*o, Named(o->fields, fields)));
}

}  // namespace backend
