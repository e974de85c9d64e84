// The SQLite driver: one writer connection and a few reader connections over a WAL database.
#include <sqlite3.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <exception>
#include <filesystem>
#include <map>
#include <mutex>

#include "Db.h"

namespace backend {
namespace {

class SqliteConn : public Conn {
 public:
  // writer: the connection that writes, checked to be able to (CheckWritable) before anything else.
  SqliteConn(const std::string& path, const std::string& synchronous, bool wal, bool writer = false) {
    int flags = SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_NOMUTEX;
    if (sqlite3_open_v2(path.c_str(), &db_, flags, nullptr) != SQLITE_OK) {
      std::string why = db_ ? sqlite3_errmsg(db_) : "out of memory";
      sqlite3_close(db_);
      db_ = nullptr;
      throw DbError("cannot open " + path + ": " + why);
    }
    sqlite3_busy_timeout(db_, 5000);  // another process (the admin command) may hold the write lock briefly
    if (writer) CheckWritable(path);
    if (wal) Exec("PRAGMA journal_mode=WAL", {}, nullptr);
    const std::string allowed[] = {"OFF", "NORMAL", "FULL", "EXTRA"};
    bool ok = false;
    for (auto& a : allowed) ok = ok || a == synchronous;
    if (!ok) throw DbError("synchronous must be OFF, NORMAL, FULL or EXTRA");
    Exec("PRAGMA synchronous=" + synchronous, {}, nullptr);
    Exec("PRAGMA foreign_keys=ON", {}, nullptr);
  }
  // A database this user may read but not write would answer /health and then fail every save: refuse it
  // at start. Setting the header's user_version (unused) to what it holds is a real commit, through the
  // journal files in the database's folder.
  void CheckWritable(const std::string& path) {
    sqlite3_stmt* st = nullptr;
    int version = 0;
    if (sqlite3_prepare_v2(db_, "PRAGMA user_version", -1, &st, nullptr) == SQLITE_OK && sqlite3_step(st) == SQLITE_ROW)
      version = sqlite3_column_int(st, 0);
    sqlite3_finalize(st);
    std::string sql = "PRAGMA user_version=" + std::to_string(version);
    if (sqlite3_db_readonly(db_, "main") == 1 || sqlite3_exec(db_, sql.c_str(), nullptr, nullptr, nullptr) != SQLITE_OK) {
      std::string why = sqlite3_db_readonly(db_, "main") == 1 ? "the file is read-only" : sqlite3_errmsg(db_);
      throw DbError("cannot write the database " + path + ": " + why +
                    " (this user needs to write the file and its folder)");
    }
  }
  ~SqliteConn() override {
    for (auto& [sql, st] : cache_) sqlite3_finalize(st);
    sqlite3_close(db_);
  }

  int64_t Exec(std::string_view sql, const std::vector<Param>& params, Rows* out) override {
    sqlite3_stmt* st = Prepare(sql);
    sqlite3_reset(st);
    sqlite3_clear_bindings(st);
    int n = sqlite3_bind_parameter_count(st);
    if (size_t(n) != params.size()) throw DbError("wrong number of parameters for: " + std::string(sql));
    for (int i = 0; i < n; ++i) {
      const Param& p = params[size_t(i)];
      int rc;
      if (std::holds_alternative<int64_t>(p))
        rc = sqlite3_bind_int64(st, i + 1, std::get<int64_t>(p));
      else if (std::holds_alternative<std::string>(p)) {
        const auto& s = std::get<std::string>(p);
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
          const char* text = reinterpret_cast<const char*>(sqlite3_column_text(st, c));
          row.emplace_back(std::string(text, size_t(sqlite3_column_bytes(st, c))));
        }
      }
      out->push_back(std::move(row));
    }
    sqlite3_reset(st);
    return sqlite3_stmt_readonly(st) ? 0 : sqlite3_changes64(db_);
  }

  void BeginWrite() override { Exec("BEGIN IMMEDIATE", {}, nullptr); }
  const char* LockRows() const override { return ""; }
  const char* MigrationLock() const override { return ""; }
  // False once SQLite has undone the whole transaction itself (a full disk, an I/O error).
  bool InTransaction() const { return sqlite3_get_autocommit(db_) == 0; }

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
    writer_ = std::make_unique<SqliteConn>(memory ? ":memory:" : path, synchronous, !memory, !memory);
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

  void Write(const std::function<void(Conn&)>& fn, bool oneChange) override {
    Queued me;
    me.fn = &fn;
    me.oneChange = oneChange;
    bool lead = false;
    {
      std::lock_guard lock(queueMutex_);
      queue_.push_back(&me);
      // Nobody is writing: this thread commits everything queued, its own write first.
      if (!combining_) combining_ = lead = true;
    }
    if (!lead) {
      std::unique_lock mine(me.mutex);
      me.wake.wait(mine, [&] { return me.done || me.lead; });
      lead = me.lead;
    }
    if (lead)
      Lead(me);
    else
      WakeDone(std::move(me.others));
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
  // A write waiting in the queue. Each has its own lock, so that waking one never makes it queue for a lock
  // that every writer shares.
  struct Queued {
    const std::function<void(Conn&)>* fn = nullptr;
    bool oneChange = false;
    std::exception_ptr error;
    std::mutex mutex;
    std::condition_variable wake;
    bool done = false;  // committed or failed, with error
    bool lead = false;  // its thread commits the next batch
    std::vector<Queued*> others;  // done too, for this one's thread to wake
  };
  static constexpr size_t kMaxBatch = 64;

  // Under its own lock, so that its thread cannot return (and the entry end) before this is done with it.
  static void Wake(Queued* q, bool lead, std::vector<Queued*> others = {}) {
    std::lock_guard lock(q->mutex);
    q->others = std::move(others);
    (lead ? q->lead : q->done) = true;
    q->wake.notify_one();
  }

  // Wakes writers whose writes are done: the first of each half, which then wakes the rest of its half.
  // Waking is a system call each, slow enough that one thread waking a whole batch would hold up the
  // next; so the wakes fan out over the woken threads.
  static void WakeDone(std::vector<Queued*> writers) {
    size_t half = (writers.size() + 1) / 2;
    for (auto [from, to] : {std::pair{size_t(0), half}, std::pair{half, writers.size()}})
      if (from < to)
        Wake(writers[from], false, std::vector<Queued*>(writers.begin() + long(from) + 1, writers.begin() + long(to)));
  }

  // Commits the queue's first batch (with `me`, which is at its front), hands the queue to the next writer
  // and only then wakes this batch's writers, so the next batch does not wait for those wakes. (Going on
  // with the next batch itself instead was slower: the batches got smaller, and each costs a commit.)
  void Lead(Queued& me) {
    std::vector<Queued*> batch;
    {
      std::lock_guard lock(queueMutex_);
      while (!queue_.empty() && batch.size() < kMaxBatch) {
        batch.push_back(queue_.front());
        queue_.pop_front();
      }
    }
    RunBatch(batch);
    Queued* next = nullptr;
    {
      std::lock_guard lock(queueMutex_);
      if (queue_.empty())
        combining_ = false;
      else
        next = queue_.front();
    }
    if (next) Wake(next, true);
    batch.erase(std::remove(batch.begin(), batch.end(), &me), batch.end());  // its thread is this one
    WakeDone(std::move(batch));
  }

  void RunBatch(const std::vector<Queued*>& batch) {
    std::lock_guard writing(writeMutex_);
    Conn& c = *writer_;
    try {
      c.BeginWrite();
      if (batch.size() == 1) {
        // Alone in its transaction: its failure undoes the transaction itself, with no savepoint.
        try {
          (*batch[0]->fn)(c);
        } catch (...) {
          batch[0]->error = std::current_exception();
          c.Exec("ROLLBACK", {}, nullptr);
          return;
        }
        c.Exec("COMMIT", {}, nullptr);
        return;
      }
      for (Queued* q : batch) {
        // A write that changes the database in one statement needs no savepoint: SQLite undoes a failed
        // statement by itself, and leaves the rest of the transaction as it was.
        if (!q->oneChange) c.Exec("SAVEPOINT one_write", {}, nullptr);
        try {
          (*q->fn)(c);
          if (!q->oneChange) c.Exec("RELEASE one_write", {}, nullptr);
        } catch (...) {
          q->error = std::current_exception();
          if (q->oneChange) {
            if (!writer_->InTransaction()) throw;  // undone whole: so is the rest of the batch
            continue;
          }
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
      for (Queued* q : batch)
        if (!q->error) q->error = failure;
    }
  }

  std::string path_;
  std::mutex queueMutex_;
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

namespace {

// Closes a connection however the copy ends.
struct SqliteHandle {
  sqlite3* db = nullptr;
  ~SqliteHandle() { sqlite3_close(db); }
};

void SyncPath(const std::string& path, bool directory) {
  int fd = ::open(path.c_str(), (directory ? O_DIRECTORY : 0) | O_RDONLY | O_CLOEXEC);
  if (fd < 0) throw DbError("cannot open " + path + ": " + std::strerror(errno));
  int rc = ::fsync(fd);
  int err = errno;
  ::close(fd);
  if (rc != 0) throw DbError("cannot sync " + path + ": " + std::strerror(err));
}

}  // namespace

// SQLite's online backup copies every page in one step, inside one read transaction: in WAL mode that is a
// snapshot as of its start, and the server's writers go on meanwhile (a plain copy of the file would miss
// what is still in the WAL). The copy is made beside the target and renamed over it when it is whole.
void BackupSqlite(const std::string& source, const std::string& file) {
  namespace fs = std::filesystem;
  fs::path target = fs::absolute(file);
  fs::path dir = target.parent_path();
  std::error_code ec;
  if (!fs::is_directory(dir, ec)) throw DbError("no folder " + dir.string() + " for the backup");
  if (!fs::exists(source, ec)) throw DbError("no database " + source);
  std::string partial = (dir / ("." + target.filename().string() + ".partial-XXXXXX")).string();
  // The copy holds password hashes: made 0600 by mkstemp before SQLite writes a byte.
  int fd = ::mkstemp(partial.data());
  if (fd < 0) throw DbError("cannot write in " + dir.string() + ": " + std::strerror(errno));
  ::close(fd);
  auto fail = [&](const std::string& why) {
    fs::remove(partial, ec);
    fs::remove(partial + "-wal", ec);
    fs::remove(partial + "-shm", ec);
    fs::remove(partial + "-journal", ec);
    throw DbError("backup failed: " + why);
  };
  {
    SqliteHandle src, dst;
    if (sqlite3_open_v2(source.c_str(), &src.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      fail("cannot open " + source + ": " + (src.db ? sqlite3_errmsg(src.db) : "out of memory"));
    sqlite3_busy_timeout(src.db, 5000);
    if (sqlite3_open_v2(partial.c_str(), &dst.db, SQLITE_OPEN_READWRITE, nullptr) != SQLITE_OK)
      fail("cannot open " + partial + ": " + (dst.db ? sqlite3_errmsg(dst.db) : "out of memory"));
    sqlite3_backup* b = sqlite3_backup_init(dst.db, "main", src.db, "main");
    if (!b) fail(sqlite3_errmsg(dst.db));
    int rc;
    while ((rc = sqlite3_backup_step(b, -1)) == SQLITE_BUSY || rc == SQLITE_LOCKED) sqlite3_sleep(20);
    sqlite3_backup_finish(b);
    if (rc != SQLITE_DONE) fail(sqlite3_errstr(rc));
    // The copy keeps the source's WAL mode; a backup is one file, so it goes back to a rollback journal.
    char* err = nullptr;
    if (sqlite3_exec(dst.db, "PRAGMA journal_mode=DELETE", nullptr, nullptr, &err) != SQLITE_OK) {
      std::string why = err ? err : "journal mode";
      sqlite3_free(err);
      fail(why);
    }
  }
  try {
    SyncPath(partial, false);
  } catch (const DbError& e) {
    fail(e.what());
  }
  fs::rename(partial, target, ec);
  if (ec) fail("cannot rename the copy to " + target.string() + ": " + ec.message());
  SyncPath(dir.string(), true);
}

std::unique_ptr<Database> OpenSqlite(const std::string& path, const std::string& synchronous, int readers) {
  // SQLite's own count of the memory it holds takes one lock that every connection's every allocation
  // shares; nothing here reads the count. Only possible before SQLite starts (else it keeps counting).
  static const int noMemoryCount = sqlite3_config(SQLITE_CONFIG_MEMSTATUS, 0);
  (void)noMemoryCount;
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

std::optional<std::string> SqlitePath(const std::string& target) {
  if (target.rfind("postgresql://", 0) == 0 || target.rfind("postgres://", 0) == 0) return std::nullopt;
  return target.rfind("sqlite:", 0) == 0 ? target.substr(7) : target;
}

std::unique_ptr<Database> OpenDatabase(const std::string& target, const std::string& synchronous, int connections) {
  auto path = SqlitePath(target);
  if (!path) {
    if (!PostgresDriver()) throw DbError("this program has no PostgreSQL driver; use a SQLite file");
    return PostgresDriver()(target, connections);
  }
  return OpenSqlite(*path, synchronous, connections);
}

}  // namespace backend
