/*
 * Gives values their readable names and text, and applies property changes to a table. Describe
 * starts with the word from TypeName and then visits the value to print its content.
 */
#include "platform/net/Value.h"

#include <sstream>

namespace net {

// The names follow the order of ValueType. The assert catches a missing name but not two swapped
// ones.
const char* TypeName(ValueType t) {
  static const char* const names[] = {"null",    "bool",     "byte",     "int16",   "int32",    "int64",
                                      "float",   "double",   "string",   "bool[]",  "byte[]",   "int16[]",
                                      "int32[]", "int64[]",  "float[]",  "double[]", "string[]", "byte-map"};
  static_assert(sizeof(names) / sizeof(names[0]) == size_t(ValueType::Count));
  return size_t(t) < size_t(ValueType::Count) ? names[size_t(t)] : "unknown";
}

// {a: 1, b: 2} merged with {a: Null, c: 3} gives {b: 2, c: 3}; a Null for an absent key changes
// nothing.
void Merge(Properties& table, const Properties& changes) {
  for (const auto& [k, v] : changes) {
    if (std::holds_alternative<Null>(v))
      table.erase(k);
    else
      table.insert_or_assign(k, v);
  }
}

namespace {
template <class E>
void One(std::ostringstream& o, const E& e) {
  // One-byte types are printed as numbers, since a stream would write byte 65 as the letter A. A
  // lone bool also comes this way and prints 1 or 0.
  if constexpr (std::is_same_v<E, std::string>) o << '"' << e << '"';
  else if constexpr (sizeof(E) == 1) o << int(e);
  else o << e;
}
}  // namespace

std::string Describe(const Value& value) {
  std::ostringstream o;
  o << TypeName(TypeOf(value));
  std::visit(
      [&o](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Null>) {
        } else if constexpr (std::is_same_v<T, ByteMap>) {
          o << " {";
          const char* sep = "";
          for (auto [k, x] : v) {
            o << sep << int(k) << ":" << int(x);
            sep = ", ";
          }
          o << "}";
        } else if constexpr (std::is_same_v<T, std::vector<bool>>) {
          o << " {";
          for (size_t i = 0; i < v.size(); ++i) o << (i ? ", " : "") << (v[i] ? "true" : "false");
          // Strings have begin() too, so the next branch excludes them to keep them whole and
          // quoted.
          o << "}";
        } else if constexpr (requires { v.begin(); } && !std::is_same_v<T, std::string>) {
          o << " {";
          const char* sep = "";
          for (const auto& e : v) {
            o << sep;
            One(o, e);
            sep = ", ";
          }
          o << "}";
        } else {
          o << " ";
          One(o, v);
        }
      },
      value);
  return o.str();
}

}  // namespace net
