#pragma once
// The backend's tables: users, sessions, object records and application keys, over either database.
// Field sets are JSON objects in the wire form (text, integer, list of texts, link); see docs/backend-api.md.
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Db.h"

namespace backend {

struct UserRow {
  std::string id, userName, passwordHash;
  nlohmann::json fields = nlohmann::json::object();
  int64_t createMs = 0, updateMs = 0;
};

struct ObjectRow {
  std::string className, id;
  std::string ownerId;  // empty: an operator record (public to read, written only by the admin command)
  nlohmann::json fields = nlohmann::json::object();
  int64_t createMs = 0, updateMs = 0;
};

class Store {
 public:
  explicit Store(std::unique_ptr<Database> db);
  // Creates or upgrades the schema; safe when several instances start at once.
  void Migrate();

  // False when the user name is taken.
  bool CreateUser(const UserRow& user);
  std::optional<UserRow> FindUser(const std::string& id);
  std::optional<UserRow> FindUserByName(const std::string& userName);
  // Reads the user, lets mutate change it and writes it back with updateMs = nowMs, all in one write
  // transaction (so concurrent updates never lose each other). An exception from mutate leaves it unchanged.
  std::optional<UserRow> UpdateUser(const std::string& id, const std::function<void(UserRow&)>& mutate, int64_t nowMs);
  std::vector<UserRow> ListUsers(int64_t limit, int64_t offset);
  int64_t CountUsers();

  // Adds a session and drops the user's sessions made before expiredBeforeMs, in one transaction.
  // A new session; the user's expired ones go, and beyond maxSessions the oldest.
  void AddSession(const std::string& tokenHash, const std::string& userId, int64_t nowMs, int64_t expiredBeforeMs,
                  int64_t maxSessions = kMaxSessionsPerUser);
  static constexpr int64_t kMaxSessionsPerUser = 100;
  // The session's user, if the session exists and was made at or after notBeforeMs.
  std::optional<std::string> SessionUser(const std::string& tokenHash, int64_t notBeforeMs);
  void RemoveSession(const std::string& tokenHash);
  int64_t RemoveSessionsOf(const std::string& userId);

  // False when the class already has a record with that id.
  bool CreateObject(const ObjectRow& row);
  std::optional<ObjectRow> FindObject(const std::string& className, const std::string& id);
  // A session looked up with the record, and checked again in the write that stores it.
  struct SessionCheck {
    std::string tokenHash;
    int64_t notBeforeMs = 0;
    std::string userId;  // the session's user; left empty when there is no such session
  };
  // As UpdateUser, for an object record. With a session check, the session's user is found first (as
  // SessionUser does) and, with none, nothing is written and the result is nullopt. mutate runs outside the
  // single writer on the row as read, and again inside the write on the row as it is then if it changed
  // meanwhile (or if mutate threw): only the last run counts, so it must change nothing but the row.
  std::optional<ObjectRow> UpdateObject(const std::string& className, const std::string& id,
                                        const std::function<void(ObjectRow&)>& mutate, int64_t nowMs,
                                        SessionCheck* session = nullptr);

  // Deletes the user with its sessions and every record it owns, in one transaction. nullopt: no such user.
  struct Deleted {
    int64_t sessions = 0, records = 0;
  };
  std::optional<Deleted> DeleteUser(const std::string& id);

  void AddAppKey(const std::string& keyHash, const std::string& label, int64_t nowMs);
  bool HasAppKey(const std::string& keyHash);
  struct AppKeyRow {
    std::string keyHash, label;
    int64_t createMs = 0;
  };
  std::vector<AppKeyRow> ListAppKeys();  // oldest first
  // False when no key has that digest.
  bool RemoveAppKey(const std::string& keyHash);

  Database& database() { return *db_; }
  // Writes that would make a record's fields longer than this (as stored JSON text) are refused with
  // E400002 and change nothing. 0: no limit (the operator's own records).
  void SetMaxRecordBytes(size_t bytes) { maxRecordBytes_ = bytes; }

 private:
  // The stored text of a field set, or ApiError when it is over the limit.
  std::string FieldsText(const nlohmann::json& fields) const;
  std::unique_ptr<Database> db_;
  size_t maxRecordBytes_ = 0;
};

}  // namespace backend
