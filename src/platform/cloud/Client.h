#pragma once
// The backend client the game's account, game-info and version classes are written on. Every call is
// asynchronous: the request runs on the client's own thread and its callback runs later, on the thread
// that calls Poll() (the game's main thread, once per frame). Errors carry the backend's code text
// ("E409001") and message; failures to reach the backend use the codes of docs/backend-api.md (E000001...).
// Light header: no JSON or HTTP types.
#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cloud/Config.h"

namespace cloud {

struct Error {
  std::string code;     // "E409001"
  std::string message;  // for the player's error panel
};
// No value: the operation succeeded.
using Result = std::optional<Error>;
using Callback = std::function<void(const Result&)>;
using TimePoint = std::chrono::system_clock::time_point;

// Codes of failures the client finds itself (the server's own codes are in docs/backend-api.md).
inline constexpr const char* kErrorUnreachable = "E000001";   // no connection, timeout, TLS failure
inline constexpr const char* kErrorBadAnswer = "E000002";     // the answer was not the expected JSON
inline constexpr const char* kErrorNotSaved = "E000003";      // a link to a record that has no id yet
inline constexpr const char* kErrorNoSession = "E000004";     // the operation needs a logged-in user
inline constexpr const char* kErrorNoObjectId = "E000005";    // fetching a record that has no id

struct Link {
  std::string className, objectId;
  bool operator==(const Link& o) const { return className == o.className && objectId == o.objectId; }
};

class Client;

// A record: the current user, or an object record of a class. Copies are handles to the same record,
// so a record fetched through one handle is seen through every other. Only the Poll thread may touch it.
class Record {
 public:
  Record() = default;
  explicit operator bool() const { return d_ != nullptr; }
  bool operator==(const Record& o) const { return d_ == o.d_; }
  bool IsUser() const;
  const std::string& ClassName() const;  // "" for the user
  const std::string& ObjectId() const;   // empty until created on the backend
  const std::string& UserName() const;   // the user's name; empty for object records

  bool Has(const std::string& key) const;
  // The field if it holds that kind of value, else nullopt.
  std::optional<std::string> GetText(const std::string& key) const;
  std::optional<int64_t> GetInt(const std::string& key) const;
  std::optional<std::vector<std::string>> GetTexts(const std::string& key) const;
  std::optional<Link> GetLink(const std::string& key) const;

  // Changes are local until the next Save, which sends only what changed.
  void SetText(const std::string& key, std::string value);
  void SetInt(const std::string& key, int64_t value);
  void SetTexts(const std::string& key, std::vector<std::string> value);
  void SetLink(const std::string& key, const Link& link);
  // A link to a record that may not be saved yet: its id is taken when this record is saved.
  void SetLink(const std::string& key, const Record& target);
  // Adds to an integer field as one atomic step on the backend (concurrent increments all count); the
  // local value shows it at once and takes the backend's sum after the save.
  void Increment(const std::string& key, int64_t amount);
  void Remove(const std::string& key);

  // Stamped by the backend's clock; nullopt until the record has been saved or fetched.
  std::optional<TimePoint> CreateDate() const;
  std::optional<TimePoint> UpdateDate() const;
  // Changes not yet saved.
  bool Dirty() const;

  struct Data;  // opaque: defined by the client

 private:
  explicit Record(std::shared_ptr<Data> d) : d_(std::move(d)) {}
  std::shared_ptr<Data> d_;
  friend class Client;
};

class Client {
 public:
  explicit Client(Config config);
  ~Client();  // cancels what is in flight; callbacks not yet delivered are dropped
  Client(const Client&) = delete;
  Client& operator=(const Client&) = delete;

  // Makes a user; on success it is the current user. A name already taken answers "E409001"; then the
  // client also tries to log in with the same name and password, so a sign-up repeated after a lost answer
  // still leaves the client holding that user (the callback still gets "E409001").
  void SignUp(const std::string& userName, const std::string& password, Callback done);
  void LogIn(const std::string& userName, const std::string& password, Callback done);
  // Revokes the session on the backend and forgets the current user.
  void LogOut(Callback done);
  // The logged-in user, or a null record.
  Record CurrentUser() const;

  // A new object record of the class, created on the backend by its first Save.
  Record NewRecord(const std::string& className);
  // A handle to an existing record (fields arrive with Fetch). The same id gives the same handle while
  // any copy of it lives.
  Record Reference(const std::string& className, const std::string& objectId);
  Record Reference(const Link& link) { return Reference(link.className, link.objectId); }

  void Fetch(const Record& record, Callback done);
  // Creates or updates the record (the user record saves the user). A failed save keeps its changes for
  // the next one. done may be empty: nobody waits for the result.
  void Save(const Record& record, Callback done = {});

  // Runs the callbacks of finished operations, in the order the operations were started; their number.
  int Poll();
  // Operations started whose callbacks have not run yet.
  int Pending() const;
  // Waits (blocking) until nothing is pending or the time is up, polling on the way: tools and tests.
  bool Drain(std::chrono::milliseconds timeout);

  const Config& config() const { return config_; }

  // The client the game's backend classes use; set by the program that owns it.
  static Client* Instance();
  static void SetInstance(Client* client);

 private:
  struct Impl;
  Config config_;
  std::unique_ptr<Impl> impl_;
};

// "2026-01-02T03:04:05.678Z" to milliseconds since 1970; false for anything else.
bool ParseTime(const std::string& text, int64_t* ms);

}  // namespace cloud
