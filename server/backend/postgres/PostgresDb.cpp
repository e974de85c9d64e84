// The PostgreSQL driver: a fixed pool of libpq connections; each lease is one connection.
#include <libpq-fe.h>

#include <condition_variable>
#include <cstdlib>
#include <cstring>
#include <mutex>

#include "backend/postgres/Postgres.h"

namespace backend {
namespace {

class PgConn : public Conn {
 public:
  explicit PgConn(const std::string& uri) {
    pg_ = PQconnectdb(uri.c_str());
    if (PQstatus(pg_) != CONNECTION_OK) {
      // The message may name host and user but never the password.
      std::string why = PQerrorMessage(pg_);
      // Needed after a failed connect too, since PQconnectdb still allocates and a throwing
      // constructor runs no destructor. The message is copied first because it lives in the
      // connection.
      PQfinish(pg_);
      pg_ = nullptr;
      throw DbError("cannot connect to PostgreSQL: " + why);
    }
    Exec("SET client_min_messages TO WARNING", {}, nullptr);
  }
  ~PgConn() override { PQfinish(pg_); }

  int64_t Exec(std::string_view sql, const std::vector<Param>& params, Rows* out) override {
    // Owns the digits of integer parameters until PQexecParams returns, and is sized up front so
    // the pointers in values stay valid. A null parameter keeps its nullptr, which libpq sends as
    // NULL.
    std::vector<std::string> text(params.size());
    std::vector<const char*> values(params.size(), nullptr);
    for (size_t i = 0; i < params.size(); ++i) {
      if (std::holds_alternative<int64_t>(params[i])) {
        text[i] = std::to_string(std::get<int64_t>(params[i]));
        values[i] = text[i].c_str();
      } else if (std::holds_alternative<std::string>(params[i])) {
        values[i] = std::get<std::string>(params[i]).c_str();
      }
    }
    std::string q(sql);
    // libpq accepts one statement per call here, so SQL texts can't be joined with semicolons.
    PGresult* r = PQexecParams(pg_, q.c_str(), int(params.size()), nullptr, values.data(), nullptr, nullptr, 0);
    ExecStatusType s = PQresultStatus(r);
    if (s != PGRES_COMMAND_OK && s != PGRES_TUPLES_OK) {
      const char* state = PQresultErrorField(r, PG_DIAG_SQLSTATE);
      bool unique = state && std::strcmp(state, "23505") == 0;
      std::string why = PQresultErrorMessage(r);
      PQclear(r);
      if (PQstatus(pg_) == CONNECTION_BAD) PQreset(pg_);  // the next statement gets a fresh connection
      throw DbError(why, unique);
    }
    if (out) {
      int rows = PQntuples(r), cols = PQnfields(r);
      for (int i = 0; i < rows; ++i) {
        Row row;
        for (int c = 0; c < cols; ++c) {
          if (PQgetisnull(r, i, c))
            row.emplace_back(std::nullopt);
          else
            row.emplace_back(std::string(PQgetvalue(r, i, c), size_t(PQgetlength(r, i, c))));
        }
        out->push_back(std::move(row));
      }
    }
    int64_t changed = std::atoll(PQcmdTuples(r));  // empty, so 0, for a statement that changes no rows
    PQclear(r);
    return changed;
  }

  void BeginWrite() override { Exec("BEGIN", {}, nullptr); }
  // Appended straight to a SELECT, hence the leading space; the rows stay locked until the
  // transaction ends.
  const char* LockRows() const override { return " FOR UPDATE"; }
  // The lock goes when the transaction ends, so it has to be taken inside one, as Migrate does.
  const char* MigrationLock() const override { return "SELECT pg_advisory_xact_lock(5150319)"; }

 private:
  PGconn* pg_ = nullptr;
};

class PgDatabase : public Database {
 public:
  PgDatabase(const std::string& uri, int connections) {
    // With no connection at all, Acquire would wait forever.
    if (connections < 1) connections = 1;
    for (int i = 0; i < connections; ++i) {
      all_.push_back(std::make_unique<PgConn>(uri));
      free_.push_back(all_.back().get());
    }
  }
  // Readers and writers draw on the same pool, and the wait has no time limit: a thread that holds
  // a lease and asks for another can block forever once the pool is empty.
  Lease Acquire(bool write) override {
    std::unique_lock lock(mutex_);
    cv_.wait(lock, [&] { return !free_.empty(); });
    Conn* c = free_.back();
    free_.pop_back();
    return Lease(this, c, write);
  }
  std::string Describe() const override { return "PostgreSQL"; }

 protected:
  void Release(Conn* conn, bool) override {
    {
      std::lock_guard lock(mutex_);
      free_.push_back(conn);
    }
    // One connection came back, so waking one waiter is enough; the mutex is already released by
    // then.
    cv_.notify_one();
  }

 private:
  // Owns the connections, while free_ only lists those not leased out. Leases must end before the
  // pool does, as they return their connection to it.
  std::vector<std::unique_ptr<PgConn>> all_;
  std::vector<Conn*> free_;
  std::mutex mutex_;
  std::condition_variable cv_;
};

}  // namespace

std::unique_ptr<Database> OpenPostgres(const std::string& uri, int connections) {
  return std::make_unique<PgDatabase>(uri, connections);
}

}  // namespace backend
