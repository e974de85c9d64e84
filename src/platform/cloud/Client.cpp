/*
 * Keeps local copies of backend records and syncs them over HTTP. Setters change the local view at
 * once and note an operation in `pending`; Save turns those into a JSON body and moves them to
 * `inflight`, and the answer either replaces them or puts them back. Calls that need the network
 * queue a Job, one worker thread sends the jobs one by one, and Poll runs their `finish` functions
 * on the caller's thread. Record data is therefore touched only on the Poll thread and needs no
 * lock, while the two queues, the stop flag and the session token are shared under `mutex`.
 */
#include "platform/cloud/Client.h"

#include <httplib.h>

#include <condition_variable>
#include <ctime>
#include <deque>
#include <map>
#include <mutex>
#include <nlohmann/json.hpp>
#include <thread>
#include <variant>

namespace cloud {

using nlohmann::json;

// ---- records ----

namespace {

// One unsaved change to one field. At most one is kept per key in a map, so repeated changes are
// folded by Combine.
struct Op {
  enum Kind { Set, Inc, Del } kind = Set;
  json value;         // Set: the wire value; Inc: the amount
  // Holding the target keeps the linked record alive until the save reads its id. Only SetLink
  // with a Record fills this, always with a Record::Data, which is what makes the cast in AsData
  // valid.
  std::shared_ptr<void> target;  // Set of a link to a record whose id is read at save time
};

}  // namespace

// The state shared by every handle to one record. A change is in `pending` until Save, then in
// `inflight` until the answer, and its effect shows in `fields` all the while. For example, with
// 10 from the backend, Increment by 5 gives `fields` 15 and a pending Inc of 5.
struct Record::Data {
  bool user = false;
  std::string className, objectId, userName;
  json fields = json::object();  // the local view: the backend's last answer with local changes on top
  // Ordered by key, one folded operation each; empty means there is nothing to send.
  std::map<std::string, Op> pending;
  // Changes sent and not answered yet, oldest first.
  std::vector<std::shared_ptr<std::map<std::string, Op>>> inflight;
  // While this is set, another Save must not send: the record has no id yet, so it would create a
  // second record.
  bool creating = false;                         // the first save (which makes the id) is on its way
  std::vector<std::function<void()>> afterCreate;  // saves asked for meanwhile
  std::optional<int64_t> createMs, updateMs;
};

namespace {

std::shared_ptr<Record::Data> AsData(const std::shared_ptr<void>& p) { return std::static_pointer_cast<Record::Data>(p); }

// Floating-point JSON numbers do not count, even whole ones such as 5.0.
bool IsInt(const json& v) { return v.is_number_integer(); }

void ApplyOp(json& fields, const std::string& key, const Op& op) {
  switch (op.kind) {
    case Op::Set: fields[key] = op.value; break;
    case Op::Del: fields.erase(key); break;
    case Op::Inc: {
      // A missing or non-integer field counts as 0, so Increment by 3 on it shows 3 locally.
      int64_t now = fields.contains(key) && IsInt(fields[key]) ? fields[key].get<int64_t>() : 0;
      // The sum is done unsigned because signed overflow is undefined in C++; unsigned arithmetic
      // wraps.
      fields[key] = int64_t(uint64_t(now) + uint64_t(op.value.get<int64_t>()));
      break;
    }
  }
}

// Folds `later` onto `earlier` for the same key.
Op Combine(const Op& earlier, const Op& later) {
  // A Set or Del does not depend on the earlier value, so it simply replaces the earlier
  // operation.
  if (later.kind != Op::Inc) return later;
  Op out = earlier;
  if (earlier.kind == Op::Inc) {
    // Two increments become one: Inc 2 then Inc 3 is sent as Inc 5.
    out.value = int64_t(uint64_t(earlier.value.get<int64_t>()) + uint64_t(later.value.get<int64_t>()));
  } else if (earlier.kind == Op::Set && IsInt(earlier.value)) {
    // The result stays a Set: Set 5 then Inc 3 is sent as Set 8, so the backend's old value plays
    // no part.
    out.value = int64_t(uint64_t(earlier.value.get<int64_t>()) + uint64_t(later.value.get<int64_t>()));
  } else {
    return later;  // incrementing a deleted or non-integer value: let the backend judge it
  }
  return out;
}

// The setters and Increment all come through here, so the local view and the list of unsaved
// changes move together.
void AddOp(Record::Data& d, const std::string& key, Op op) {
  ApplyOp(d.fields, key, op);
  auto it = d.pending.find(key);
  if (it == d.pending.end())
    d.pending.emplace(key, std::move(op));
  else
    it->second = Combine(it->second, op);
}

// The backend's answer becomes the record (a whole one from a fetch or create, only the saved fields
// from an update); changes made since the save was sent stay on top.
void TakeAnswer(Record::Data& d, const json& answer, bool whole = true) {
  // Each part is taken only when present with the right type, so an answer that leaves something
  // out keeps what the record already knew.
  if (answer.contains("objectId") && answer["objectId"].is_string()) d.objectId = answer["objectId"];
  if (answer.contains("userName") && answer["userName"].is_string()) d.userName = answer["userName"];
  int64_t ms;
  if (answer.contains("createDate") && answer["createDate"].is_string() &&
      ParseTime(answer["createDate"].get<std::string>(), &ms))
    d.createMs = ms;
  if (answer.contains("updateDate") && answer["updateDate"].is_string() &&
      ParseTime(answer["updateDate"].get<std::string>(), &ms))
    d.updateMs = ms;
  // Without a field object the local fields stay as they are, with their changes already applied.
  if (!answer.contains("fields") || !answer["fields"].is_object()) return;
  const json& got = answer["fields"];
  if (whole) d.fields = got;
  for (auto it = got.begin(); it != got.end(); ++it) d.fields[it.key()] = it.value();
  // For a partial answer only the returned keys are replayed. The other keys still hold their
  // local values with the changes included, and applying an Inc to them again would count it
  // twice.
  auto replay = [&](const std::map<std::string, Op>& ops) {
    for (auto& [key, op] : ops)
      if (whole || got.contains(key)) ApplyOp(d.fields, key, op);
  };
  // Sent changes go first, oldest to newest, and unsent ones last, so the newest change to a key
  // wins.
  for (auto& sent : d.inflight) replay(*sent);
  replay(d.pending);
}

// Finds the batch by pointer identity, not by content, since two saves may carry equal changes.
void Forget(Record::Data& d, const std::shared_ptr<std::map<std::string, Op>>& sent) {
  for (size_t i = 0; i < d.inflight.size(); ++i)
    if (d.inflight[i] == sent) {
      d.inflight.erase(d.inflight.begin() + long(i));
      return;
    }
}

// A failed save: what it sent is owed again, under anything changed since.
void Restore(Record::Data& d, const std::shared_ptr<std::map<std::string, Op>>& sent) {
  // The batch leaves `inflight` first; otherwise the next TakeAnswer would replay it from there
  // and again from `pending`.
  Forget(d, sent);
  for (auto& [key, op] : *sent) {
    auto it = d.pending.find(key);
    if (it == d.pending.end())
      d.pending.emplace(key, op);
    else
      it->second = Combine(op, it->second);
  }
}

std::chrono::system_clock::time_point FromMs(int64_t ms) {
  return std::chrono::system_clock::time_point(std::chrono::milliseconds(ms));
}

}  // namespace

bool Record::IsUser() const { return d_ && d_->user; }
const std::string& Record::ClassName() const {
  // A null handle still has to return a reference, so it refers to a static empty string; the
  // other name getters do the same.
  static const std::string none;
  return d_ ? d_->className : none;
}
const std::string& Record::ObjectId() const {
  static const std::string none;
  return d_ ? d_->objectId : none;
}
const std::string& Record::UserName() const {
  static const std::string none;
  return d_ ? d_->userName : none;
}
bool Record::Has(const std::string& key) const { return d_ && d_->fields.contains(key); }

std::optional<std::string> Record::GetText(const std::string& key) const {
  // Has must come first: operator[] on a non-const JSON object inserts a null for a missing key,
  // so a mere read would make the field exist.
  if (!Has(key) || !d_->fields[key].is_string()) return std::nullopt;
  return d_->fields[key].get<std::string>();
}
std::optional<int64_t> Record::GetInt(const std::string& key) const {
  if (!Has(key) || !IsInt(d_->fields[key])) return std::nullopt;
  return d_->fields[key].get<int64_t>();
}
std::optional<std::vector<std::string>> Record::GetTexts(const std::string& key) const {
  if (!Has(key) || !d_->fields[key].is_array()) return std::nullopt;
  std::vector<std::string> out;
  for (const auto& e : d_->fields[key]) {
    // One element that is not a string rejects the whole list instead of returning part of it; an
    // empty array gives an empty list.
    if (!e.is_string()) return std::nullopt;
    out.push_back(e.get<std::string>());
  }
  return out;
}
std::optional<Link> Record::GetLink(const std::string& key) const {
  if (!Has(key)) return std::nullopt;
  const json& v = d_->fields[key];
  // A link is stored as an object with `__type` "Pointer", a class name and an object id, the same
  // form the SetLink methods write.
  if (!v.is_object() || v.value("__type", "") != "Pointer") return std::nullopt;
  auto c = v.find("className"), o = v.find("objectId");
  if (c == v.end() || o == v.end() || !c->is_string() || !o->is_string()) return std::nullopt;
  return Link{c->get<std::string>(), o->get<std::string>()};
}

void Record::SetText(const std::string& key, std::string value) {
  if (d_) AddOp(*d_, key, Op{Op::Set, json(std::move(value)), nullptr});
}
void Record::SetInt(const std::string& key, int64_t value) {
  if (d_) AddOp(*d_, key, Op{Op::Set, json(value), nullptr});
}
void Record::SetTexts(const std::string& key, std::vector<std::string> value) {
  if (d_) AddOp(*d_, key, Op{Op::Set, json(std::move(value)), nullptr});
}
void Record::SetLink(const std::string& key, const Link& link) {
  if (d_)
    AddOp(*d_, key,
          Op{Op::Set, json{{"__type", "Pointer"}, {"className", link.className}, {"objectId", link.objectId}}, nullptr});
}
void Record::SetLink(const std::string& key, const Record& target) {
  if (!d_ || !target.d_) return;
  // The id may still be empty here. Save fills it in from `target`, so the linked record can be
  // saved between this call and that one.
  Op op{Op::Set, json{{"__type", "Pointer"}, {"className", target.d_->className}, {"objectId", target.d_->objectId}},
        target.d_};
  AddOp(*d_, key, std::move(op));
}
void Record::Increment(const std::string& key, int64_t amount) {
  if (d_) AddOp(*d_, key, Op{Op::Inc, json(amount), nullptr});
}
void Record::Remove(const std::string& key) {
  if (d_) AddOp(*d_, key, Op{Op::Del, json(), nullptr});
}
std::optional<TimePoint> Record::CreateDate() const {
  if (!d_ || !d_->createMs) return std::nullopt;
  return FromMs(*d_->createMs);
}
std::optional<TimePoint> Record::UpdateDate() const {
  if (!d_ || !d_->updateMs) return std::nullopt;
  return FromMs(*d_->updateMs);
}
// A record without an id is dirty even with no changes, as it still has to be created. Changes on
// their way do not count; if their save fails, Restore makes the record dirty again.
bool Record::Dirty() const { return d_ && (!d_->pending.empty() || d_->objectId.empty()); }

// ---- the client ----

namespace {

struct Answer {
  int status = 0;         // 0: no answer
  std::string transport;  // why there was no answer
  std::string body;
};

// Turns a failed answer into an Error, preferring the code and message in the body. The parse does
// not throw, so a body that is not JSON falls through to a code built from the status: 503 becomes
// "E503000".
Error ErrorOf(const Answer& a) {
  if (a.status == 0) return {kErrorUnreachable, "cannot reach the backend (" + a.transport + ")"};
  json body = json::parse(a.body, nullptr, false);
  if (body.is_object() && body.contains("code") && body["code"].is_string()) {
    std::string msg = body.contains("error") && body["error"].is_string() ? body["error"].get<std::string>() : "";
    return {body["code"].get<std::string>(), msg};
  }
  return {"E" + std::to_string(a.status) + "000", "the backend refused the request (HTTP " + std::to_string(a.status) + ")"};
}

// Not owned. The client's destructor clears it if it points to that client.
Client* gInstance = nullptr;

}  // namespace

struct Client::Impl {
  struct Job {
    // An error found before sending still travels through the queue, so its callback comes from
    // Poll in its turn and never from inside the call that failed.
    std::string method, path, body;  // method empty: nothing to send (an error found before sending)
    bool withSession = true;
    bool startsSession = false;  // a sign-up or login: its answer's token is used from the next request on
    std::function<void(const Answer&)> finish;  // runs on the Poll thread
    Answer answer;
  };

  // The HTTP client needs some address to be constructed; with an empty url, Work checks
  // `configured` and sends nothing to this one.
  explicit Impl(const Config& c) : http(c.url.empty() ? std::string("http://127.0.0.1:1") : c.url) {
    http.set_connection_timeout(c.timeoutSeconds, 0);
    http.set_read_timeout(c.timeoutSeconds, 0);
    http.set_write_timeout(c.timeoutSeconds, 0);
    http.set_keep_alive(true);
    http.set_tcp_nodelay(true);
    if (!c.caFile.empty()) http.set_ca_cert_path(c.caFile.c_str());
    http.enable_server_certificate_verification(true);
    appKey = c.appKey;
    configured = !c.url.empty();
    // Started last, when everything the worker reads has been set.
    worker = std::thread([this] { Work(); });
  }
  ~Impl() {
    {
      // The flag is set under the lock so that the worker cannot check it, miss the notification
      // and then sleep for good.
      std::lock_guard lock(mutex);
      stopping = true;
    }
    cv.notify_all();
    // Breaks off a request in progress, so the join need not wait for its answer. The worker must
    // have ended before the members it uses are destroyed.
    http.stop();
    worker.join();
  }

  void Submit(Job job) {
    // Counted on the calling thread, which must be the Poll thread, because `pending` has no lock.
    // Poll takes the count back.
    ++pending;
    std::lock_guard lock(mutex);
    todo.push_back(std::move(job));
    cv.notify_all();
  }

  // The worker's loop. One job at a time, taken from the front and appended to `done`, is what
  // makes callbacks run in the order the jobs were queued.
  void Work() {
    for (;;) {
      Job job;
      std::string token;
      {
        std::unique_lock lock(mutex);
        cv.wait(lock, [&] { return stopping || !todo.empty(); });
        // Stopping wins over waiting jobs: what is still queued is dropped unsent.
        if (stopping) return;
        job = std::move(todo.front());
        todo.pop_front();
        // The token is copied when the job is picked up, not when it was submitted, so the job
        // uses the session as it stands after the jobs before it. The lock is then released, so
        // Submit and Poll never wait for the network.
        token = sessionToken;
      }
      if (!job.method.empty() && !configured) {
        job.answer.transport = "no backend address is configured";
      } else if (!job.method.empty()) {
        httplib::Headers headers{{"X-Kestrova-Application-Key", appKey}};
        if (job.withSession && !token.empty()) headers.emplace("X-Kestrova-Session-Token", token);
        httplib::Result r = job.method == "GET"    ? http.Get(job.path.c_str(), headers)
                            : job.method == "POST" ? http.Post(job.path.c_str(), headers, job.body, "application/json")
                                                   : http.Put(job.path.c_str(), headers, job.body, "application/json");
        if (r) {
          job.answer.status = r->status;
          job.answer.body = std::move(r->body);
          // The worker stores the token itself, before it takes the next job. A Fetch queued right
          // after LogIn thus carries the new session without a Poll in between.
          if (job.startsSession && (r->status == 200 || r->status == 201)) {
            json body = json::parse(job.answer.body, nullptr, false);
            if (body.is_object() && body.contains("sessionToken") && body["sessionToken"].is_string()) {
              std::lock_guard lock(mutex);
              sessionToken = body["sessionToken"].get<std::string>();
            }
          }
        } else {
          job.answer.transport = httplib::to_string(r.error());
        }
      }
      std::lock_guard lock(mutex);
      if (stopping) return;
      done.push_back(std::move(job));
    }
  }

  httplib::Client http;  // never used without an address (configured false)
  bool configured = false;
  std::string appKey;
  std::string sessionToken;  // guarded by mutex: written on the Poll thread, read by the worker
  // This and `refs` are used only on the Poll thread, so they need no lock.
  std::shared_ptr<Record::Data> user;
  // Weak pointers, so that remembering a record does not keep it alive.
  std::map<std::pair<std::string, std::string>, std::weak_ptr<Record::Data>> refs;
  std::mutex mutex;
  std::condition_variable cv;
  std::deque<Job> todo, done;
  bool stopping = false;
  int pending = 0;  // Poll thread only
  std::thread worker;
};

// `config_` is declared before `impl_` and so is initialised first; Impl reads it here after the
// move.
Client::Client(Config config) : config_(std::move(config)), impl_(std::make_unique<Impl>(config_)) {}
Client::~Client() {
  if (gInstance == this) gInstance = nullptr;
}

Client* Client::Instance() { return gInstance; }
void Client::SetInstance(Client* client) { gInstance = client; }

namespace {

// Guards names that go into a request path. Only ASCII letters, digits, '_' and '-' pass, up to 64
// characters, so a '/', '.' or '%' cannot change which address is requested.
bool SafeName(const std::string& s) {
  if (s.empty() || s.size() > 64) return false;
  for (char c : s)
    if (!((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-'))
      return false;
  return true;
}

// Puts the names in unescaped, so the caller must have passed them through SafeName. A user's path
// has no class name.
std::string RecordPath(const Record::Data& d) {
  return d.user ? "/v1/users/" + d.objectId : "/v1/classes/" + d.className + "/" + d.objectId;
}

}  // namespace

void Client::SignUp(const std::string& userName, const std::string& password, Callback done) {
  Impl::Job job;
  job.method = "POST";
  job.path = "/v1/users";
  job.body = json{{"userName", userName}, {"password", password}}.dump();
  job.withSession = false;
  job.startsSession = true;
  // A plain pointer is enough: the job lives inside this Impl and `finish` runs only from Poll.
  Impl* impl = impl_.get();
  job.finish = [this, impl, userName, password, done](const Answer& a) {
    if (a.status == 201) {
      json body = json::parse(a.body, nullptr, false);
      if (body.is_object()) {
        // A sign-up always starts a new user record; handles to an earlier user keep pointing to
        // the earlier data.
        impl->user = std::make_shared<Record::Data>();
        impl->user->user = true;
        TakeAnswer(*impl->user, body);
        if (done) done(std::nullopt);
        return;
      }
      if (done) done(Error{kErrorBadAnswer, "the backend's answer was not understood"});
      return;
    }
    Error e = ErrorOf(a);
    if (e.code == "E409001") {
      // The name exists, perhaps made by an earlier attempt whose answer was lost: take it if it is ours.
      LogIn(userName, password, [done, e](const Result&) {
        if (done) done(e);
      });
      return;
    }
    if (done) done(e);
  };
  impl_->Submit(std::move(job));
}

void Client::LogIn(const std::string& userName, const std::string& password, Callback done) {
  Impl::Job job;
  job.method = "POST";
  job.path = "/v1/login";
  job.body = json{{"userName", userName}, {"password", password}}.dump();
  job.withSession = false;
  job.startsSession = true;
  Impl* impl = impl_.get();
  job.finish = [impl, done](const Answer& a) {
    if (a.status != 200) {
      if (done) done(ErrorOf(a));
      return;
    }
    json body = json::parse(a.body, nullptr, false);
    if (!body.is_object() || !body.contains("objectId") || !body["objectId"].is_string()) {
      if (done) done(Error{kErrorBadAnswer, "the backend's answer was not understood"});
      return;
    }
    std::string id = body["objectId"];
    // When the same user logs in again the data object is kept, so handles held elsewhere stay
    // current and unsaved changes survive. Another id gets a fresh object, so nothing of the
    // previous user is carried over.
    if (!impl->user || impl->user->objectId != id) {
      impl->user = std::make_shared<Record::Data>();
      impl->user->user = true;
    }
    TakeAnswer(*impl->user, body);
    if (done) done(std::nullopt);
  };
  impl_->Submit(std::move(job));
}

void Client::LogOut(Callback done) {
  Impl::Job job;
  job.method = "POST";
  job.path = "/v1/logout";
  job.body = "{}";
  Impl* impl = impl_.get();
  job.finish = [impl, done](const Answer& a) {
    // Forget the session whatever the answer: a token the backend no longer knows is useless anyway.
    {
      // The lock is needed because the worker reads the token. The user record is only let go
      // here; handles still held elsewhere keep it alive.
      std::lock_guard lock(impl->mutex);
      impl->sessionToken.clear();
    }
    impl->user.reset();
    if (done) done(a.status == 200 ? Result() : Result(ErrorOf(a)));
  };
  impl_->Submit(std::move(job));
}

Record Client::CurrentUser() const { return impl_->user ? Record(impl_->user) : Record(); }

Record Client::NewRecord(const std::string& className) {
  auto d = std::make_shared<Record::Data>();
  d->className = className;
  return Record(d);
}

Record Client::Reference(const std::string& className, const std::string& objectId) {
  auto key = std::make_pair(className, objectId);
  auto it = impl_->refs.find(key);
  if (it != impl_->refs.end())
    if (auto live = it->second.lock()) return Record(live);
  // The user has an empty class name, so asking for the user's own id gives the live user record
  // and not a second copy.
  if (impl_->user && className.empty() && impl_->user->objectId == objectId) return Record(impl_->user);
  auto d = std::make_shared<Record::Data>();
  d->className = className;
  d->objectId = objectId;
  impl_->refs[key] = d;
  // Live entries stay, so the map may remain above 256, and then each new reference sweeps again.
  if (impl_->refs.size() > 256)  // drop entries whose records are gone
    for (auto i = impl_->refs.begin(); i != impl_->refs.end();) i = i->second.expired() ? impl_->refs.erase(i) : ++i;
  return Record(d);
}

void Client::Fetch(const Record& record, Callback done) {
  Impl::Job job;
  auto d = record.d_;
  // Checked before the path is built. A record never saved has an empty id and ends here too.
  if (!d || !SafeName(d->objectId) || (!d->user && !SafeName(d->className))) {
    job.finish = [done](const Answer&) {
      if (done) done(Error{kErrorNoObjectId, "the record has no valid class name and object id"});
    };
    impl_->Submit(std::move(job));
    return;
  }
  job.method = "GET";
  job.path = RecordPath(*d);
  job.finish = [d, done](const Answer& a) {
    if (a.status != 200) {
      if (done) done(ErrorOf(a));
      return;
    }
    json body = json::parse(a.body, nullptr, false);
    if (!body.is_object()) {
      if (done) done(Error{kErrorBadAnswer, "the backend's answer was not understood"});
      return;
    }
    // A fetch brings the whole record, yet local changes are not lost: TakeAnswer puts sent and
    // unsent ones back on top.
    TakeAnswer(*d, body);
    if (done) done(std::nullopt);
  };
  impl_->Submit(std::move(job));
}

void Client::Save(const Record& record, Callback done) {
  auto d = record.d_;
  Impl::Job job;
  // Used only before `pending` is emptied, so a refused save keeps its changes. `code` is captured
  // as a bare pointer and must be one of the constants, which outlive the job.
  auto fail = [&](const char* code, std::string msg) {
    job.finish = [done, code, msg](const Answer&) {
      if (done) done(Error{code, msg});
    };
    impl_->Submit(std::move(job));
  };
  if (!d) return fail(kErrorNoObjectId, "no record");
  if (d->creating) {
    // Wait for the id the first save brings, then send what changed meanwhile.
    Record keep = record;
    // Without this, Drain could see nothing pending and return while the save still waits. The
    // count is taken back just before Save runs again, which then counts the job it submits or the
    // new wait.
    ++impl_->pending;  // counted as pending until it is really sent
    d->afterCreate.push_back([this, keep, done] {
      --impl_->pending;
      Save(keep, done);
    });
    return;
  }
  // A user record is never created here, only by SignUp, so without an id there is nothing to
  // update.
  if (d->user && d->objectId.empty()) return fail(kErrorNoSession, "log in first");
  bool create = !d->user && d->objectId.empty();
  if (!create && !SafeName(d->objectId)) return fail(kErrorNoObjectId, "the record has no valid object id");
  if (!SafeName(d->className) && !d->user) return fail(kErrorNoObjectId, "the record has no valid class name");
  json fields = json::object();
  for (auto& [key, op] : d->pending) {
    if (op.kind == Op::Inc) {
      fields[key] = {{"__op", "Increment"}, {"amount", op.value}};
    } else if (op.kind == Op::Del) {
      // A new record has nothing to delete on the backend, so the removal is left out of a create.
      if (!create) fields[key] = {{"__op", "Delete"}};
    } else if (op.target) {
      auto target = AsData(op.target);
      // Returns before anything is sent or moved, so the save can be repeated once the target has
      // its id.
      if (target->objectId.empty())
        return fail(kErrorNotSaved, "field \"" + key + "\" links to a record that is not saved yet");
      // The id goes into the pending operation itself, so it is kept if this save fails and the
      // change is restored.
      op.value["objectId"] = target->objectId;
      fields[key] = op.value;
    } else {
      fields[key] = op.value;
    }
  }
  // A new record's increments start from zero.
  if (create)
    for (auto& [key, v] : fields.items())
      if (v.is_object() && v.contains("__op")) v = v["amount"];
  // From here the batch is shared by `inflight` and `finish`, which uses the pointer to find it
  // again. Changes made from now on collect in a fresh `pending` for the next save.
  auto sent = std::make_shared<std::map<std::string, Op>>(std::move(d->pending));
  d->pending.clear();
  d->inflight.push_back(sent);
  job.method = create ? "POST" : "PUT";
  job.path = create ? "/v1/classes/" + d->className : RecordPath(*d);
  job.body = json{{"fields", fields}}.dump();
  d->creating = create;
  job.finish = [d, sent, done](const Answer& a) {
    bool ok = a.status == 200 || a.status == 201;
    json body = ok ? json::parse(a.body, nullptr, false) : json();
    if (ok && !body.is_object()) ok = false;
    if (ok) {
      // Must come before TakeAnswer, or the answered changes would be replayed on top of their own
      // result. With 5 on the backend and Inc 3 sent, the answer is 8; replaying the Inc would
      // show 11.
      Forget(*d, sent);
      // A create (201) returns the whole record and replaces the local fields; an update touches
      // only the fields in its answer.
      TakeAnswer(*d, body, a.status == 201);
    } else {
      Restore(*d, sent);
    }
    d->creating = false;
    // The list is moved out before it runs, because a waiting save may add to it again. If the
    // create failed, the first waiting save becomes the new create and sets `creating`, and the
    // ones after it queue up behind it.
    auto waiting = std::move(d->afterCreate);
    d->afterCreate.clear();
    if (done) done(ok ? Result() : Result(a.status == 200 || a.status == 201
                                              ? Error{kErrorBadAnswer, "the backend's answer was not understood"}
                                              : ErrorOf(a)));
    for (auto& next : waiting) next();
  };
  impl_->Submit(std::move(job));
}

// The lock covers only the swap. The callbacks run without it, as they may call Save or LogIn,
// whose Submit takes the same mutex. Jobs finished in the meantime wait for the next Poll.
int Client::Poll() {
  std::deque<Impl::Job> ready;
  {
    std::lock_guard lock(impl_->mutex);
    ready.swap(impl_->done);
  }
  for (auto& job : ready) {
    // Lowered before the callback, so a callback that reads Pending() does not count its own
    // operation.
    --impl_->pending;
    job.finish(job.answer);
  }
  return int(ready.size());
}

int Client::Pending() const { return impl_->pending; }

bool Client::Drain(std::chrono::milliseconds timeout) {
  auto end = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // Polling comes before the time check, so even a zero timeout delivers what is ready.
    // Operations started by callbacks are waited for as well; on a timeout the rest stay queued
    // for later polls.
    Poll();
    if (Pending() == 0) return true;
    if (std::chrono::steady_clock::now() >= end) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

bool ParseTime(const std::string& text, int64_t* ms) {
  // The length is checked first, so the fixed positions read below all lie inside the text.
  if (text.size() != 24) return false;
  // 'd' stands for a digit and the other characters must match exactly. With only digits in those
  // places, `num` needs no error handling.
  const char* shape = "dddd-dd-ddTdd:dd:dd.dddZ";
  for (size_t i = 0; i < 24; ++i)
    if (shape[i] == 'd' ? !(text[i] >= '0' && text[i] <= '9') : text[i] != shape[i]) return false;
  auto num = [&](size_t at, size_t n) {
    int v = 0;
    for (size_t i = 0; i < n; ++i) v = v * 10 + (text[at + i] - '0');
    return v;
  };
  std::tm tm{};
  // std::tm counts years from 1900 and months from 0, so 2026-01 becomes 126 and 0.
  tm.tm_year = num(0, 4) - 1900;
  tm.tm_mon = num(5, 2) - 1;
  tm.tm_mday = num(8, 2);
  tm.tm_hour = num(11, 2);
  tm.tm_min = num(14, 2);
  tm.tm_sec = num(17, 2);
  // Second 60 is allowed, as a leap second is written that way. On failure `*ms` is left
  // untouched.
  if (tm.tm_mon > 11 || tm.tm_mday < 1 || tm.tm_mday > 31 || tm.tm_hour > 23 || tm.tm_min > 59 || tm.tm_sec > 60)
    return false;
  *ms = int64_t(timegm(&tm)) * 1000 + num(20, 3);
  return true;
}

}  // namespace cloud
