// Fuzz target: arbitrary requests straight into the request handlers (no sockets). Input layout:
// byte 0 picks the method and which headers are sent; then the path up to the first newline; the rest is
// the body. A valid key and a live session token are available so deep paths are reachable.
#include <cstddef>
#include <cstdint>
#include <string>

#include "backend/Admin.h"
#include "backend/Options.h"
#include "backend/Service.h"

namespace {

struct World {
  std::unique_ptr<backend::Store> store;
  std::unique_ptr<backend::Service> service;
  std::string key, token, recordPath;
  World() {
    backend::StoreOptions so;
    so.target = ":memory:";
    store = backend::OpenStore(so);
    backend::ServiceOptions o;
    o.hashCost = backend::HashCost::Min;
    o.hashSlots = 1;
    o.authBurst = 1e9;
    o.authPerMinute = 1e9;
    o.maxBodyBytes = 4096;
    service = std::make_unique<backend::Service>(*store, o);
    key = backend::CreateAppKey(*store, "fuzz", 0);
    backend::SetOperatorRecord(*store, "GameInfo", "gameinfo0", {{"TeamBattleSec", 180}}, 0);
    backend::Request r;
    r.method = "POST";
    r.path = "/v1/users";
    r.headers[backend::kAppKeyHeader] = key;
    r.body = R"({"userName":"fuzzer","password":"pw"})";
    auto out = nlohmann::json::parse(service->Handle(r).body);
    token = out["sessionToken"];
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static World w;
  if (size == 0) return 0;
  static const char* kMethods[] = {"GET", "POST", "PUT", "DELETE"};
  backend::Request r;
  uint8_t flags = data[0];
  r.method = kMethods[flags & 3];
  std::string rest(reinterpret_cast<const char*>(data + 1), size - 1);
  size_t nl = rest.find('\n');
  r.path = rest.substr(0, nl);
  if (nl != std::string::npos) r.body = rest.substr(nl + 1);
  if (flags & 4) r.headers[backend::kAppKeyHeader] = w.key;
  if (flags & 8) r.headers[backend::kSessionHeader] = w.token;
  if (flags & 16) r.headers[backend::kSessionHeader] = r.body.substr(0, 64);
  r.remoteAddr = "127.0.0.1";
  backend::Response out = w.service->Handle(r);
  // Every answer is a JSON object with a code when it is a refusal.
  auto body = nlohmann::json::parse(out.body, nullptr, false);
  if (!body.is_object()) __builtin_trap();
  if (out.status >= 400 && !body.contains("code")) __builtin_trap();
  if (out.status >= 500) __builtin_trap();  // no input may reach an internal error
  return 0;
}
