#pragma once
// Reaches the one component of type T in the scene: the cached one, else the first found (then cached).
// With none it logs "<TypeName>is nothing" and gives null.
#include <cxxabi.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <typeinfo>

#include "platform/Log.h"
#include "platform/engine/World.h"

namespace detail {
inline std::string ShortTypeName(const std::type_info& type) {
  int status = 0;
  std::unique_ptr<char, void (*)(void*)> name(abi::__cxa_demangle(type.name(), nullptr, nullptr, &status), std::free);
  std::string full = status == 0 && name ? name.get() : type.name();
  size_t colon = full.rfind("::");
  return colon == std::string::npos ? full : full.substr(colon + 2);
}
}  // namespace detail

template <class T>
class SingletonComponent : public engine::Component {
 public:
  static T* I() {
    if (T* cached = cached_.get()) return cached;
    if (T* found = engine::World::FindObjectOfType<T>()) {
      cached_ = found;
      return found;
    }
    Log::Error(detail::ShortTypeName(typeid(T)) + "is nothing");
    return nullptr;
  }

 private:
  static inline engine::Handle<T> cached_;
};
