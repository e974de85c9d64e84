/*
 * Runs the whole backend inside the calling process, reachable only over loopback. The constructor
 * opens the store, builds the service on it, seeds the key and records, then binds a socket and
 * hands the server loop to one thread. Shutdown goes the other way: stop the loop, join the
 * thread, then free the parts. A configured url bypasses all of this.
 */
#include "Embedded.h"

#include <thread>

#include "Admin.h"
#include "HttpServer.h"
#include "Options.h"
#include "Service.h"
#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/cloud/Config.h"

namespace backend {

EmbeddedOptions EmbeddedOptions::FromSettings() {
  cloud::Config c = cloud::Config::FromSettings();
  EmbeddedOptions o;
  o.appKey = c.appKey;
  o.versionRecordId = c.versionRecordId;
  o.gameInfoRecordId = c.gameInfoRecordId;
  o.hashCost = Settings::GetString("backend.hash_cost", o.hashCost);
  return o;
}

// Each part is built on the one above it, and members are destroyed in reverse, so the server goes
// before the service and the service before the store.
struct EmbeddedBackend::Impl {
  std::unique_ptr<Store> store;
  std::unique_ptr<Service> service;
  std::unique_ptr<HttpServer> http;
  std::thread thread;
  int port = 0;
};

EmbeddedBackend::EmbeddedBackend(const std::filesystem::path& dbFile, EmbeddedOptions options)
    : impl_(std::make_unique<Impl>()) {
  StoreOptions so;
  so.target = dbFile.string();
  so.connections = 2;  // one player: a writer and two readers are plenty
  impl_->store = OpenStore(so);
  ServiceOptions svc;
  if (!ParseHashCost(options.hashCost, &svc.hashCost)) throw std::runtime_error("bad hash cost " + options.hashCost);
  svc.hashSlots = 2;
  impl_->service = std::make_unique<Service>(*impl_->store, svc);
  int64_t now = impl_->service->NowMs();
  AddAppKey(*impl_->store, options.appKey, "embedded", now);
  MakeFirstRunRecords(*impl_->store, options.versionRecordId, options.gameInfoRecordId, options.version, now);
  HttpOptions ho;
  ho.host = "127.0.0.1";
  ho.port = 0;
  ho.threads = 8;
  ho.keepAliveSeconds = 2;  // stopping waits for idle kept-alive connections
  impl_->http = std::make_unique<HttpServer>(*impl_->service, ho);
  // Port 0 lets the system pick a free port. Binding here, before the thread starts, means port()
  // and url() are right once the constructor returns, and a bind failure throws to the caller.
  impl_->port = impl_->http->Bind();
  impl_->thread = std::thread([http = impl_->http.get()] { http->Run(); });
  Log::Write("embedded backend on 127.0.0.1:" + std::to_string(impl_->port));
}

EmbeddedBackend::~EmbeddedBackend() {
  // Run returns only after Stop, so joining first would hang.
  impl_->http->Stop();
  if (impl_->thread.joinable()) impl_->thread.join();
}

cloud::Config GameBackendConfig(const std::filesystem::path& dataDir, std::unique_ptr<EmbeddedBackend>* embedded) {
  cloud::Config config = cloud::Config::FromSettings();
  if (!config.url.empty()) return config;
  try {
    *embedded = std::make_unique<EmbeddedBackend>(dataDir / "backend.db", EmbeddedOptions::FromSettings());
    config.url = (*embedded)->url();
  } catch (const std::exception& e) {
    Log::Error(std::string("the embedded backend could not start: ") + e.what());
  }
  return config;
}

int EmbeddedBackend::port() const { return impl_->port; }
std::string EmbeddedBackend::url() const { return "http://127.0.0.1:" + std::to_string(impl_->port); }

}  // namespace backend
