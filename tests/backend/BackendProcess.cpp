/*
 * Runs the kestrova-backend program as a child process for tests and provides the databases it
 * runs on. Admin runs one command to its end; BackendProcess uses it to create an application key
 * before it launches the server, then learns the port from the server's first output line.
 * MakeTarget returns an SQLite path or a URI from PgCluster, whose one shared instance is started
 * on first use and makes a new database for each call. A failed admin command or server start is
 * recorded with ADD_FAILURE, so callers check the returned optional or ok().
 */
#include "BackendProcess.h"

#include <gtest/gtest.h>
#include <libpq-fe.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>

#include <filesystem>

namespace backend_test {

using testing_support::ChildProcess;

namespace {

// The build tells us where the program is: the test environment's KESTROVA_BIN_DIR is not always set.
std::string Program() {
#ifdef KESTROVA_BACKEND_PROGRAM
  return KESTROVA_BACKEND_PROGRAM;
#else
  return testing_support::BinaryPath("kestrova-backend").string();
#endif
}

}  // namespace

std::string BackendProgram() { return Program(); }

std::map<std::string, std::string> TestServerEnv() {
  return {{"KESTROVA_CONFIG", "/nonexistent/kestrova.conf"},
          {"KESTROVA_BACKEND_HASH_COST", "min"},
          {"KESTROVA_BACKEND_AUTH_PER_MINUTE", "1000000"},
          {"KESTROVA_BACKEND_AUTH_BURST", "1000000"},
          // Stopping waits for idle kept-alive connections; tests that restart the server keep that short.
          {"KESTROVA_BACKEND_KEEP_ALIVE_SECONDS", "1"},
          {"KESTROVA_LOG_QUIET", "0"}};
}

std::optional<std::string> Admin(const std::string& target, std::vector<std::string> args) {
  std::vector<std::string> argv = {Program(), "admin", "--db", target};
  argv.insert(argv.end(), args.begin(), args.end());
  ChildProcess p(argv, TestServerEnv());
  // The lines are dropped here because p.output() has the whole text; the loop ends when ReadLine
  // returns nothing.
  while (p.ReadLine(std::chrono::seconds(20))) {
  }
  auto status = p.Wait(std::chrono::seconds(20));
  if (!status || *status != 0) {
    ADD_FAILURE() << "admin " << (args.empty() ? "" : args[0]) << " failed (" << (status ? *status : -1) << ", " << argv[0] << "): " << p.output();
    return std::nullopt;
  }
  return p.output();
}

BackendProcess::BackendProcess(std::string target, std::map<std::string, std::string> extraEnv,
                               std::vector<std::string> extraArgs, bool ownKey)
    : target_(std::move(target)) {
  if (ownKey) {
    auto key = Admin(target_, {"create-key", "tests"});
    // Leaves process_ null and port_ 0: ok() and Stop() then give false and Output() an empty
    // string, but process() needs a launched child.
    if (!key) return;
    // The key is the first line of the output; without a newline, find gives npos and substr takes
    // the whole text.
    appKey_ = key->substr(0, key->find('\n'));
  }
  auto env = TestServerEnv();
  // Applied after the defaults, so a test's value replaces the one of the same name.
  for (auto& [k, v] : extraEnv) env[k] = v;
  std::vector<std::string> argv = {Program(), "--port", "0", "--db", target_,
                                   "--host", "127.0.0.1"};
  argv.insert(argv.end(), extraArgs.begin(), extraArgs.end());
  process_ = std::make_unique<ChildProcess>(argv, env);
  auto first = process_->ReadLine(std::chrono::seconds(20));
  if (!first || first->find("listening on") == std::string::npos) {
    ADD_FAILURE() << "kestrova-backend did not start: " << process_->output();
    return;
  }
  port_ = std::stoi(first->substr(first->rfind(':') + 1));
}

cloud::Config BackendProcess::Config() const {
  cloud::Config c;
  c.url = "http://127.0.0.1:" + std::to_string(port_);
  c.appKey = appKey_;
  c.timeoutSeconds = 5;
  c.versionRecordId = "version0";
  c.gameInfoRecordId = "gameinfo0";
  return c;
}

bool BackendProcess::Stop() {
  if (!process_) return false;
  process_->Signal(SIGTERM);
  while (process_->ReadLine(std::chrono::seconds(5))) {
  }
  auto st = process_->Wait(std::chrono::seconds(10));
  // Cleared whatever the exit status, so ok() is false from here on; process_ stays, and Output()
  // can still return the log.
  port_ = 0;
  return st && *st == 0;
}

std::string BackendProcess::Output() {
  if (process_)
    while (process_->ReadLine(std::chrono::milliseconds(50))) {
    }
  return process_ ? process_->output() : "";
}

// ---- PostgreSQL ----

namespace {

int FreePort() {
  // A port nobody listens on now; PostgreSQL's unix socket name carries it, nothing binds TCP.
  static int next = 0;
  // Process 45678 gets 20000 + 5678 = 25678 on its first call and 25679 on the next.
  return 20000 + int(getpid() % 20000) + (next++);
}

const char* kPgBin = "/usr/lib/postgresql/15/bin/";

}  // namespace

PgCluster* PgCluster::Get(std::string* why) {
  static std::unique_ptr<PgCluster> cluster;
  static std::string failure;
  static bool tried = false;
  // One attempt per process: after a failure, later calls report the same reason without trying
  // again.
  if (!tried) {
    tried = true;
    std::unique_ptr<PgCluster> c(new PgCluster());
    if (c->Start(&failure))
      cluster = std::move(c);
  }
  if (!cluster && why) *why = failure;
  return cluster.get();
}

bool PgCluster::Run(std::vector<std::string> argv, std::string* out) {
  // The "--" ends runuser's own options, so that it leaves flags such as -D to the command.
  if (asPostgres_) argv.insert(argv.begin(), {"/usr/sbin/runuser", "-u", "postgres", "--"});
  ChildProcess p(argv, {{"LC_ALL", "C"}});
  while (p.ReadLine(std::chrono::seconds(30))) {
  }
  auto st = p.Wait(std::chrono::seconds(30));
  if (out) *out = p.output();
  if (!st) {
    p.Signal(SIGKILL);
    return false;
  }
  return *st == 0;
}

bool PgCluster::Start(std::string* why) {
  if (!std::filesystem::exists(std::string(kPgBin) + "initdb")) {
    *why = "PostgreSQL 15 server binaries are not installed";
    return false;
  }
  asPostgres_ = geteuid() == 0;
  if (asPostgres_ && !std::filesystem::exists("/usr/sbin/runuser")) {
    *why = "running as root without runuser, and PostgreSQL refuses to run as root";
    return false;
  }
  dir_ = std::make_unique<testing_support::TempDir>();
  dataDir_ = (dir_->path() / "data").string();
  socketDir_ = dir_->path().string();
  std::filesystem::permissions(dir_->path(), std::filesystem::perms::all);  // the postgres user writes here
  // Needs asPostgres_, dir_ and dataDir_ set, and comes before initdb so that a crash during setup
  // is cleaned up too.
  StartWatchdog();
  if (asPostgres_) {
    std::string out;
    if (!Run({"/bin/true"}, &out)) {
      *why = "cannot run commands as the postgres user: " + out;
      return false;
    }
  }
  std::string out;
  if (!Run({std::string(kPgBin) + "initdb", "-D", dataDir_, "-A", "trust", "-U", "postgres", "--no-sync"}, &out)) {
    *why = "initdb failed: " + out;
    return false;
  }
  port_ = FreePort();
  // With -w, pg_ctl returns once the server accepts connections or 20 seconds have passed. The -l
  // file keeps the long-lived server from holding pg_ctl's own output open.
  if (!Run({std::string(kPgBin) + "pg_ctl", "-D", dataDir_, "-w", "-t", "20", "-l", dataDir_ + "/log", "-o",
            "-c listen_addresses='' -k " + socketDir_ + " -p " + std::to_string(port_) + " -c fsync=off",
            "start"},
           &out)) {
    *why = "pg_ctl start failed: " + out;
    return false;
  }
  started_ = true;
  return true;
}

// A test process that crashes or is killed skips our destructor; a small watchdog stops the cluster and
// removes its folder once this process is gone, so no server outlives the test run.
void PgCluster::StartWatchdog() {
  std::string stop = std::string(asPostgres_ ? "/usr/sbin/runuser -u postgres -- " : "") + kPgBin +
                     "pg_ctl -D '" + dataDir_ + "' -m immediate -w -t 20 stop";
  // kill -0 sends no signal and just tests that the process exists. getpid() is evaluated before
  // the fork, so the script watches the test process and not itself.
  std::string script = "while kill -0 " + std::to_string(getpid()) + " 2>/dev/null; do sleep 0.5; done; " + stop +
                       "; rm -rf '" + dir_->path().string() + "'";
  pid_t pid = fork();
  if (pid == 0) {
    setsid();  // not in the test's process group, so a kill of the group leaves the cleanup running
    int null = open("/dev/null", O_RDWR);
    dup2(null, 0);
    dup2(null, 1);
    dup2(null, 2);
    execl("/bin/sh", "sh", "-c", script.c_str(), static_cast<char*>(nullptr));
    // Reached if execl fails; unlike exit, it does not run the exit handlers and static
    // destructors copied from the test process.
    _exit(127);
  }
}

PgCluster::~PgCluster() {
  // The data is thrown away, so an immediate stop without a checkpoint will do. dir_ is destroyed
  // after this body, so the folder outlasts the server.
  if (started_) Run({std::string(kPgBin) + "pg_ctl", "-D", dataDir_, "-m", "immediate", "-w", "-t", "20", "stop"}, nullptr);
}

std::string PgCluster::NewDatabase() {
  std::string name = "kestrova_test_" + std::to_string(++databases_);
  std::string base = "host=" + socketDir_ + " port=" + std::to_string(port_) + " user=postgres";
  PGconn* c = PQconnectdb((base + " dbname=postgres").c_str());
  if (PQstatus(c) == CONNECTION_OK) {
    PQclear(PQexec(c, ("DROP DATABASE IF EXISTS " + name).c_str()));
    // Sent apart from the DROP because PostgreSQL refuses CREATE DATABASE inside a transaction
    // block, which several statements in one PQexec would form.
    PGresult* r = PQexec(c, ("CREATE DATABASE " + name).c_str());
    if (PQresultStatus(r) != PGRES_COMMAND_OK) ADD_FAILURE() << PQresultErrorMessage(r);
    PQclear(r);
  } else {
    ADD_FAILURE() << "cannot connect to the test cluster: " << PQerrorMessage(c);
  }
  PQfinish(c);
  // The host part of the URI is empty; the socket folder goes in the host parameter, which libpq
  // takes as a unix socket when it starts with a slash.
  return "postgresql:///" + name + "?host=" + socketDir_ + "&port=" + std::to_string(port_) + "&user=postgres";
}

std::string MakeTarget(const std::string& kind, const testing_support::TempDir& dir, std::string* skip) {
  if (kind == "sqlite") return (dir / "backend.db").string();
  std::string why;
  PgCluster* pg = PgCluster::Get(&why);
  if (!pg) {
    *skip = "PostgreSQL cases skipped: " + why;
    return "";
  }
  return pg->NewDatabase();
}

}  // namespace backend_test
