#pragma once
// A small SQL layer with one driver for SQLite and one for PostgreSQL, so the store's queries are written
// once. Statements use $1, $2, ... placeholders (both engines accept them), numbered in the order they
// first appear (SQLite numbers them so, whatever digits they carry); every value is bound, never pasted
// into the text.
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace backend {

using Param = std::variant<std::nullptr_t, int64_t, std::string>;
using Row = std::vector<std::optional<std::string>>;  // columns as text; nullopt for SQL NULL
using Rows = std::vector<Row>;

class DbError : public std::runtime_error {
 public:
  DbError(const std::string& what, bool uniqueViolation = false)
      : std::runtime_error(what), uniqueViolation_(uniqueViolation) {}
  bool uniqueViolation() const { return uniqueViolation_; }

 private:
  bool uniqueViolation_;
};

class Conn {
 public:
  virtual ~Conn() = default;
  // Runs one statement; rows (if any) go to *out. The rows it inserted, updated or deleted. Throws DbError.
  virtual int64_t Exec(std::string_view sql, const std::vector<Param>& params = {}, Rows* out = nullptr) = 0;
  // Starts a transaction that will write (SQLite takes the write lock at once, so it cannot deadlock later).
  virtual void BeginWrite() = 0;
  // " FOR UPDATE" where the engine locks selected rows, else empty (SQLite's write lock covers it).
  virtual const char* LockRows() const = 0;
  // A statement that makes concurrent schema migrations (several instances starting together) wait for
  // each other inside a write transaction; empty where the write transaction already excludes them.
  virtual const char* MigrationLock() const = 0;
};

// A set of connections to one database. Acquire hands out a connection for the life of the lease; a
// write lease on SQLite is the single writer connection, so writers queue in-process instead of spinning
// on SQLite's busy handler.
class Database {
 public:
  virtual ~Database() = default;
  class Lease {
   public:
    Lease(Database* db, Conn* conn, bool write) : db_(db), conn_(conn), write_(write) {}
    Lease(Lease&& o) noexcept : db_(o.db_), conn_(o.conn_), write_(o.write_) { o.db_ = nullptr; }
    Lease(const Lease&) = delete;
    ~Lease() {
      if (db_) db_->Release(conn_, write_);
    }
    Conn* operator->() const { return conn_; }
    Conn& operator*() const { return *conn_; }

   private:
    Database* db_;
    Conn* conn_;
    bool write_;
  };
  virtual Lease Acquire(bool write) = 0;
  // Runs fn inside a write transaction and returns once it is committed. If fn throws, its changes are
  // undone and the exception comes out here. SQLite commits the writes that queue up meanwhile together
  // (each in its own savepoint), so concurrent saves share one commit instead of waiting for one each.
  // oneChange: fn changes the database with one statement at most, and throws only before it or from it,
  // so it needs no savepoint of its own.
  virtual void Write(const std::function<void(Conn&)>& fn, bool oneChange = false);
  virtual std::string Describe() const = 0;

 protected:
  virtual void Release(Conn* conn, bool write) = 0;
};

// "sqlite:PATH" / a plain path, or "postgresql://..." / "postgres://..." (a libpq connection URI, served by
// the PostgreSQL driver when the program has installed it; else a DbError).
// synchronous: SQLite's PRAGMA synchronous value (OFF, NORMAL, FULL); ignored for PostgreSQL.
std::unique_ptr<Database> OpenDatabase(const std::string& target, const std::string& synchronous, int connections);
std::unique_ptr<Database> OpenSqlite(const std::string& path, const std::string& synchronous, int readers);
// Writes a consistent copy of the SQLite database at source, as of one moment, to file while servers go on
// using it; file is replaced only once the copy is complete and on disk, and only its owner may read it.
// (PostgreSQL has its own tool, pg_dump.) Throws DbError.
void BackupSqlite(const std::string& source, const std::string& file);
// The SQLite path of a target ("sqlite:PATH" or a plain path); nullopt for a PostgreSQL URI.
std::optional<std::string> SqlitePath(const std::string& target);

// The PostgreSQL driver is its own library (kestrova_backend_postgres, backend/postgres/Postgres.h) so that
// only the server program links libpq; the game's embedded backend serves SQLite alone.
using DatabaseOpener = std::function<std::unique_ptr<Database>(const std::string& uri, int connections)>;
void SetPostgresDriver(DatabaseOpener opener);

// Commits on Commit(), rolls back if the scope is left without it (an exception, an early return).
class Transaction {
 public:
  Transaction(Conn& conn, bool write) : conn_(conn) {
    if (write)
      conn_.BeginWrite();
    else
      conn_.Exec("BEGIN");
  }
  ~Transaction() {
    if (!done_) try {
        conn_.Exec("ROLLBACK");
      } catch (...) {
      }
  }
  void Commit() {
    conn_.Exec("COMMIT");
    done_ = true;
  }

 private:
  Conn& conn_;
  bool done_ = false;
};

}  // namespace backend
