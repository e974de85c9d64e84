#pragma once
// Typed values of room and player properties, remote-call arguments and stream records. The type travels
// with the value: an int16 written is an int16 read, never widened, so readers can demand an exact type.
#include <cstdint>
#include <map>
#include <string>
#include <variant>
#include <vector>

namespace net {

// A small map from byte to byte (team of each actor, for example).
using ByteMap = std::map<uint8_t, uint8_t>;

// Null removes a property when written.
struct Null {
  bool operator==(const Null&) const = default;
};

using Value = std::variant<Null, bool, uint8_t, int16_t, int32_t, int64_t, float, double, std::string,
                           std::vector<bool>, std::vector<uint8_t>, std::vector<int16_t>, std::vector<int32_t>,
                           std::vector<int64_t>, std::vector<float>, std::vector<double>,
                           std::vector<std::string>, ByteMap>;

// Wire tag of each alternative: the variant index. Kept in this order forever (peers rely on it).
enum class ValueType : uint8_t {
  Null, Bool, Byte, Int16, Int32, Int64, Float, Double, String,
  BoolArray, ByteArray, Int16Array, Int32Array, Int64Array, FloatArray, DoubleArray, StringArray, ByteMap,
  Count
};

inline ValueType TypeOf(const Value& v) { return ValueType(v.index()); }
const char* TypeName(ValueType t);

// Property tables by key.
using Properties = std::map<std::string, Value, std::less<>>;

// Applies changes to a table: a Null value removes the key.
void Merge(Properties& table, const Properties& changes);

// Exact-typed lookup: the value only if the key exists with exactly type T.
template <class T>
const T* Get(const Properties& table, const std::string& key) {
  auto it = table.find(key);
  if (it == table.end()) return nullptr;
  return std::get_if<T>(&it->second);
}

// For logs and test messages: "int16 7", "int16[] {1, 2}".
std::string Describe(const Value& v);

}  // namespace net
