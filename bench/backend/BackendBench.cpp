// Load generator for kestrova-backend: logins and record saves per second with N concurrent clients over
// loopback, next to the two ceilings they are judged against, measured in the same run: raw SQLite
// single-row update transactions per second (same synchronous setting) and the machine's best password-hash
// rate from separate processes (no shared address space), with the server's hasher and with libsodium's.
//
// usage: kestrova-backend-bench [--clients N] [--seconds S] [--hash-cost C] [--synchronous S]
#include <httplib.h>
#include <sqlite3.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <nlohmann/json.hpp>
#include <string>
#include <thread>
#include <vector>

#include "backend/Admin.h"
#include "backend/Crypto.h"
#include "backend/HttpServer.h"
#include "backend/Options.h"
#include "backend/Service.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;

constexpr int kRounds = 3;

struct Args {
  int clients = 8;
  double seconds = 2;
  std::string hashCost = "interactive";
  std::string synchronous = "NORMAL";
};

double Elapsed(Clock::time_point since) { return std::chrono::duration<double>(Clock::now() - since).count(); }

// Needs a file that does not exist yet, since it creates its table. Each round is a full
// transaction on the same row, which gives the ceiling for one writer without HTTP, sessions or
// JSON.
double RawSqliteUpdates(const std::filesystem::path& file, const Args& a) {
  sqlite3* db = nullptr;
  sqlite3_open(file.c_str(), &db);
  sqlite3_exec(db, "PRAGMA journal_mode=WAL", nullptr, nullptr, nullptr);
  sqlite3_exec(db, ("PRAGMA synchronous=" + a.synchronous).c_str(), nullptr, nullptr, nullptr);
  sqlite3_exec(db, "CREATE TABLE t (id TEXT PRIMARY KEY, fields TEXT, update_ms BIGINT);"
                   "INSERT INTO t VALUES ('a', '{}', 0)", nullptr, nullptr, nullptr);
  sqlite3_stmt *begin, *update, *commit;
  sqlite3_prepare_v2(db, "BEGIN IMMEDIATE", -1, &begin, nullptr);
  sqlite3_prepare_v2(db, "UPDATE t SET fields = ?1, update_ms = ?2 WHERE id = 'a'", -1, &update, nullptr);
  sqlite3_prepare_v2(db, "COMMIT", -1, &commit, nullptr);
  // As long as the saveData text in the save phase, so both write rows of similar size.
  std::string payload(1000, 'x');
  long n = 0;
  auto start = Clock::now();
  while (Elapsed(start) < a.seconds) {
    sqlite3_step(begin);
    // A statement has to be reset before it can be stepped again; resetting each one at once also
    // leaves the UPDATE finished before COMMIT runs.
    sqlite3_reset(begin);
    // SQLITE_STATIC makes SQLite use the buffer without copying it, so `payload` must stay alive
    // and unchanged throughout the loop.
    sqlite3_bind_text(update, 1, payload.data(), int(payload.size()), SQLITE_STATIC);
    sqlite3_bind_int64(update, 2, n);
    sqlite3_step(update);
    sqlite3_reset(update);
    sqlite3_step(commit);
    sqlite3_reset(commit);
    ++n;
  }
  double rate = double(n) / Elapsed(start);
  // Statements are finalized first because sqlite3_close refuses to close a connection that still
  // has some.
  sqlite3_finalize(begin);
  sqlite3_finalize(update);
  sqlite3_finalize(commit);
  sqlite3_close(db);
  return rate;
}

// Seconds one hash takes on one core.
double OneHashSeconds(backend::PasswordHasher& hasher) {
  // Made before the clock starts: the loop times Verify, the check of a password against a stored
  // hash.
  std::string h = hasher.Hash("bench-password");
  int n = 0;
  auto start = Clock::now();
  // At least three rounds and at least half a second: a 0.4 s hash runs 3 times, a 1 ms hash about
  // 500 times, so fast settings are averaged over many.
  while (n < 3 || Elapsed(start) < 0.5) {
    hasher.Verify(h, "bench-password");
    ++n;
  }
  return Elapsed(start) / n;
}

// Runs `work` on N threads for the time given; operations per second over all of them.
template <class Work>
double Concurrent(int clients, double seconds, Work work) {
  // `work` gets the thread's index and is called from all threads at once, so whatever it shares
  // must allow that. Failed calls are counted apart and are not in the rate.
  std::atomic<long> ops{0}, failures{0};
  std::atomic<bool> stop{false};
  std::vector<std::thread> threads;
  auto start = Clock::now();
  for (int i = 0; i < clients; ++i)
    threads.emplace_back([&, i] {
      // Counted locally and added once at the end, so the threads don't compete for one counter
      // during the measurement.
      long mine = 0;
      while (!stop) {
        if (work(i))
          ++mine;
        else
          ++failures;
      }
      ops += mine;
    });
  std::this_thread::sleep_for(std::chrono::duration<double>(seconds));
  stop = true;
  for (auto& t : threads) t.join();
  if (failures) std::printf("  (%ld failed requests)\n", long(failures));
  // The time is read after the joins because calls under way at `stop` still finish and count. If
  // 2 s were asked for and the last of 46 calls ends at 2.3 s, the rate is 20, not 23.
  return double(ops) / Elapsed(start);
}

// Hashes per second from `processes` forked processes verifying for `seconds` each, one hash at a time.
template <class Verify>
double HashProcesses(int processes, double seconds, Verify verify) {
  int fds[2];
  if (pipe(fds) != 0) return 0;
  auto start = Clock::now();
  std::vector<pid_t> pids;
  for (int p = 0; p < processes; ++p) {
    pid_t pid = fork();
    if (pid > 0) pids.push_back(pid);
    if (pid == 0) {
      close(fds[0]);
      long n = 0;
      auto mine = Clock::now();
      while (Elapsed(mine) < seconds) n += verify() ? 1 : 0;
      ssize_t w = write(fds[1], &n, sizeof n);
      _exit(w == sizeof n ? 0 : 1);
    }
  }
  close(fds[1]);
  long total = 0, n = 0;
  while (read(fds[0], &n, sizeof n) == sizeof n) total += n;
  close(fds[0]);
  for (pid_t pid : pids) waitpid(pid, nullptr, 0);  // these only: the server's hash workers are children too
  return double(total) / Elapsed(start);
}

}  // namespace

constexpr const char* kUsage =
    "usage: kestrova-backend-bench [--clients N] [--seconds S] [--hash-cost C] [--synchronous S]\n"
    "  Logins and record saves per second against an in-process server on 127.0.0.1, beside raw SQLite\n"
    "  updates and the raw password-hash rate measured in the same run.\n"
    "  --clients N      concurrent clients of the saves (8); logins take at least twice the best hash count\n"
    "  --seconds S      length of each phase (2)\n"
    "  --hash-cost C    min, interactive, moderate or sensitive (interactive)\n"
    "  --synchronous S  SQLite's synchronous setting: OFF, NORMAL or FULL (NORMAL)\n";

int main(int argc, char** argv) {
  Args a;
  for (int i = 1; i < argc; ++i) {
    std::string k = argv[i];
    if (k == "--help" || k == "-h") {
      std::fputs(kUsage, stdout);
      return 0;
    }
    bool known = k == "--clients" || k == "--seconds" || k == "--hash-cost" || k == "--synchronous";
    if (!known || i + 1 >= argc) {
      std::fprintf(stderr, "kestrova-backend-bench: %s %s\n%s", known ? "a value is missing after" : "unknown option",
                   k.c_str(), kUsage);
      return 2;
    }
    std::string v = argv[++i];
    try {
      if (k == "--clients") a.clients = std::max(1, std::stoi(v));
      else if (k == "--seconds") a.seconds = std::max(0.2, std::stod(v));
      else if (k == "--hash-cost") a.hashCost = v;
      else a.synchronous = v;
    } catch (const std::exception&) {
      std::fprintf(stderr, "kestrova-backend-bench: %s takes a number, not %s\n", k.c_str(), v.c_str());
      return 2;
    }
  }
  backend::HashCost cost;
  if (!backend::ParseHashCost(a.hashCost, &cost)) {
    std::fprintf(stderr, "bad --hash-cost\n");
    return 2;
  }
  auto dir = std::filesystem::temp_directory_path() / ("kestrova-backend-bench-" + std::to_string(getpid()));
  std::filesystem::create_directories(dir);
  int cores = int(std::max(1u, std::thread::hardware_concurrency()));
  std::printf("kestrova-backend bench: %d clients, %.1f s per phase, hash cost %s, synchronous %s, %d cores\n",
              a.clients, a.seconds, a.hashCost.c_str(), a.synchronous.c_str(), cores);

  backend::PasswordHasher probe(cost, 1);
  double hashSec = OneHashSeconds(probe);
  double hashCeiling = cores / hashSec;
  std::printf("one password hash: %.2f ms -> ceiling cores / hash time: %10.1f /s\n", hashSec * 1000, hashCeiling);
  std::vector<int> counts;
  for (int t = 1; t <= cores; t = t * 2 > cores && t != cores ? cores : t * 2) counts.push_back(t);
  // What the machine really gives with several hashes at once (memory bandwidth, other load): an operator
  // picks backend.hash_threads from this. Threads of one process are what the server had before its hash
  // workers; separate processes share no address space, and their best is the yardstick of the logins.
  std::string probeHash = probe.Hash("bench-password");
  auto verifyInProcess = [&] { return probe.Verify(probeHash, "bench-password"); };
  std::printf("hashes at once, threads of one process:");
  for (int t : counts) {
    backend::PasswordHasher all(cost, t);
    double rate = Concurrent(t, std::min(a.seconds, 1.0), [&](int) { return all.Verify(probeHash, "bench-password"); });
    std::printf("  %d: %.1f/s", t, rate);
  }
  std::printf("\nhashes at once, separate processes:   ");
  int bestCount = 1;
  double bestRate = 0;
  for (int t : counts) {
    double rate = HashProcesses(t, std::min(a.seconds, 1.0), verifyInProcess);
    std::printf("  %d: %.1f/s", t, rate);
    if (rate > bestRate) bestRate = rate, bestCount = t;
  }
  std::printf("\n");

  backend::StoreOptions so;
  so.target = (dir / "server.db").string();
  so.synchronous = a.synchronous;
  so.connections = 8;
  auto store = backend::OpenStore(so);
  backend::ServiceOptions svc;
  svc.hashCost = cost;
  svc.hashProcesses = true;  // as the server program runs by default
  svc.authBurst = 1e12;
  svc.authPerMinute = 1e12;
  backend::Service service(*store, svc);
  std::string key = backend::CreateAppKey(*store, "bench", 0);
  backend::HttpOptions ho;
  ho.host = "127.0.0.1";
  ho.threads = std::max(32, 2 * std::max(a.clients, 2 * cores));
  backend::HttpServer http(service, ho);
  int port = http.Bind();
  std::thread serving([&] { http.Run(); });

  // Logins are judged beside `bestCount` hash processes: fewer clients than that could not keep as many
  // hashes going, whatever the server did. Saves use --clients.
  const int loginClients = std::max(a.clients, 2 * bestCount);
  // One user and one record per client.
  std::vector<std::string> tokens(static_cast<size_t>(loginClients)), paths(tokens.size());
  for (int i = 0; i < loginClients; ++i) {
    httplib::Client c("127.0.0.1", port);
    httplib::Headers h{{"X-Kestrova-Application-Key", key}};
    auto r = c.Post("/v1/users", h, json{{"userName", "bench" + std::to_string(i)}, {"password", "pw"}}.dump(),
                    "application/json");
    if (!r || r->status != 201) {
      std::fprintf(stderr, "sign-up failed\n");
      return 1;
    }
    tokens[size_t(i)] = json::parse(r->body)["sessionToken"];
    h.emplace("X-Kestrova-Session-Token", tokens[size_t(i)]);
    auto rec = c.Post("/v1/classes/UserClass", h, R"({"fields":{"loginTimes":0}})", "application/json");
    paths[size_t(i)] = "/v1/classes/UserClass/" + json::parse(rec->body)["objectId"].get<std::string>();
  }

  std::vector<std::unique_ptr<httplib::Client>> clients;
  for (int i = 0; i < loginClients; ++i) {
    clients.push_back(std::make_unique<httplib::Client>("127.0.0.1", port));
    clients.back()->set_keep_alive(true);
    clients.back()->set_tcp_nodelay(true);
  }
  auto login = [&](int i) {
    auto r = clients[size_t(i)]->Post("/v1/login", {{"X-Kestrova-Application-Key", key}},
                                      json{{"userName", "bench" + std::to_string(i)}, {"password", "pw"}}.dump(),
                                      "application/json");
    if (!r || r->status != 200) return false;
    // As a device does: it saves with the session of its latest login (the oldest end beyond the limit).
    tokens[size_t(i)] = json::parse(r->body)["sessionToken"];
    return true;
  };
  std::string body = json{{"fields", {{"saveData", std::string(1000, 'x')}, {"loginTimes", {{"__op", "Increment"}, {"amount", 1}}}}}}.dump();
  auto save = [&](int i) {
    auto r = clients[size_t(i)]->Put(paths[size_t(i)].c_str(),
                                     {{"X-Kestrova-Application-Key", key}, {"X-Kestrova-Session-Token", tokens[size_t(i)]}},
                                     body, "application/json");
    return r && r->status == 200;
  };
  // Each figure in turn with its yardstick, round by round, so that load on the machine that comes and goes
  // moves both; the goal is judged on the median ratio.
  std::vector<double> loginRatios, saveRatios;
  for (int round = 0; round < kRounds; ++round) {
    double yard = HashProcesses(bestCount, a.seconds, verifyInProcess);
    double logins = Concurrent(loginClients, a.seconds, login);
    loginRatios.push_back(logins / yard);
    std::printf("logins:       %10.1f /s  (%d clients) beside %d hash processes %8.1f /s: %.2f x\n", logins,
                loginClients, bestCount, yard, logins / yard);
  }
  for (int round = 0; round < kRounds; ++round) {
    double raw = RawSqliteUpdates(dir / ("raw" + std::to_string(round) + ".db"), a);
    double saves = Concurrent(a.clients, a.seconds, save);
    saveRatios.push_back(saves / raw);
    std::printf("record saves: %10.0f /s  (%d clients) beside raw SQLite updates %8.0f /s: %.2f x\n", saves, a.clients,
                raw, saves / raw);
  }
  clients.clear();
  http.Stop();
  serving.join();

  auto summary = [](const char* what, std::vector<double> r, double goal) {
    std::sort(r.begin(), r.end());
    double median = r[r.size() / 2];
    std::printf("%s min %.2f  median %.2f  max %.2f   (goal: median >= %.2f) %s\n", what, r.front(), median,
                r.back(), goal, median >= goal ? "met" : "MISSED");
  };
  summary("logins / best multi-process hash rate:", loginRatios, 0.9);
  summary("record saves / raw SQLite updates:    ", saveRatios, 0.25);
  std::error_code ec;
  std::filesystem::remove_all(dir, ec);
  return 0;
}
