#include "MeteredDb.h"

#include <chrono>

#include "BackendMetrics.h"

namespace backend {

namespace {

double Now() {
  return std::chrono::duration<double>(std::chrono::steady_clock::now().time_since_epoch()).count();
}

// A leased connection, holding the inner database's lease until it is released.
class MeteredConn : public Conn {
 public:
  MeteredConn(Database::Lease inner, bool write, Metrics& m) : inner_(std::move(inner)), write_(write), m_(m) {}
  int64_t Exec(std::string_view sql, const std::vector<Param>& params, Rows* out) override {
    try {
      return inner_->Exec(sql, params, out);
    } catch (const DbError& e) {
      // A taken name or id is an answer, not a failure of the database.
      if (!e.uniqueViolation()) m_.StoreError(write_);
      throw;
    }
  }
  void BeginWrite() override { inner_->BeginWrite(); }
  const char* LockRows() const override { return inner_->LockRows(); }
  const char* MigrationLock() const override { return inner_->MigrationLock(); }
  const double start = Now();

 private:
  Database::Lease inner_;
  bool write_;
  Metrics& m_;
};

class MeteredDatabase : public Database {
 public:
  MeteredDatabase(std::unique_ptr<Database> inner, Metrics& m) : inner_(std::move(inner)), m_(m) {}
  Lease Acquire(bool write) override {
    double asked = Now();
    Lease inner = inner_->Acquire(write);
    m_.StoreWait(write, Now() - asked);
    return Lease(this, new MeteredConn(std::move(inner), write, m_), write);
  }
  void Write(const std::function<void(Conn&)>& fn, bool oneChange) override {
    // The inner database's own Write, so SQLite still commits queued writes together. Its wait for the
    // writer is part of the time; what the store itself ran in it is timed as the whole.
    double start = Now();
    try {
      inner_->Write(fn, oneChange);
    } catch (const DbError& e) {
      if (!e.uniqueViolation()) m_.StoreError(true);
      m_.Store(true, Now() - start);
      throw;
    } catch (...) {
      m_.Store(true, Now() - start);
      throw;
    }
    m_.Store(true, Now() - start);
  }
  std::string Describe() const override { return inner_->Describe(); }

 protected:
  void Release(Conn* conn, bool write) override {
    auto* c = static_cast<MeteredConn*>(conn);
    m_.Store(write, Now() - c->start);
    delete c;  // releases the inner lease
  }

 private:
  std::unique_ptr<Database> inner_;
  Metrics& m_;
};

}  // namespace

std::unique_ptr<Database> Metered(std::unique_ptr<Database> inner, Metrics& metrics) {
  return std::make_unique<MeteredDatabase>(std::move(inner), metrics);
}

}  // namespace backend
