#pragma once
// A seam where a lower layer calls into a higher one (the map into the chip objects, the runner into items
// and the online session). Each program fills its hooks in one place before the first frame (the game in
// src/app/GameWiring.cpp, tests in tests/support/PlayWiring); a call of a hook nobody filled is a logged
// error ("hook NAME is not wired") and returns a default value, so a forgotten wiring shows in tests
// instead of silently doing nothing.
#include <functional>
#include <string>
#include <type_traits>
#include <utility>

#include "platform/Log.h"

template <class Signature>
class Hook;

template <class R, class... Args>
class Hook<R(Args...)> {
 public:
  using Function = std::function<R(Args...)>;

  explicit Hook(const char* name) : name_(name) {}
  Hook& operator=(Function fn) {
    fn_ = std::move(fn);
    return *this;
  }

  explicit operator bool() const { return bool(fn_); }
  const char* name() const { return name_; }

  R operator()(Args... args) const {
    if (!fn_) {
      Log::Error(std::string("hook ") + name_ + " is not wired");
      if constexpr (!std::is_void_v<R>) return R();
      else return;
    }
    return fn_(std::forward<Args>(args)...);
  }

 private:
  const char* name_;
  Function fn_;
};
