#pragma once
// The explicit byte writer and reader of the room protocol: little-endian integers, IEEE floats, lengths as
// unsigned LEB128. The reader never reads past its buffer; any fault sets failed() and every later read
// yields zero values, so a decoder checks once at the end.
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>
#include <bitset>

#include "platform/net/Value.h"

namespace net {

class Writer {
 public:
  Writer() { out_.reserve(64); }
  void U8(uint8_t v) { out_.push_back(v); }
  void U16(uint16_t v) { Raw(v); }
  void U32(uint32_t v) { Raw(v); }
  void U64(uint64_t v) { Raw(v); }
  void F32(float v) { Raw(v); }
  void F64(double v) { Raw(v); }
  void Size(uint64_t v);
  void Str(std::string_view s);
  void Bytes(const void* data, size_t n);
  void Val(const Value& v);
  void Props(const Properties& p);
  // A signed integer as zigzag LEB128: small magnitudes of either sign take one or two bytes.
  void SInt(int64_t v) { Size((uint64_t(v) << 1) ^ uint64_t(v >> 63)); }
  // A record of values sent many times a second (object streams): when every value is an integer of one
  // type, one type byte and the values as zigzag LEB128, with no tag per value; else each value tagged.
  void Record(const std::vector<Value>& values);

  const std::vector<uint8_t>& data() const { return out_; }
  std::vector<uint8_t>& data() { return out_; }
  size_t size() const { return out_.size(); }

 private:
  template <class T>
  void Raw(T v) {
    // The project only targets little-endian machines; static_assert keeps that honest.
    static_assert(sizeof(T) <= 8);
    uint8_t b[sizeof(T)];
    std::memcpy(b, &v, sizeof(T));
    out_.insert(out_.end(), b, b + sizeof(T));
  }
  std::vector<uint8_t> out_;
};

// Bounds a reader enforces on what it builds from untrusted bytes.
struct ReadLimits {
  size_t maxString = 1024;       // bytes of one string
  size_t maxElements = 1024;     // elements of one array, map or property table
};

class Reader {
 public:
  Reader(const uint8_t* data, size_t size, ReadLimits limits = {}) : p_(data), end_(data + size), lim_(limits) {}
  uint8_t U8() { return Raw<uint8_t>(); }
  uint16_t U16() { return Raw<uint16_t>(); }
  uint32_t U32() { return Raw<uint32_t>(); }
  uint64_t U64() { return Raw<uint64_t>(); }
  float F32() { return Raw<float>(); }
  double F64() { return Raw<double>(); }
  uint64_t Size();
  // A count of elements, refused above the element limit or above what the remaining bytes could hold.
  size_t Count(size_t minBytesEach);
  std::string Str();
  Value Val();
  Properties Props();
  // An unsigned LEB128 number, a fault above max.
  uint64_t LebAtMost(uint64_t max) {
    uint64_t v = Size();
    if (v > max) Fail();
    return failed_ ? 0 : v;
  }
  int64_t SInt() {
    uint64_t u = Size();
    return int64_t(u >> 1) ^ -int64_t(u & 1);
  }
  std::vector<Value> Record();
  // Checks a record by the same rules as Record() without building it.
  void SkipRecord();
  // Checks one value by the same rules as Val() without building it (the relay's hot path).
  void SkipVal();
  std::string_view StrView();

  bool failed() const { return failed_; }
  void Fail() { failed_ = true; p_ = end_; }
  size_t remaining() const { return size_t(end_ - p_); }
  const uint8_t* position() const { return p_; }
  bool AtEnd() const { return p_ == end_; }
  const ReadLimits& limits() const { return lim_; }

 private:
  std::vector<Value> RecordOf(uint8_t type);
  template <class T>
  T Raw() {
    if (size_t(end_ - p_) < sizeof(T)) {
      Fail();
      return T{};
    }
    T v;
    std::memcpy(&v, p_, sizeof(T));
    p_ += sizeof(T);
    return v;
  }
  template <class T>
  std::vector<T> Array(T (Reader::*one)(), size_t minBytes);

  const uint8_t* p_;
  const uint8_t* end_;
  ReadLimits lim_;
  bool failed_ = false;
};

}  // namespace net
