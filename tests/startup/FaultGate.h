#pragma once
// A pass-through HTTP gate on 127.0.0.1 between the game's client and a real kestrova-backend: it forwards
// every request and answer unchanged, counts them, and can answer chosen requests with a backend error
// instead (a rejected key header once, a database failure on one save), so failures arrive exactly where a
// test needs them.
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

class FaultGate {
 public:
  explicit FaultGate(int backendPort);
  ~FaultGate();
  FaultGate(const FaultGate&) = delete;
  FaultGate& operator=(const FaultGate&) = delete;

  int port() const { return port_; }
  std::string url() const { return "http://127.0.0.1:" + std::to_string(port_); }

  // The next `times` requests with this method whose path starts with pathPrefix get this answer.
  void Fail(const std::string& method, const std::string& pathPrefix, int times, int status, const std::string& code);
  // Requests seen (forwarded or failed) with this method whose path starts with pathPrefix.
  int Seen(const std::string& method, const std::string& pathPrefix) const;
  int SeenTotal() const;

 private:
  struct Impl;
  std::unique_ptr<Impl> impl_;
  int port_ = 0;
};
