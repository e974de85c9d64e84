#pragma once
// The base of the backend classes (account, game info, version check, status overlay): the two callback
// kinds they pass around and the small helpers they share.
#include <functional>
#include <string>

#include "platform/cloud/Client.h"
#include "platform/engine/Object.h"

// A step finished well.
using SVSucceed = std::function<void()>;

// What OK on an error panel runs (the retry of the failed step). It carries a name so that the overlay can
// say which action it replaced.
struct SVErrorOK {
  std::string name;
  std::function<void()> action;

  SVErrorOK() = default;
  SVErrorOK(std::string n, std::function<void()> a) : name(std::move(n)), action(std::move(a)) {}
  explicit operator bool() const { return bool(action); }
  void operator()() const {
    if (action) action();
  }
};

class SVBehaviour : public engine::Component {
 public:
  // 0 when the denominator is 0, else numerator / denominator clamped to 0..1.
  static float Rate(float numerator, float denominator);

 protected:
  // The backend client the program set up, or null (logged) when there is none.
  static cloud::Client* Cloud();
  // The failure a step reports through the overlay when there is no client, like any backend error.
  static cloud::Error NoClientError();
};
