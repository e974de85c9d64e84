// The SQLite driver: one writer connection and a few reader connections over a WAL database.
#include <sqlite3.h>

#include <condition_variable>
#include <deque>
#include <exception>
#include <map>
#include <mutex>

#include "Db.h"

namespace backend {
namespace {

// Opened with NOMUTEX, so SQLite does no locking for it and one thread at a time may use it;
// SqliteDatabase ensures that with its leases and writeMutex_.
class SqliteConn : public Conn {
 public:
  SqliteConn(const std::string& path, const std::string& synchronous, bool wal) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError("cannot open " + path + ": " + why);
    }
    sqlite3_busy_timeout(db_, 5000);  // another process (the admin command) may hold the write lock briefly
    if (wal) Exec("PRAGMA journal_mode=WAL", {}, nullptr);
    const std::string allowed[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
    bool ok = false;
    for (auto& a : allowed) ok = ok || a == synchronous;
    if (!ok) throw DbError("synchronous must be OFF, NORMAL, FULL or EXTRA");
    Exec("PRAGMA synchronous=" + synchronous, {}, nullptr);
    // A per-connection setting in SQLite; the ON DELETE CASCADE from users to sessions depends on
    // it.
    Exec("PRAGMA foreign_keys=ON", {}, nullptr);
  }
  ~SqliteConn() override {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }

  void Exec(std::string_view sql, const std::vector<Param>& params, Rows* out) override {
    sqlite3_stmt* st = Prepare(sql);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    // SQLite numbers $1, $2, ... by first appearance, not by their digits, so SQL must introduce
    // them in ascending order. A repeated $1 counts once.
    int n = sqlite3_bind_parameter_count(st);
    if (size_t(n) != params.size()) throw DbError("wrong number of parameters for: " + std::string(sql));
    for (int i = 0; i < n; ++i) {
      const Param& p = params[size_t(i)];
      int rc;
      if (std::holds_alternative<int64_t>(p))
        rc = sqlite3_bind_int64(st, i + 1, std::get<int64_t>(p));
      else if (std::holds_alternative<std::string>(p)) {
        const auto& s = std::get<std::string>(p);
        // The cached statement keeps its bindings after this call returns, so SQLite is told to
        // make its own copy.
        rc = sqlite3_bind_text(st, i + 1, s.data(), int(s.size()), SQLITE_TRANSIENT);
      } else
        rc = sqlite3_bind_null(st, i + 1);
      if (rc != SQLITE_OK) Fail(st);
    }
    for (;;) {
      int rc = sqlite3_step(st);
      if (rc == SQLITE_DONE) break;
      if (rc != SQLITE_ROW) Fail(st);
      if (!out) continue;
      Row row;
      int cols = sqlite3_column_count(st);
      for (int c = 0; c < cols; ++c) {
        if (sqlite3_column_type(st, c) == SQLITE_NULL) {
          row.emplace_back(std::nullopt);
        } else {
          // Integers become decimal text here, the form Int in Store.cpp parses. Fetch the text
          // before its byte count, which then measures the converted text.
          const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
          row.emplace_back(std::string(text, size_t(sqlite3_column_bytes(st, c))));
        }
      }
      out->push_back(std::move(row));
    }
    sqlite3_reset(st);
  }

  // Takes the write lock at once. With a plain BEGIN, a transaction that has already read can fail
  // at its first write because another process wrote in between.
  void BeginWrite() override { Exec("BEGIN IMMEDIATE", {}, nullptr); }
  const char* LockRows() const override { return ""; }
  const char* MigrationLock() const override { return ""; }

 private:
  sqlite3_stmt* Prepare(std::string_view sql) {
    auto it = cache_.find(sql);
    if (it != cache_.end()) return it->second;
    sqlite3_stmt* st = nullptr;
    if (sqlite3_prepare_v3(db_, sql.data(), int(sql.size()), SQLITE_PREPARE_PERSISTENT, &st, nullptr) != SQLITE_OK)
      throw DbError(std::string(sqlite3_errmsg(db_)) + " in: " + std::string(sql));
    cache_.emplace(std::string(sql), st);
    return st;
  }
  // Code and message are copied before the reset, which may replace them. The two constraint codes
  // set the flag that lets Store report a duplicate as false.
  [[noreturn]] void Fail(sqlite3_stmt* st) {
    int ext = sqlite3_extended_errcode(db_);
    std::string why = sqlite3_errmsg(db_);
    sqlite3_reset(st);
    throw DbError(why, ext == SQLITE_CONSTRAINT_UNIQUE || ext == SQLITE_CONSTRAINT_PRIMARYKEY);
  }

  sqlite3* db_ = nullptr;
  std::map<std::string, sqlite3_stmt*, std::less<>> cache_;
};

class SqliteDatabase : public Database {
 public:
  SqliteDatabase(const std::string& path, const std::string& synchronous, int readers) : path_(path) {
    bool memory = path == ":memory:" || path.empty();
    // Each connection to :memory: has a database of its own, so no readers are opened then and
    // reads use the writer. WAL mode is stored in the file, so setting it once is enough.
    writer_ = std::make_unique<SqliteConn>(memory ? ":memory:" : path, synchronous, !memory);
    if (!memory)
      for (int i = 0; i < readers; ++i) {
        readers_.push_back(std::make_unique<SqliteConn>(path, synchronous, false));
        free_.push_back(readers_.back().get());
      }
  }

  Lease Acquire(bool write) override {
    if (write || readers_.empty()) {
      writeMutex_.lock();
      // True even for a read, so that Release unlocks writeMutex_. The mutex is not recursive: the
      // thread holding this lease must release it itself and must not call Write meanwhile.
      return Lease(this, writer_.get(), true);
    }
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !free_.empty(); });
    Conn* c = free_.back();
    free_.pop_back();
    return Lease(this, c, false);
  }
  std::string Describe() const override { return "SQLite " + path_; }

  // Group commit: callers queue their writes and one of them runs the batch while the rest sleep.
  // So fn may run on another caller's thread, and must not call Write or Acquire(true) itself. A
  // thread queued 80th of 100 first commits 64 writes, then loops and commits the other 36, its
  // own among them.
  void Write(const std::function<void(Conn&)>& fn) override {
    Queued me{&fn, nullptr, false};
    std::unique_lock lock(queueMutex_);
    queue_.push_back(&me);
    while (!me.done) {
      if (combining_) {
        queueCv_.wait(lock);
        continue;
      }
      // Nobody is writing: this thread commits everything queued so far, its own write included.
      combining_ = true;
      std::vector<Queued*> batch;
      while (!queue_.empty() && batch.size() < kMaxBatch) {
        batch.push_back(queue_.front());
        queue_.pop_front();
      }
      // Unlocked while the batch runs so that new writes can queue. The batch's pointers into
      // other threads' stacks stay valid because those threads wait until done is set under the
      // lock.
      lock.unlock();
      RunBatch(batch);
      lock.lock();
      combining_ = false;
      for (Queued* q : batch) q->done = true;
      queueCv_.notify_all();
    }
    if (me.error) std::rethrow_exception(me.error);
  }

 protected:
  void Release(Conn* conn, bool write) override {
    if (write) {
      writeMutex_.unlock();
      return;
    }
    {
      std::lock_guard lock(mutex_);
      free_.push_back(conn);
    }
    cv_.notify_one();
  }

 private:
  struct Queued {
    const std::function<void(Conn&)>* fn;
    std::exception_ptr error;
    bool done = false;
  };
  static constexpr size_t kMaxBatch = 64;

  void RunBatch(const std::vector<Queued*>& batch) {
    std::lock_guard writing(writeMutex_);
    Conn& c = *writer_;
    try {
      c.BeginWrite();
      for (Queued* q : batch) {
        // A savepoint for each write lets one that throws be undone alone while its neighbours
        // still commit. ROLLBACK TO leaves the savepoint open, hence the RELEASE after it.
        c.Exec("SAVEPOINT one_write", {}, nullptr);
        try {
          (*q->fn)(c);
          c.Exec("RELEASE one_write", {}, nullptr);
        } catch (...) {
          q->error = std::current_exception();
          c.Exec("ROLLBACK TO one_write", {}, nullptr);
          c.Exec("RELEASE one_write", {}, nullptr);
        }
      }
      c.Exec("COMMIT", {}, nullptr);
    } catch (...) {
      // The transaction itself failed (disk full, I/O error): none of the batch is stored.
      auto failure = std::current_exception();
      try {
        c.Exec("ROLLBACK", {}, nullptr);
      } catch (...) {
      }
      // Writes that ran without error fail too, since nothing was committed; one with an exception
      // of its own keeps it.
      for (Queued* q : batch)
        if (!q->error) q->error = failure;
    }
  }

  std::string path_;
  std::mutex queueMutex_;
  std::condition_variable queueCv_;
  std::deque<Queued*> queue_;
  bool combining_ = false;
  std::unique_ptr<SqliteConn> writer_;
  std::mutex writeMutex_;
  std::vector<std::unique_ptr<SqliteConn>> readers_;
  std::vector<Conn*> free_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace

std::unique_ptr<Database> OpenSqlite(const std::string& path, const std::string& synchronous, int readers) {
  return std::make_unique<SqliteDatabase>(path, synchronous, readers);
}

namespace {
// Built on first use, so it can be set during static initialisation. Empty until then, which
// OpenDatabase checks.
DatabaseOpener& PostgresDriver() {
  static DatabaseOpener opener;
  return opener;
}
}  // namespace

void SetPostgresDriver(DatabaseOpener opener) { PostgresDriver() = std::move(opener); }

std::unique_ptr<Database> OpenDatabase(const std::string& target, const std::string& synchronous, int connections) {
  if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0) {
    if (!PostgresDriver()) throw DbError("this program has no PostgreSQL driver; use a SQLite file");
    return PostgresDriver()(target, connections);
  }
  // "sqlite:data.db" and "data.db" both open data.db. The connection count means readers here, so
  // 4 gives 5 connections with the writer.
  std::string path = target.rfind("sqlite:", 0) == 0 ? target.substr(7) : target;
  return OpenSqlite(path, synchronous, connections);
}

}  // namespace backend
