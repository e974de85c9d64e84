/*
 * Stores and loads records as rows of text, with changes run inside Database::Write and plain
 * lookups on a leased reader connection. Migrate has to run first on a new database, since it
 * makes the tables the other methods query. Field sets pass through FieldsText on the way in,
 * where the size limit applies, and through Fields on the way out. UpdateObject departs from the
 * simple pattern: it prepares its change on a reader, then stores it only if the row is still the
 * same.
 */
#include "Store.h"

#include "Fields.h"

namespace backend {
namespace {

// Each entry upgrades the schema by one version; never edit a released entry, add a new one.
const char* const kMigrations[][6] = {
    {
        "CREATE TABLE users (id TEXT PRIMARY KEY, user_name TEXT NOT NULL UNIQUE, password_hash TEXT NOT NULL,"
        " fields TEXT NOT NULL, create_ms BIGINT NOT NULL, update_ms BIGINT NOT NULL)",
        "CREATE TABLE sessions (token_hash TEXT PRIMARY KEY,"
        " user_id TEXT NOT NULL REFERENCES users(id) ON DELETE CASCADE, create_ms BIGINT NOT NULL)",
        "CREATE INDEX sessions_user ON sessions (user_id)",
        "CREATE TABLE objects (class_name TEXT NOT NULL, id TEXT NOT NULL, owner_id TEXT,"
        " fields TEXT NOT NULL, create_ms BIGINT NOT NULL, update_ms BIGINT NOT NULL, PRIMARY KEY (class_name, id))",
        "CREATE TABLE app_keys (key_hash TEXT PRIMARY KEY, label TEXT NOT NULL, create_ms BIGINT NOT NULL)",
        nullptr,
    },
};

int64_t Int(const std::optional<std::string>& v) { return v ? std::stoll(*v) : 0; }

// With exceptions off, parse returns a discarded value for broken text, so NULL, bad JSON and JSON
// such as [1] all read as an empty field set.
nlohmann::json Fields(const std::optional<std::string>& text) {
  if (!text) return nlohmann::json::object();
  auto j = nlohmann::json::parse(*text, nullptr, false);
  return j.is_object() ? j : nlohmann::json::object();
}

// ToUser and ToObject read columns by position, so these lists and the indexes there must change
// together. The join in UpdateObject repeats the object columns in the same order.
const char* kUserColumns = "id, user_name, password_hash, fields, create_ms, update_ms";
const char* kObjectColumns = "class_name, id, owner_id, fields, create_ms, update_ms";

UserRow ToUser(const Row& r) {
  UserRow u;
  u.id = r[0].value_or("");
  u.userName = r[1].value_or("");
  u.passwordHash = r[2].value_or("");
  u.fields = Fields(r[3]);
  u.createMs = Int(r[4]);
  u.updateMs = Int(r[5]);
  return u;
}

ObjectRow ToObject(const Row& r) {
  ObjectRow o;
  o.className = r[0].value_or("");
  o.id = r[1].value_or("");
  o.ownerId = r[2].value_or("");
  o.fields = Fields(r[3]);
  o.createMs = Int(r[4]);
  o.updateMs = Int(r[5]);
  return o;
}

// An operator record's owner is stored as NULL and read back as an empty string. NULL equals
// nothing in SQL, so DeleteUser's owner_id = $1 never matches such a record.
Param Owner(const std::string& id) { return id.empty() ? Param(nullptr) : Param(id); }

}  // namespace

Store::Store(std::unique_ptr<Database> db) : db_(std::move(db)) {}

std::string Store::FieldsText(const nlohmann::json& fields) const {
  std::string text = fields.dump();
  // Counts the bytes of the compact JSON, braces and quotes included: {"a":1} takes 7, so a limit
  // of 7 accepts it and 6 refuses it.
  if (maxRecordBytes_ > 0 && text.size() > maxRecordBytes_)
    throw ApiError(400, "E400002", "a record holds at most " + std::to_string(maxRecordBytes_) +
                                       " bytes of fields; this write would make it " + std::to_string(text.size()));
  return text;
}

// Commit is reached only when fn returns normally, so an exception leaves the work uncommitted,
// while an early return still commits. tx is declared after c and so ends first, while the
// connection is still leased.
void Database::Write(const std::function<void(Conn&)>& fn, bool) {
  auto c = Acquire(true);
  Transaction tx(*c, true);
  fn(*c);
  tx.Commit();
}

void Store::Migrate() {
  auto c = db_->Acquire(true);
  Transaction tx(*c, true);
  // Must come before the version is read: two instances starting together could otherwise both
  // read 0 and both try to create the tables. An empty lock text skips this step.
  if (*c->MigrationLock()) c->Exec(c->MigrationLock(), {}, nullptr);
  c->Exec("CREATE TABLE IF NOT EXISTS schema_version (version BIGINT NOT NULL)");
  Rows rows;
  c->Exec("SELECT MAX(version) FROM schema_version", {}, &rows);
  // MAX over an empty table gives one row holding NULL, which Int turns into 0. With want at 1, a
  // new database then runs entry 0 and records version 1; the next start reads 1 and skips the
  // loop.
  int64_t have = rows.empty() ? 0 : Int(rows[0][0]);
  int64_t want = int64_t(sizeof kMigrations / sizeof kMigrations[0]);
  if (have > want) throw DbError("the database's schema (version " + std::to_string(have) +
                                 ") is newer than this program's; run the newer kestrova-backend");
  for (int64_t v = have; v < want; ++v) {
    // The nullptr stops this loop, so each entry needs one; with 6 slots in the array, an entry
    // holds at most 5 statements.
    for (const char* const* sql = kMigrations[v]; *sql; ++sql) c->Exec(*sql);
    c->Exec("INSERT INTO schema_version (version) VALUES ($1)", {v + 1});
  }
  tx.Commit();
}

bool Store::CreateUser(const UserRow& u) {
  try {
    db_->Write([&](Conn& c) {
      c.Exec("INSERT INTO users (id, user_name, password_hash, fields, create_ms, update_ms)"
            " VALUES ($1, $2, $3, $4, $5, $6)",
             {u.id, u.userName, u.passwordHash, FieldsText(u.fields), u.createMs, u.updateMs});
    });
  } catch (const DbError& e) {
    // The id is a primary key and user_name is UNIQUE, so a clash on either one gives false.
    if (e.uniqueViolation()) return false;
    throw;
  }
  return true;
}

std::optional<UserRow> Store::FindUser(const std::string& id) {
  auto c = db_->Acquire(false);
  Rows rows;
  c->Exec(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = $1", {id}, &rows);
  if (rows.empty()) return std::nullopt;
  return ToUser(rows[0]);
}

std::optional<UserRow> Store::FindUserByName(const std::string& userName) {
  auto c = db_->Acquire(false);
  Rows rows;
  c->Exec(std::string("SELECT ") + kUserColumns + " FROM users WHERE user_name = $1", {userName}, &rows);
  if (rows.empty()) return std::nullopt;
  return ToUser(rows[0]);
}

std::optional<UserRow> Store::UpdateUser(const std::string& id, const std::function<void(UserRow&)>& mutate,
                                         int64_t nowMs) {
  std::optional<UserRow> out;
  db_->Write([&](Conn& c) {
    Rows rows;
    // Where LockRows adds a lock, a second update of this user waits here and then reads the
    // result of the first.
    c.Exec(std::string("SELECT ") + kUserColumns + " FROM users WHERE id = $1" + c.LockRows(), {id}, &rows);
    if (rows.empty()) return;
    UserRow u = ToUser(rows[0]);
    mutate(u);
    // Keeps the time from running backwards: with 2000 stored and nowMs 1500 it stays 2000. Only
    // fields and update_ms are written below, so a name changed by mutate would show in the
    // returned row but not in the table.
    u.updateMs = std::max(nowMs, u.updateMs);
    c.Exec("UPDATE users SET fields = $1, update_ms = $2 WHERE id = $3", {FieldsText(u.fields), u.updateMs, id});
    out = std::move(u);
  });
  return out;
}

std::vector<UserRow> Store::ListUsers(int64_t limit, int64_t offset) {
  auto c = db_->Acquire(false);
  Rows rows;
  // The id settles the order of users made in the same millisecond, so that pages neither repeat
  // nor miss one of them.
  c->Exec(std::string("SELECT ") + kUserColumns + " FROM users ORDER BY create_ms, id LIMIT $1 OFFSET $2",
          {limit, offset}, &rows);
  std::vector<UserRow> out;
  for (auto& r : rows) out.push_back(ToUser(r));
  return out;
}

int64_t Store::CountUsers() {
  auto c = db_->Acquire(false);
  Rows rows;
  c->Exec("SELECT COUNT(*) FROM users", {}, &rows);
  return rows.empty() ? 0 : Int(rows[0][0]);
}

void Store::AddSession(const std::string& tokenHash, const std::string& userId, int64_t nowMs,
                       int64_t expiredBeforeMs, int64_t maxSessions) {
  // With a maximum of 100 and 100 live sessions present, the insert makes 101 and the last
  // statement drops the oldest. A maximum of 0 would leave the NOT IN list empty and delete all
  // the user's sessions, hence at least 1.
  db_->Write([&](Conn& c) {
    c.Exec("DELETE FROM sessions WHERE user_id = $1 AND create_ms < $2", {userId, expiredBeforeMs});
    c.Exec("INSERT INTO sessions (token_hash, user_id, create_ms) VALUES ($1, $2, $3)", {tokenHash, userId, nowMs});
    // The newest ones stay: every login (the game logs in at every start) would otherwise leave one more
    // row for the account, and each login's clean-up above reads them all.
    c.Exec("DELETE FROM sessions WHERE user_id = $1 AND token_hash NOT IN (SELECT token_hash FROM sessions"
           " WHERE user_id = $1 ORDER BY create_ms DESC, token_hash DESC LIMIT $2)",
           {userId, std::max<int64_t>(1, maxSessions)});
  });
}

namespace {
// Takes a connection instead of leasing one, so UpdateObject can call it inside its write
// transaction. A session made exactly at notBeforeMs still counts.
std::optional<std::string> SessionUserIn(Conn& c, const std::string& tokenHash, int64_t notBeforeMs) {
  Rows rows;
  c.Exec("SELECT user_id FROM sessions WHERE token_hash = $1 AND create_ms >= $2", {tokenHash, notBeforeMs}, &rows);
  if (rows.empty() || !rows[0][0]) return std::nullopt;
  return rows[0][0];
}
}  // namespace

std::optional<std::string> Store::SessionUser(const std::string& tokenHash, int64_t notBeforeMs) {
  auto c = db_->Acquire(false);
  return SessionUserIn(*c, tokenHash, notBeforeMs);
}

void Store::RemoveSession(const std::string& tokenHash) {
  db_->Write([&](Conn& c) { c.Exec("DELETE FROM sessions WHERE token_hash = $1", {tokenHash}); });
}

int64_t Store::RemoveSessionsOf(const std::string& userId) {
  Rows rows;
  db_->Write([&](Conn& c) {
    c.Exec("SELECT COUNT(*) FROM sessions WHERE user_id = $1", {userId}, &rows);
    c.Exec("DELETE FROM sessions WHERE user_id = $1", {userId});
  });
  return rows.empty() ? 0 : Int(rows[0][0]);
}

std::optional<Store::Deleted> Store::DeleteUser(const std::string& id) {
  std::optional<Deleted> out;
  db_->Write([&](Conn& c) {
    Rows user, sessions, records;
    c.Exec(std::string("SELECT id FROM users WHERE id = $1") + c.LockRows(), {id}, &user);
    if (user.empty()) return;
    c.Exec("SELECT COUNT(*) FROM sessions WHERE user_id = $1", {id}, &sessions);
    c.Exec("SELECT COUNT(*) FROM objects WHERE owner_id = $1", {id}, &records);
    c.Exec("DELETE FROM sessions WHERE user_id = $1", {id});
    // owner_id has no foreign key, so deleting the user would not take these records along, unlike
    // the sessions, whose key cascades. The counts above have to be taken before the deletes.
    c.Exec("DELETE FROM objects WHERE owner_id = $1", {id});
    c.Exec("DELETE FROM users WHERE id = $1", {id});
    out = Deleted{sessions.empty() ? 0 : Int(sessions[0][0]), records.empty() ? 0 : Int(records[0][0])};
  });
  return out;
}

bool Store::CreateObject(const ObjectRow& o) {
  try {
    db_->Write([&](Conn& c) {
      c.Exec("INSERT INTO objects (class_name, id, owner_id, fields, create_ms, update_ms)"
             " VALUES ($1, $2, $3, $4, $5, $6)",
             {o.className, o.id, Owner(o.ownerId), FieldsText(o.fields), o.createMs, o.updateMs});
    });
  } catch (const DbError& e) {
    if (e.uniqueViolation()) return false;
    throw;
  }
  return true;
}

std::optional<ObjectRow> Store::FindObject(const std::string& className, const std::string& id) {
  auto c = db_->Acquire(false);
  Rows rows;
  c->Exec(std::string("SELECT ") + kObjectColumns + " FROM objects WHERE class_name = $1 AND id = $2",
          {className, id}, &rows);
  if (rows.empty()) return std::nullopt;
  return ToObject(rows[0]);
}

std::optional<ObjectRow> Store::UpdateObject(const std::string& className, const std::string& id,
                                             const std::function<void(ObjectRow&)>& mutate, int64_t nowMs,
                                             SessionCheck* session) {
  // The record is read, changed and encoded outside the single writer, on a reader connection: the write
  // then only stores the new text if the row is still what was read (and the session is still there).
  // Else, or when mutate refused the row as read, the write does it all again on the row as it is then.
  // Text and time together are the row's version: a row back to the same text and time is the same row.
  std::optional<ObjectRow> ready;
  std::string readText, newText;
  int64_t readMs = 0;
  {
    // Session and record in one statement: each statement on a reader is a read transaction of its own.
    Rows rows;
    // The lease ends with this block, so no connection is held while mutate runs or while Write
    // takes its own. Holding on to it would block forever in a PostgreSQL pool of one connection.
    auto c = db_->Acquire(false);
    if (session) {
      // The one-row subquery with left joins gives exactly one row whatever is found: a NULL
      // user_id means no session, a NULL class_name no record. The caller can tell the two apart
      // by whether session->userId is empty.
      c->Exec("SELECT s.user_id, o.class_name, o.id, o.owner_id, o.fields, o.create_ms, o.update_ms"
              " FROM (SELECT 1 AS one) AS one"
              " LEFT JOIN sessions s ON s.token_hash = $1 AND s.create_ms >= $2"
              " LEFT JOIN objects o ON o.class_name = $3 AND o.id = $4",
              {session->tokenHash, session->notBeforeMs, className, id}, &rows);
      session->userId = rows.at(0)[0].value_or("");
      if (session->userId.empty()) return std::nullopt;
      rows[0].erase(rows[0].begin());
      if (!rows[0][0]) rows.clear();
    } else {
      c->Exec(std::string("SELECT ") + kObjectColumns + " FROM objects WHERE class_name = $1 AND id = $2",
              {className, id}, &rows);
    }
    if (rows.empty()) return std::nullopt;  // records are never made again under an id once gone
    readText = rows[0][3].value_or("");
    readMs = Int(rows[0][5]);
    ready = ToObject(rows[0]);
  }
  // An error here may come from a row that is already out of date, so it is not reported yet. With
  // ready empty, the write tries again on the current row, and an error there reaches the caller.
  try {
    mutate(*ready);
    ready->updateMs = std::max(nowMs, ready->updateMs);
    newText = FieldsText(ready->fields);
  } catch (...) {
    ready.reset();
  }

  std::optional<ObjectRow> out;
  db_->Write(
      [&](Conn& c) {
        if (ready) {
          // If the row was read at time 1000 and another write has since stored 2000, nothing
          // matches, stored is 0 and the steps below take over. The same happens when the session
          // or the record has gone.
          int64_t stored =
              session ? c.Exec("UPDATE objects SET fields = $1, update_ms = $2 WHERE class_name = $3 AND id = $4"
                               " AND update_ms = $5 AND fields = $6"
                               " AND EXISTS (SELECT 1 FROM sessions WHERE token_hash = $7 AND create_ms >= $8)",
                               {newText, ready->updateMs, className, id, readMs, readText, session->tokenHash,
                                session->notBeforeMs})
                      : c.Exec("UPDATE objects SET fields = $1, update_ms = $2 WHERE class_name = $3 AND id = $4"
                               " AND update_ms = $5 AND fields = $6",
                               {newText, ready->updateMs, className, id, readMs, readText});
          if (stored == 1) {
            out = std::move(ready);
            return;
          }
        }
        if (session) {
          // A count of 0 doesn't say what was missing, so the session is looked up again; an empty
          // userId tells the caller that it has gone.
          session->userId = SessionUserIn(c, session->tokenHash, session->notBeforeMs).value_or("");
          if (session->userId.empty()) return;
        }
        Rows rows;
        c.Exec(std::string("SELECT ") + kObjectColumns + " FROM objects WHERE class_name = $1 AND id = $2" +
                   c.LockRows(),
               {className, id}, &rows);
        if (rows.empty()) return;
        ObjectRow o = ToObject(rows[0]);
        // Starts from the fresh row, not from the first result, so that another writer's change is
        // kept.
        mutate(o);
        o.updateMs = std::max(nowMs, o.updateMs);
        c.Exec("UPDATE objects SET fields = $1, update_ms = $2 WHERE class_name = $3 AND id = $4",
               {FieldsText(o.fields), o.updateMs, className, id});
        out = std::move(o);
      },
      /*oneChange=*/true);
  return out;
}

void Store::AddAppKey(const std::string& keyHash, const std::string& label, int64_t nowMs) {
  db_->Write([&](Conn& c) {
    // Adding a known key again is no error and changes nothing: the first label and time stay.
    c.Exec("INSERT INTO app_keys (key_hash, label, create_ms) VALUES ($1, $2, $3)"
           " ON CONFLICT (key_hash) DO NOTHING",
           {keyHash, label, nowMs});
  });
}

std::vector<Store::AppKeyRow> Store::ListAppKeys() {
  auto c = db_->Acquire(false);
  Rows rows;
  c->Exec("SELECT key_hash, label, create_ms FROM app_keys ORDER BY create_ms, key_hash", {}, &rows);
  std::vector<AppKeyRow> out;
  for (auto& r : rows) out.push_back({r[0].value_or(""), r[1].value_or(""), Int(r[2])});
  return out;
}

bool Store::RemoveAppKey(const std::string& keyHash) {
  Rows rows;
  db_->Write([&](Conn& c) {
    // This tells whether the key was there, as the DELETE succeeds either way.
    c.Exec("SELECT 1 FROM app_keys WHERE key_hash = $1", {keyHash}, &rows);
    c.Exec("DELETE FROM app_keys WHERE key_hash = $1", {keyHash});
  });
  return !rows.empty();
}

bool Store::HasAppKey(const std::string& keyHash) {
  auto c = db_->Acquire(false);
  Rows rows;
  c->Exec("SELECT 1 FROM app_keys WHERE key_hash = $1", {keyHash}, &rows);
  return !rows.empty();
}

}  // namespace backend
