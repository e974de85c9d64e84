// kestrova-backend-attack: the cheap attacks an outsider can make on kestrova-backend, run against a real
// server process on 127.0.0.1 with its default limits, each with the figure it must meet:
//
//   chunked   one chunked body of 1.5 GB without a key: refused at the body limit, server grows < 20 MB
//   headers   2,000,000 header lines: refused, server grows < 20 MB
//   slow      500 connections sending one byte every 5 s: /health answers within 100 ms at p99
//   clients   2,000 clients at one request a second: none waits 10 s (the game's timeout)
//   fairness  one user writing records at the size cap from 8 connections: another user's increment
//             stays under 100 ms (p99)
//
// usage: kestrova-backend-attack [--only NAME] [--chunked-mb N] [--header-lines N] [--slow N] [--clients N]
//                                [--seconds S] [--smoke]
// Exit status 0 when every figure run was met (--smoke: when the server answered as it must; the figures
// are shown, not judged, for runs on a loaded machine).
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <csignal>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "RawHttp.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using Clock = std::chrono::steady_clock;
using nlohmann::json;
using raw_http::Connection;
using namespace std::chrono_literals;

// The defaults give the full-size run. `seconds` sets the length of the slow and clients phases
// and, up to a cap of 10, of fairness; the two floods end by size or by the server's answer
// instead.
struct Args {
  std::string only;
  size_t chunkedMb = 1536;
  size_t headerLines = 2000000;
  int slow = 500;
  int clients = 2000;
  double seconds = 15;
};

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

// Picks the nearest rank of a sorted copy, so the caller's samples keep their order. With 200
// samples and p 0.99 the index is 0.99 * 199 + 0.5 = 197.51, cut to 197; p 1 gives 199, the
// maximum. No samples give 0.
double Percentile(std::vector<double> v, double p) {
  if (v.empty()) return 0;
  std::sort(v.begin(), v.end());
  return v[std::min(v.size() - 1, size_t(p * double(v.size() - 1) + 0.5))];
}

// The program built with this tree, or $KESTROVA_BACKEND_PROGRAM (to measure another build the same way).
std::string Program() {
  // A variable that is set but empty counts as unset.
  const char* other = std::getenv("KESTROVA_BACKEND_PROGRAM");
  return other && *other ? other : KESTROVA_BACKEND_PROGRAM;
}

// Given to both the admin command and the server in Start, so the two run under the same settings.
std::map<std::string, std::string> Env() {
  return {{"KESTROVA_CONFIG", "/nonexistent/kestrova.conf"},
          {"KESTROVA_BACKEND_HASH_COST", "min"},
          {"KESTROVA_BACKEND_AUTH_PER_MINUTE", "1000000"},
          {"KESTROVA_BACKEND_AUTH_BURST", "1000000"}};
}

// A kestrova-backend process with the default limits, and an application key.
struct Server {
  // Declared before `process` and therefore destroyed after it: the process object is gone before
  // the directory that holds its database.
  testing_support::TempDir dir;
  std::unique_ptr<testing_support::ChildProcess> process;
  std::string key;
  int port = 0;

  // The order matters: a separate admin run first puts the key into the database file, then the
  // server opens the same file. Returns false if the key could not be made or the server did not
  // announce its port; the phases must not use `key` or `port` after that.
  bool Start() {
    std::string db = (dir / "b.db").string();
    testing_support::ChildProcess admin({Program(), "admin", "--db", db, "create-key", "bench"}, Env());
    while (admin.ReadLine(10s)) {
    }
    // A missing exit status is turned into 1, so an admin run that did not end in time counts as
    // failed.
    if (admin.Wait(10s).value_or(1) != 0) return false;
    key = admin.output().substr(0, admin.output().find('\n'));
    process = std::make_unique<testing_support::ChildProcess>(
        std::vector<std::string>{Program(), "--port", "0", "--db", db}, Env());
    // Port 0 lets the system choose a free port, so the server's first line is the only place to
    // learn it. Waiting for that line also keeps the phases from connecting too early.
    auto first = process->ReadLine(20s);
    if (!first || first->find("listening on") == std::string::npos) return false;
    // The last colon is used because the text may hold earlier ones: "listening on host:40123"
    // gives 40123.
    port = std::stoi(first->substr(first->rfind(':') + 1));
    return true;
  }
  pid_t pid() const { return process->pid(); }
  std::map<std::string, std::string> Key() const { return {{"X-Kestrova-Application-Key", key}}; }
};

// Samples a process's resident memory until stopped; the largest growth over the first sample.
class MemoryWatch {
 public:
  // The base is read in the initialiser list, before the thread starts and before the caller sends
  // anything, so growth counts from the idle server. The thread holds `this`, so the object has to
  // stay where it is.
  explicit MemoryWatch(pid_t pid) : pid_(pid), base_(raw_http::ResidentBytes(pid)) {
    thread_ = std::thread([this] {
      while (!stop_) {
        // Load, compare and store are separate steps, which works because this thread is the only
        // writer until GrowthMb has joined it.
        peak_ = std::max(peak_.load(), raw_http::ResidentBytes(pid_));
        std::this_thread::sleep_for(5ms);
      }
    });
  }
  // Ends the sampling for good, so it is called once the load is over. A later call, such as the
  // destructor's, finds the thread joined and just takes one more sample.
  double GrowthMb() {
    stop_ = true;
    if (thread_.joinable()) thread_.join();
    peak_ = std::max(peak_.load(), raw_http::ResidentBytes(pid_));
    // The sizes are unsigned, so a peak below the base has to become 0 here or the subtraction
    // would wrap to a huge number. A base of 50 MiB and a peak of 62 MiB give 12.
    return double(peak_ > base_ ? peak_ - base_ : 0) / double(1 << 20);
  }
  ~MemoryWatch() { GrowthMb(); }

 private:
  pid_t pid_;
  size_t base_;
  std::atomic<size_t> peak_{0};
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

int failures = 0;
bool gSmoke = false;  // --smoke: timings are shown but not judged (a loaded test machine), answers are

// works: the server answered as it must (the right refusal, no failed request); met: and the figure holds.
void Report(const char* name, bool works, bool met, const std::string& figures) {
  std::printf("%-9s %s  %s\n", name, !works ? "FAILED" : met ? "met   " : "MISSED", figures.c_str());
  std::fflush(stdout);
  if (!works || (!met && !gSmoke)) ++failures;
}

// Sends head, then repeat again and again (up to total bytes) until the server answers; the answer and
// how much had been sent by then.
std::pair<std::optional<raw_http::Response>, size_t> Flood(int port, const std::string& head,
                                                           const std::string& repeat, size_t total) {
  // Sending and reading run side by side because a refusal can come in the middle of the flood. If
  // the answer were read only after the last byte, there would be no telling how much the server
  // took before it refused.
  Connection conn(port);
  if (!conn.ok() || !conn.Send(head)) return {std::nullopt, 0};
  std::optional<raw_http::Response> answer;
  // Set last by the reader, after the answer and the byte count are stored. The sender looks at it
  // before each send, so it can be one or more sends late; that is why the count is taken in the
  // reader.
  std::atomic<bool> answered{false};
  std::atomic<size_t> sent{head.size()}, sentAtAnswer{0};
  std::thread reader([&] {
    answer = conn.Read(60000);
    sentAtAnswer = sent.load();
    answered = true;
  });
  while (!answered && sent < total && conn.Send(repeat)) sent += repeat.size();
  // Also reached when `total` was sent or a send failed. The join then waits for a late answer, up
  // to the reader's 60 s, and makes `answer` ready to be read here.
  reader.join();
  return {answer, sentAtAnswer};
}

// Parsing is told not to throw: a body that is not JSON gives a discarded value, which is no
// object, so only the status is shown. Status 413 with a code of "x" becomes "413 x".
std::string Code(const std::optional<raw_http::Response>& r) {
  if (!r) return "no answer";
  auto j = json::parse(r->body, nullptr, false);
  return std::to_string(r->status) + " " + (j.is_object() ? j.value("code", "") : "");
}

// The closing zero-length chunk is never sent, so the request stays unfinished and the expected
// 413 has to come from a limit, not from handling a complete body.
void Chunked(const Args& a) {
  Server s;
  if (!s.Start()) return Report("chunked", false, false, "the server did not start");
  MemoryWatch memory(s.pid());
  // Chunk sizes are written in hexadecimal: 10000 is 65,536 bytes. With its framing a chunk is 7 +
  // 65,536 + 2 = 65,545 bytes, and resending this one buffer keeps the bench itself small.
  std::string chunk = "10000\r\n" + std::string(0x10000, 'x') + "\r\n";  // 64 KiB chunks, one buffer
  auto [answer, sent] = Flood(s.port, "POST /v1/users HTTP/1.1\r\nHost: x\r\nTransfer-Encoding: chunked\r\n\r\n",
                              chunk, a.chunkedMb << 20);
  double growth = memory.GrowthMb();
  char buf[256];
  std::snprintf(buf, sizeof buf, "a %zu MB chunked body: answered %s after %.1f MB sent; server grew %.1f MB",
                a.chunkedMb, Code(answer).c_str(), double(sent) / (1 << 20), growth);
  Report("chunked", answer && answer->status == 413, growth < 20, buf);
}

void Headers(const Args& a) {
  Server s;
  if (!s.Start()) return Report("headers", false, false, "the server did not start");
  MemoryWatch memory(s.pid());
  std::string batch;
  // Each line is 13 bytes, the factor used below to turn lines into bytes and back. A batch is
  // 130,000 bytes, so the default 2,000,000 lines, 26,000,000 bytes, take 200 sends. The blank
  // line that would end the headers is never sent.
  for (int i = 0; i < 10000; ++i) batch += "X-Filler: 1\r\n";
  auto [answer, sent] = Flood(s.port, "GET /health HTTP/1.1\r\nHost: x\r\n", batch, a.headerLines * 13);
  double growth = memory.GrowthMb();
  char buf[256];
  std::snprintf(buf, sizeof buf, "%zu header lines: answered %s after %.0f lines sent; server grew %.1f MB",
                a.headerLines, Code(answer).c_str(), double(sent) / 13, growth);
  Report("headers", answer && answer->status == 400, growth < 20, buf);
}

void Slow(const Args& a) {
  Server s;
  if (!s.Start()) return Report("slow", false, false, "the server did not start");
  std::vector<std::unique_ptr<Connection>> slow;
  for (int i = 0; i < a.slow; ++i) {
    slow.push_back(std::make_unique<Connection>(s.port));
    // No blank line follows, so the server has an unfinished request on each of these connections
    // for the whole phase.
    slow.back()->Send("GET /health HTTP/1.1\r\n");
  }
  std::atomic<bool> stop{false};
  std::thread dribble([&] {
    // The first byte goes out at once and the next ones at fixed 5 s steps. An "X" without a line
    // end only lengthens an unfinished header line, so the requests never complete.
    auto next = Clock::now();
    while (!stop) {
      if (Clock::now() >= next) {
        for (auto& c : slow) c->Send("X");
        next += 5s;
      }
      // The short sleep, rather than one of 5 s, lets the thread notice `stop` soon and keeps the
      // join below quick.
      std::this_thread::sleep_for(50ms);
    }
  });
  std::vector<double> latencies;
  int failed = 0;
  auto end = Clock::now() + std::chrono::duration<double>(a.seconds);
  while (Clock::now() < end) {
    auto t0 = Clock::now();
    auto r = raw_http::Call(s.port, "GET", "/health", {}, "", "", 10000);
    if (!r || r->status != 200) ++failed;
    // Failed probes are timed too, so one that waited its full 10 s shows in the p99 as well as in
    // the failure count.
    latencies.push_back(Ms(Clock::now() - t0));
    std::this_thread::sleep_for(10ms);
  }
  stop = true;
  dribble.join();
  char buf[256];
  std::snprintf(buf, sizeof buf, "%d slow connections: %zu /health probes, p50 %.2f ms, p99 %.2f ms, max %.2f ms, %d failed",
                a.slow, latencies.size(), Percentile(latencies, 0.5), Percentile(latencies, 0.99),
                Percentile(latencies, 1), failed);
  Report("slow", failed == 0, Percentile(latencies, 0.99) < 100, buf);
}

// Keep-alive clients, each sending one request a second, spread over a few threads that poll them.
void Clients(const Args& a) {
  Server s;
  if (!s.Start()) return Report("clients", false, false, "the server did not start");
  const std::string request = raw_http::RequestText("GET", "/v1/time", s.Key());
  const int threads = 8;
  std::atomic<long> answered{0}, timeouts{0}, errors{0};
  // One list per thread, so samples are added without a lock; they are merged only after the
  // joins.
  std::vector<std::vector<double>> latencies(threads);
  std::vector<std::thread> workers;
  auto start = Clock::now();
  auto end = start + std::chrono::duration<double>(a.seconds);
  for (int t = 0; t < threads; ++t)
    workers.emplace_back([&, t] {
      struct Client {
        std::unique_ptr<Connection> conn;
        Clock::time_point next, sentAt;
        bool waiting = false;
        std::string in;
      };
      std::vector<Client> mine;
      // Deals the clients out in steps of the thread count: thread 3 gets clients 3, 11, 19 and so
      // on, 250 for each thread with 2,000 clients.
      for (int i = t; i < a.clients; i += threads) {
        Client c;
        c.conn = std::make_unique<Connection>(s.port);
        // Spreads the first requests over one second so they don't arrive as a single burst: of
        // 2,000 clients, number 500 starts at 250 ms and number 1,000 at 500 ms. The division
        // needs at least one client, which main ensures.
        c.next = start + std::chrono::milliseconds(i * 1000 / a.clients);
        mine.push_back(std::move(c));
      }
      std::vector<pollfd> fds(mine.size());
      while (Clock::now() < end) {
        auto now = Clock::now();
        for (size_t i = 0; i < mine.size(); ++i) {
          Client& c = mine[i];
          if (!c.conn) continue;
          // The connection is replaced and the partial input dropped, since a late answer on the
          // old one would be taken for the answer to the next request.
          if (c.waiting && now - c.sentAt > 10s) {
            ++timeouts;
            c.waiting = false;
            c.conn = std::make_unique<Connection>(s.port);
            c.in.clear();
          }
          if (!c.waiting && now >= c.next) {
            if (!c.conn->Send(request)) {
              ++errors;
              c.conn = std::make_unique<Connection>(s.port);
              continue;
            }
            c.waiting = true;
            c.sentAt = now;
            // Counted from the time the request was due, not from now. A client held up by a slow
            // answer therefore sends its overdue requests one after another until it is back on
            // schedule.
            c.next += 1s;
          }
          // With no events asked for, poll still reports errors and hang-ups, so a connection lost
          // between two requests is noticed too.
          fds[i] = {c.conn->fd(), short(c.waiting ? POLLIN : 0), 0};
        }
        // The 5 ms limit makes the loop come round to send requests that fall due while no answer
        // arrives.
        poll(fds.data(), fds.size(), 5);
        for (size_t i = 0; i < mine.size(); ++i) {
          Client& c = mine[i];
          if (!c.conn || !(fds[i].revents & (POLLIN | POLLHUP | POLLERR))) continue;
          char buf[4096];
          ssize_t n = recv(c.conn->fd(), buf, sizeof buf, MSG_DONTWAIT);
          // Zero means the server closed the connection. Either way the client goes on with a new
          // one, and a request that was waiting counts as an error, not as a timeout.
          if (n <= 0) {
            ++errors;
            c.waiting = false;
            c.conn = std::make_unique<Connection>(s.port);
            c.in.clear();
            continue;
          }
          c.in.append(buf, size_t(n));
          // An answer can arrive in pieces, so the input is kept until the head, its 4-byte end
          // and the body are all there. A head end found at 120 with a length of 30 needs 154
          // bytes. No Content-Length counts as an empty body.
          size_t head = c.in.find("\r\n\r\n");
          if (head == std::string::npos) continue;
          size_t at = c.in.find("Content-Length: ");
          size_t length = at == std::string::npos ? 0 : std::strtoul(c.in.c_str() + at + 16, nullptr, 10);
          if (c.in.size() < head + 4 + length) continue;
          c.in.erase(0, head + 4 + length);
          c.waiting = false;
          ++answered;
          latencies[size_t(t)].push_back(Ms(Clock::now() - c.sentAt));
        }
      }
    });
  for (auto& w : workers) w.join();
  std::vector<double> all;
  for (auto& l : latencies) all.insert(all.end(), l.begin(), l.end());
  char buf[256];
  std::snprintf(buf, sizeof buf,
                "%d clients at 1 request/s for %.0f s: %ld answered, %ld timed out (10 s), %ld connection errors; "
                "p50 %.2f ms, p99 %.2f ms, max %.1f ms",
                a.clients, a.seconds, long(answered), long(timeouts), long(errors), Percentile(all, 0.5),
                Percentile(all, 0.99), Percentile(all, 1));
  // Timeouts are the figure being judged, so --smoke forgives them; connection errors, or no
  // answer at all, fail either way. Requests still waiting when the time ends are in none of the
  // counts.
  Report("clients", errors == 0 && answered > 0, timeouts == 0, buf);
}

void Fairness(const Args& a) {
  Server s;
  if (!s.Start()) return Report("fairness", false, false, "the server did not start");
  // Signs a user up and creates one record with that user's session token, so each of the two
  // users later writes to a record of its own.
  auto user = [&](const std::string& name, std::string* token, std::string* path) {
    auto u = raw_http::Call(s.port, "POST", "/v1/users", s.Key(), json{{"userName", name}, {"password", "pw"}}.dump());
    if (!u || u->status != 201) return false;
    *token = json::parse(u->body)["sessionToken"];
    auto h = s.Key();
    h["X-Kestrova-Session-Token"] = *token;
    auto r = raw_http::Call(s.port, "POST", "/v1/classes/UserClass", h, R"({"fields":{"loginTimes":0}})");
    if (!r || r->status != 201) return false;
    *path = "/v1/classes/UserClass/" + json::parse(r->body)["objectId"].get<std::string>();
    return true;
  };
  std::string bigToken, bigPath, token, path;
  if (!user("writer", &bigToken, &bigPath) || !user("player", &token, &path))
    return Report("fairness", false, false, "could not make the users");
  // Just under the default body limit (1 MiB) and record cap (1 MiB): each write replaces the whole record.
  auto bigHeaders = s.Key();
  bigHeaders["X-Kestrova-Session-Token"] = bigToken;
  // The blob and its 22 bytes of JSON around it make 1,000,022 bytes, below the 1,048,576 of 1
  // MiB.
  std::string bigBody = json{{"fields", {{"blob", std::string(1000000, 'b')}}}}.dump();
  const std::string bigRequest = raw_http::RequestText("PUT", bigPath, bigHeaders, bigBody);
  std::atomic<bool> stop{false};
  std::atomic<long> bigWrites{0}, bigRefused{0};
  std::vector<std::thread> writers;
  for (int w = 0; w < 8; ++w)
    writers.emplace_back([&] {
      Connection c(s.port);
      while (!stop && c.Send(bigRequest)) {
        auto r = c.Read(30000);
        // A writer without an answer gives up while the others go on; a refusal is only counted
        // and the writer tries again.
        if (!r) break;
        if (r->status == 200)
          ++bigWrites;
        else
          ++bigRefused;
      }
    });
  // Gives the writers time to get going, so the increments are measured under load from the start.
  std::this_thread::sleep_for(500ms);
  auto h = s.Key();
  h["X-Kestrova-Session-Token"] = token;
  const std::string increment =
      raw_http::RequestText("PUT", path, h, R"({"fields":{"loginTimes":{"__op":"Increment","amount":1}}})");
  Connection c(s.port);
  std::vector<double> latencies;
  int failed = 0;
  auto start = Clock::now();
  auto end = start + std::chrono::duration<double>(std::min(a.seconds, 10.0));
  // Writes from the warm-up are subtracted later, so the rate covers only the measured time. The
  // refused count covers the whole run.
  long bigBefore = bigWrites;
  while (Clock::now() < end) {
    auto t0 = Clock::now();
    std::optional<raw_http::Response> r;
    if (c.Send(increment)) r = c.Read(10000);
    if (!r || r->status != 200) ++failed;
    latencies.push_back(Ms(Clock::now() - t0));
    std::this_thread::sleep_for(20ms);
  }
  // Taken before the writers are stopped, so the time they need to finish their last request does
  // not lower the rate.
  double elapsed = std::chrono::duration<double>(Clock::now() - start).count();
  long bigDuring = bigWrites - bigBefore;
  stop = true;
  for (auto& w : writers) w.join();
  char buf[320];
  std::snprintf(buf, sizeof buf,
                "another user's increments while one writes 1 MB records from 8 connections (%.1f writes/s, %ld "
                "refused): %zu increments, p50 %.2f ms, p99 %.2f ms, max %.1f ms, %d failed",
                double(bigDuring) / elapsed, long(bigRefused), latencies.size(), Percentile(latencies, 0.5),
                Percentile(latencies, 0.99), Percentile(latencies, 1), failed);
  // At least one big write must have succeeded meanwhile; otherwise the increments had no
  // competition and their p99 would say nothing.
  Report("fairness", failed == 0 && bigDuring > 0, Percentile(latencies, 0.99) < 100, buf);
}

}  // namespace

int main(int argc, char** argv) {
  // The server may close a connection while a phase is still sending. Without this the signal
  // would end the whole bench; ignored, the send just fails.
  signal(SIGPIPE, SIG_IGN);
  Args a;
  for (int i = 1; i < argc; i += 2) {
    if (std::string(argv[i]) == "--smoke") {
      gSmoke = true;
      // This option has no value, so stepping back makes the loop's step of 2 a step of 1: from
      // index 1 to 0, then on to 2.
      --i;
      continue;
    }
    if (i + 1 >= argc) {
      std::fprintf(stderr, "%s needs a value\n", argv[i]);
      return 2;
    }
    std::string k = argv[i], v = argv[i + 1];
    if (k == "--only") a.only = v;
    else if (k == "--chunked-mb") a.chunkedMb = std::stoul(v);
    else if (k == "--header-lines") a.headerLines = std::stoul(v);
    else if (k == "--slow") a.slow = std::stoi(v);
    else if (k == "--clients") a.clients = std::max(1, std::stoi(v));
    else if (k == "--seconds") a.seconds = std::max(0.5, std::stod(v));
    else {
      std::fprintf(stderr, "usage: kestrova-backend-attack [--only chunked|headers|slow|clients|fairness] "
                           "[--chunked-mb N] [--header-lines N] [--slow N] [--clients N] [--seconds S]\n");
      return 2;
    }
  }
  std::printf("kestrova-backend attacks against %s, %u cores\n", Program().c_str(), std::thread::hardware_concurrency());
  const std::pair<const char*, void (*)(const Args&)> phases[] = {
      {"chunked", Chunked}, {"headers", Headers}, {"slow", Slow}, {"clients", Clients}, {"fairness", Fairness}};
  // Each phase starts its own server, so memory growth and leftover connections from one do not
  // affect the figures of the next.
  for (auto& [name, run] : phases)
    if (a.only.empty() || a.only == name) run(a);
  return failures == 0 ? 0 : 1;
}
