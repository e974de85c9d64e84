// The metrics registry's text format, checked against exact text and by Prometheus' own checker, and the
// small HTTP endpoint the room server serves it on.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <stdexcept>
#include <thread>

#include "RawHttp.h"
#include "metrics/Endpoint.h"
#include "metrics/Registry.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using metrics::Registry;

// promtool's verdict on a scrape: "" when it passes, else what it said.
std::string PromtoolProblems(const std::string& text) {
  testing_support::TempDir dir;
  std::ofstream(dir / "scrape.txt") << text;
  testing_support::ChildProcess check({"/bin/sh", "-c", "promtool check metrics < " + (dir / "scrape.txt").string()});
  while (check.ReadLine()) {
  }
  auto rc = check.Wait();
  return rc == 0 ? "" : "promtool exit " + std::to_string(rc.value_or(-1)) + ": " + check.output();
}

TEST(RegistryTest, WritesEachKindInTheTextFormat) {
  Registry r;
  auto& requests = r.AddCounter("demo_requests_total", "Requests by route.\nSecond line with a \\.", {"route"});
  requests.With({"/v1/\"quoted\"\\path"}).Add(3);
  requests.With({"/health"}).Add();
  r.AddGauge("demo_rooms", "Rooms open.")().Set(2.5);
  auto& h = r.AddHistogram("demo_latency_seconds", "Latency.", {}, {0.125, 1})();
  for (double v : {0.0625, 0.125, 0.5, 3.0}) h.Observe(v);
  r.AddCollector({"demo_outside_total"}, [](metrics::Writer& w) {
    w.Family("demo_outside_total", "Kept elsewhere.", "counter");
    w.Sample("demo_outside_total", {{"kind", "a"}}, uint64_t(7));
  });
  EXPECT_EQ(r.Render(),
            "# HELP demo_requests_total Requests by route.\\nSecond line with a \\\\.\n"
            "# TYPE demo_requests_total counter\n"
            "demo_requests_total{route=\"/health\"} 1\n"
            "demo_requests_total{route=\"/v1/\\\"quoted\\\"\\\\path\"} 3\n"
            "# HELP demo_rooms Rooms open.\n"
            "# TYPE demo_rooms gauge\n"
            "demo_rooms 2.5\n"
            "# HELP demo_latency_seconds Latency.\n"
            "# TYPE demo_latency_seconds histogram\n"
            "demo_latency_seconds_bucket{le=\"0.125\"} 2\n"
            "demo_latency_seconds_bucket{le=\"1\"} 3\n"
            "demo_latency_seconds_bucket{le=\"+Inf\"} 4\n"
            "demo_latency_seconds_sum 3.6875\n"
            "demo_latency_seconds_count 4\n"
            "# HELP demo_outside_total Kept elsewhere.\n"
            "# TYPE demo_outside_total counter\n"
            "demo_outside_total{kind=\"a\"} 7\n");
  r.AddProcessMetrics();
  EXPECT_EQ(PromtoolProblems(r.Render()), "");
}

TEST(RegistryTest, RefusesWhatPrometheusWouldNotTake) {
  Registry r;
  r.AddCounter("a_total", "A.");
  EXPECT_THROW(r.AddCounter("a_total", "Again."), std::logic_error);
  EXPECT_THROW(r.AddGauge("a_total", "As a gauge."), std::logic_error);
  EXPECT_THROW(r.AddCollector({"a_total"}, [](metrics::Writer&) {}), std::logic_error);
  EXPECT_THROW(r.AddCounter("requests", "A counter without _total."), std::logic_error);
  EXPECT_THROW(r.AddGauge("9lives", "Starts with a digit."), std::logic_error);
  EXPECT_THROW(r.AddGauge("bad-name", "A dash."), std::logic_error);
  EXPECT_THROW(r.AddGauge("g", "Reserved label.", {"le"}), std::logic_error);
  EXPECT_THROW(r.AddGauge("g2", "Reserved label.", {"__x"}), std::logic_error);
  EXPECT_THROW(r.AddHistogram("h_seconds", "Bounds out of order.", {}, {1, 0.5}), std::logic_error);
  auto& f = r.AddGauge("labelled", "Two labels.", {"mode", "region"});
  EXPECT_THROW(f.With({"race"}), std::logic_error);
}

TEST(RegistryTest, CountsFromManyThreadsWithoutLosingAny) {
  Registry r;
  auto& c = r.AddCounter("hits_total", "Hits.")();
  auto& h = r.AddHistogram("work_seconds", "Work.", {}, {0.5})();
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 20000; ++i) {
        c.Add();
        h.Observe(i % 2 ? 1.0 : 0.25);
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(c.value(), 80000u);
  auto s = h.Read();
  EXPECT_EQ(s.cumulative, (std::vector<uint64_t>{40000, 80000}));
  EXPECT_DOUBLE_EQ(s.sum, 40000 * 1.0 + 40000 * 0.25);
}

TEST(EndpointTest, ServesTheRegistryAtSlashMetricsOnly) {
  Registry r;
  auto& c = r.AddCounter("served_things_total", "Things.")();
  metrics::Endpoint e(r);
  std::string error;
  ASSERT_TRUE(e.Start("127.0.0.1", 0, &error)) << error;
  ASSERT_GT(e.port(), 0);
  // A connection that never sends its request holds no scrape up.
  raw_http::Connection silent(e.port());
  ASSERT_TRUE(silent.ok());

  c.Add(41);
  auto ok = raw_http::Call(e.port(), "GET", "/metrics?name[]=x");
  ASSERT_TRUE(ok);
  EXPECT_EQ(ok->status, 200);
  EXPECT_NE(ok->head.find("text/plain; version=0.0.4"), std::string::npos) << ok->head;
  EXPECT_NE(ok->body.find("served_things_total 41\n"), std::string::npos) << ok->body;
  c.Add();
  auto again = raw_http::Call(e.port(), "GET", "/metrics");
  ASSERT_TRUE(again);
  EXPECT_NE(again->body.find("served_things_total 42\n"), std::string::npos);

  struct Case {
    const char* method;
    const char* path;
    int status;
  };
  for (const Case& k : {Case{"GET", "/", 404}, Case{"GET", "/metrics/x", 404}, Case{"POST", "/metrics", 405}}) {
    auto r2 = raw_http::Call(e.port(), k.method, k.path);
    ASSERT_TRUE(r2) << k.method << " " << k.path;
    EXPECT_EQ(r2->status, k.status) << k.method << " " << k.path;
  }
  raw_http::Connection huge(e.port());
  huge.Send("GET /metrics HTTP/1.1\r\nX: " + std::string(10000, 'a'));
  auto refused = huge.Read(3000);
  ASSERT_TRUE(refused);
  EXPECT_EQ(refused->status, 431);
  e.Stop();
  EXPECT_FALSE(raw_http::Call(e.port(), "GET", "/metrics", {}, "", "", 500));
}

// A scraper that holds connections open, trickles its request or never reads the answer is cut off at
// the deadlines, and connections past the limit are closed at once; a well-behaved scrape gets through.
TEST(EndpointTest, CutsOffSlowAndSurplusScrapers) {
  Registry r;
  r.AddCounter("served_things_total", "Things.")().Add(7);
  metrics::Endpoint e(r, metrics::EndpointLimits{.maxConnections = 3, .maxRequestBytes = 1024, .timeoutMs = 1000});
  ASSERT_TRUE(e.Start("127.0.0.1", 0));

  // A byte every 100 ms never finishes within the request's deadline, though no single wait is long.
  raw_http::Connection trickle(e.port());
  const std::string request = "GET /metrics HTTP/1.1\r\nHost: x\r\nX-Pad: " + std::string(40, 'a') + "\r\n\r\n";
  const auto start = std::chrono::steady_clock::now();
  bool cut = false;
  for (char ch : request) {
    if (!trickle.Send(std::string_view(&ch, 1))) {
      cut = true;
      break;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    if (trickle.ClosedByPeer(1)) {
      cut = true;
      break;
    }
  }
  EXPECT_TRUE(cut);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(4000));

  {
    // Two silent connections and a well-behaved scrape fill the limit; the fourth is closed unanswered.
    raw_http::Connection silent1(e.port()), silent2(e.port());
    ASSERT_TRUE(silent1.ok() && silent2.ok());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    raw_http::Connection good(e.port());
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    raw_http::Connection surplus(e.port());
    EXPECT_TRUE(surplus.ClosedByPeer(500));
    ASSERT_TRUE(good.Send(raw_http::RequestText("GET", "/metrics")));
    auto ok = good.Read(2000);
    ASSERT_TRUE(ok);
    EXPECT_NE(ok->body.find("served_things_total 7\n"), std::string::npos);
    // The silent ones are closed at their deadline, which frees their places.
    EXPECT_TRUE(silent1.ClosedByPeer(3000));
    EXPECT_TRUE(silent2.ClosedByPeer(3000));
  }
  auto again = raw_http::Call(e.port(), "GET", "/metrics", {}, "", "", 2000);
  ASSERT_TRUE(again);
  EXPECT_EQ(again->status, 200);

  // A request past the byte limit is refused, and garbage that is not HTTP gets a 400.
  auto big = raw_http::Call(e.port(), "GET", "/metrics", {{"X-Pad", std::string(2000, 'b')}}, "", "", 2000);
  ASSERT_TRUE(big);
  EXPECT_EQ(big->status, 431);
  raw_http::Connection garbage(e.port());
  garbage.Send("\x01\x02 not http at all\r\n\r\n");
  auto bad = garbage.Read(2000);
  ASSERT_TRUE(bad);
  EXPECT_EQ(bad->status, 400);
  // Counted once the write completes, which may be just after the client has read the answer.
  for (int i = 0; i < 100 && e.served() < 4; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  EXPECT_EQ(e.served(), 4u);
}

TEST(EndpointTest, SaysWhyItCannotListen) {
  Registry r;
  metrics::Endpoint a(r), b(r);
  ASSERT_TRUE(a.Start("127.0.0.1", 0));
  std::string error;
  EXPECT_FALSE(b.Start("127.0.0.1", a.port(), &error));
  EXPECT_NE(error.find("cannot listen"), std::string::npos) << error;
  EXPECT_FALSE(b.Start("localhost", 0, &error));
  EXPECT_NE(error.find("not an IP address"), std::string::npos) << error;
}

}  // namespace
