// The backend's metrics in-process: what each request adds, the store's timings, routes that never carry a
// client's own text, and who may read GET /metrics.
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "backend/Admin.h"
#include "backend/BackendMetrics.h"
#include "backend/Options.h"
#include "backend/Service.h"

namespace backend {
namespace {

// The value of one sample line ("name{labels} value"), or -1 if the scrape has none.
double Sample(const std::string& text, const std::string& series) {
  // The newline in front and the space behind anchor the whole series name, so a longer name that
  // merely contains this one is passed over.
  size_t at = text.find("\n" + series + " ");
  if (at == std::string::npos) return -1;
  // The 2 skips that newline and space. For a series of 7 characters found at 10, the number
  // starts at 19, and stod stops at the end of the line.
  return std::stod(text.substr(at + series.size() + 2));
}

// Runs a Service over an in-memory store, with both reporting into one Metrics object, and passes
// requests straight to Handle without a socket. The member order matters: metrics_ is declared
// first, so it is destroyed last, after the store and the service that were given its address.
class BackendMetricsTest : public ::testing::Test {
 protected:
  BackendMetricsTest() {
    StoreOptions so;
    so.target = ":memory:";
    store_ = OpenStore(so, &metrics_);
    ServiceOptions o;
    // Signing up hashes a password, so the cheapest setting keeps these tests quick.
    o.hashCost = HashCost::Min;
    o.authBurst = 1000;
    o.metrics = &metrics_;
    o.metricsToken = "scrape-secret";
    service_ = std::make_unique<Service>(*store_, o);
    key_ = CreateAppKey(*store_, "test", 0);
  }
  Response Send(const std::string& method, const std::string& path, const std::string& body = "",
                const std::string& from = "127.0.0.1", std::map<std::string, std::string> headers = {}) {
    Request r;
    r.method = method;
    r.path = path;
    r.remoteAddr = from;
    r.body = body;
    r.headers = std::move(headers);
    // A key the caller passes wins, which lets a test send a wrong one; otherwise the valid key is
    // filled in. Requests for /metrics carry it too, so their 403s also show that an application
    // key does not open that page.
    if (!r.headers.count(kAppKeyHeader)) r.headers[kAppKeyHeader] = key_;
    return service_->Handle(r);
  }
  Metrics metrics_;
  std::unique_ptr<Store> store_;
  std::unique_ptr<Service> service_;
  std::string key_;
};

TEST_F(BackendMetricsTest, EachRequestCountsByRouteStatusAndErrorCode) {
  // The same body is sent twice: the first creates the user with 201, the second meets the taken
  // name and gets 409.
  const std::string signUp = R"({"userName":"ann","password":"pw"})";
  EXPECT_EQ(Send("POST", "/v1/users", signUp).status, 201);
  EXPECT_EQ(Send("POST", "/v1/users", signUp).status, 409);
  EXPECT_EQ(Send("GET", "/v1/time", "", "127.0.0.1", {{kAppKeyHeader, "wrong"}}).status, 401);
  EXPECT_EQ(Send("GET", "/v1/classes/SecretName/x1").status, 404);
  EXPECT_EQ(Send("BREW", "/v1/users").status, 405);
  std::string text = metrics_.Render();
  struct Case {
    const char* series;
    double value;
  };
  // The request counter is split by route, method and status, but the timing only by route. Its
  // count of 3 for /v1/users is therefore the 201, the 409 and the 405 together.
  for (const Case& c : {
           Case{R"(kestrova_backend_requests_total{route="/v1/users",method="POST",status="201"})", 1},
           Case{R"(kestrova_backend_requests_total{route="/v1/users",method="POST",status="409"})", 1},
           Case{R"(kestrova_backend_requests_total{route="/v1/time",method="GET",status="401"})", 1},
           Case{R"(kestrova_backend_requests_total{route="/v1/classes/{class}/{id}",method="GET",status="404"})", 1},
           Case{R"(kestrova_backend_requests_total{route="/v1/users",method="other",status="405"})", 1},
           Case{R"(kestrova_backend_errors_total{code="E409001"})", 1},
           Case{R"(kestrova_backend_errors_total{code="E401001"})", 1},
           Case{R"(kestrova_backend_request_seconds_count{route="/v1/users"})", 3},
       })
    EXPECT_EQ(Sample(text, c.series), c.value) << c.series << "\n" << text;
  // The store was read (the name, the key) and written (the user and its session).
  EXPECT_GE(Sample(text, R"(kestrova_backend_store_seconds_count{op="read"})"), 2) << text;
  EXPECT_GE(Sample(text, R"(kestrova_backend_store_seconds_count{op="write"})"), 1) << text;
  // Zero is not the same as absent, for which Sample gives -1. The series has to be there before
  // any error, and the refused duplicate name must not count as a failed write.
  EXPECT_EQ(Sample(text, R"(kestrova_backend_store_errors_total{op="write"})"), 0) << text;
  EXPECT_EQ(text.find("SecretName"), std::string::npos) << "a client's own text in a label";
  EXPECT_EQ(text.find("BREW"), std::string::npos) << "a client's own method in a label";
}

TEST_F(BackendMetricsTest, OnlyLoopbackOrTheTokenReadsTheMetrics) {
  struct Case {
    const char* from;
    const char* authorization;
    int status;
  };
  // Loopback passes in its IPv4, IPv6 and IPv4-mapped forms without a token. Any other address
  // needs the exact token behind "Bearer ", so the bare token is refused, and an empty address
  // does not pass as local.
  for (const Case& c : {Case{"127.0.0.1", "", 200}, Case{"::1", "", 200}, Case{"::ffff:127.0.0.1", "", 200},
                        Case{"192.0.2.7", "", 403}, Case{"192.0.2.7", "Bearer wrong", 403},
                        Case{"192.0.2.7", "scrape-secret", 403}, Case{"192.0.2.7", "Bearer scrape-secret", 200},
                        Case{"", "", 403}}) {
    std::map<std::string, std::string> headers;
    if (*c.authorization) headers["authorization"] = c.authorization;
    Response r = Send("GET", "/metrics", "", c.from, headers);
    EXPECT_EQ(r.status, c.status) << c.from << " " << c.authorization;
    if (r.status == 200) {
      EXPECT_EQ(r.contentType, "text/plain; version=0.0.4; charset=utf-8");
      EXPECT_NE(r.body.find("# TYPE kestrova_backend_requests_total counter"), std::string::npos);
    } else {
      // A missing code falls back to "" and fails the comparison, whereas a body that is not JSON
      // throws and fails the test.
      EXPECT_EQ(nlohmann::json::parse(r.body).value("code", ""), "E403003") << r.body;
    }
  }
  EXPECT_EQ(Send("POST", "/metrics").status, 405);
}

TEST(BackendMetricsRoutes, NameEveryPathByItsShape) {
  struct Case {
    const char* path;
    const char* route;
  };
  // Names and ids collapse into placeholders and unknown or overlong paths into "other", which
  // bounds the number of label values however many different paths clients ask for.
  for (const Case& c : {Case{"/health", "/health"}, Case{"/metrics", "/metrics"}, Case{"/v1/time", "/v1/time"},
                        Case{"/v1/login", "/v1/login"}, Case{"/v1/logout", "/v1/logout"},
                        Case{"/v1/users", "/v1/users"}, Case{"/v1/users/me", "/v1/users/{id}"},
                        Case{"/v1/classes/GameInfo", "/v1/classes/{class}"},
                        Case{"/v1/classes/SaveData/abc", "/v1/classes/{class}/{id}"}, Case{"/", "other"},
                        Case{"/v2/time", "other"}, Case{"/v1/what", "other"}, Case{"/v1/a/b/c/d", "other"}})
    EXPECT_STREQ(Metrics::RouteOf(c.path), c.route) << c.path;
}

TEST(BackendMetricsOff, NoMetricsNoPage) {
  // Neither the store nor the service is given a Metrics object here. The request comes from
  // loopback, which gets a 200 when metrics are on, so the 404 is not a matter of access.
  StoreOptions so;
  so.target = ":memory:";
  auto store = OpenStore(so);
  ServiceOptions o;
  o.hashCost = HashCost::Min;
  Service service(*store, o);
  Request r;
  r.method = "GET";
  r.path = "/metrics";
  r.remoteAddr = "127.0.0.1";
  EXPECT_EQ(service.Handle(r).status, 404);
}

}  // namespace
}  // namespace backend
