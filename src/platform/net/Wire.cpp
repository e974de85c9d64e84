/*
 * Turns typed values, property tables and stream records into bytes and back. Writer appends to
 * its buffer; Reader walks a borrowed one from front to back, and the two must agree on tag, count
 * and element order, since nothing else marks the layout. Counts are checked against the bytes
 * left before storage is reserved, and a fault moves the reader to its end, which stops the loops.
 * SkipVal and SkipRecord accept and refuse the same bytes as Val and Record, so a rule changed in
 * one must change in its twin.
 */
#include "platform/net/Wire.h"

namespace net {

namespace {
bool ReadBool(Reader& r) {
  uint8_t b = r.U8();
  if (b > 1) r.Fail();  // one spelling per value, so a re-encode gives the same bytes
  return b == 1;
}
}  // namespace

// Seven bits per byte, lowest first, with the high bit set while more follow. 300 goes out as AC
// 02: its low seven bits are 2C, plus 80, then 300 >> 7 = 2. Zero still takes one byte.
void Writer::Size(uint64_t v) {
  while (v >= 0x80) {
    out_.push_back(uint8_t(v) | 0x80);
    v >>= 7;
  }
  out_.push_back(uint8_t(v));
}

void Writer::Str(std::string_view s) {
  Size(s.size());
  Bytes(s.data(), s.size());
}

void Writer::Bytes(const void* data, size_t n) {
  auto* b = static_cast<const uint8_t*>(data);
  out_.insert(out_.end(), b, b + n);
}

void Writer::Val(const Value& value) {
  // The variant index is the tag, so reordering Value's alternatives changes the format. Null is
  // complete with this byte alone.
  U8(uint8_t(value.index()));
  std::visit(
      [this](const auto& v) {
        using T = std::decay_t<decltype(v)>;
        if constexpr (std::is_same_v<T, Null>) {
        } else if constexpr (std::is_same_v<T, bool>) {
          U8(v ? 1 : 0);
        } else if constexpr (std::is_same_v<T, uint8_t>) {
          U8(v);
        } else if constexpr (std::is_same_v<T, int16_t>) {
          // The cast keeps the bit pattern, and Reader casts back: -2 travels as FE FF.
          U16(uint16_t(v));
        } else if constexpr (std::is_same_v<T, int32_t>) {
          U32(uint32_t(v));
        } else if constexpr (std::is_same_v<T, int64_t>) {
          U64(uint64_t(v));
        } else if constexpr (std::is_same_v<T, float>) {
          F32(v);
        } else if constexpr (std::is_same_v<T, double>) {
          F64(v);
        } else if constexpr (std::is_same_v<T, std::string>) {
          Str(v);
        } else if constexpr (std::is_same_v<T, ByteMap>) {
          // ByteMap needs its own branch ahead of the array one, because its elements are pairs.
          Size(v.size());
          for (auto [k, x] : v) {
            U8(k);
            U8(x);
          }
        } else {
          Size(v.size());
          for (const auto& e : v) {
            using E = std::decay_t<decltype(e)>;
            // Chosen by the container rather than the element type, since vector<bool> does not
            // store real bools.
            if constexpr (std::is_same_v<T, std::vector<bool>>) U8(e ? 1 : 0);
            else if constexpr (std::is_same_v<E, uint8_t>) U8(e);
            else if constexpr (std::is_same_v<E, int16_t>) U16(uint16_t(e));
            else if constexpr (std::is_same_v<E, int32_t>) U32(uint32_t(e));
            else if constexpr (std::is_same_v<E, int64_t>) U64(uint64_t(e));
            else if constexpr (std::is_same_v<E, float>) F32(e);
            else if constexpr (std::is_same_v<E, double>) F64(e);
            else Str(e);
          }
        }
      },
      value);
}

namespace {
// The type byte of a record whose values are each tagged (mixed, or not integers).
constexpr uint8_t kTaggedRecord = 0xff;

bool PackedType(ValueType t) {
  return t == ValueType::Byte || t == ValueType::Int16 || t == ValueType::Int32 || t == ValueType::Int64;
}

// Call only after PackedType() has accepted the type; for a non-integer value the std::get in the
// default case throws.
int64_t IntOf(const Value& v) {
  switch (TypeOf(v)) {
    case ValueType::Byte: return std::get<uint8_t>(v);
    case ValueType::Int16: return std::get<int16_t>(v);
    case ValueType::Int32: return std::get<int32_t>(v);
    default: return std::get<int64_t>(v);
  }
}

// The value of a packed record's type, or a fault when the number does not fit it (one spelling per value).
Value IntValue(Reader& r, ValueType t, int64_t x) {
  switch (t) {
    case ValueType::Byte:
      // A plain cast would let 256 pass as byte 0, giving that value a second spelling.
      if (x < 0 || x > 0xff) break;
      return uint8_t(x);
    case ValueType::Int16:
      if (x < INT16_MIN || x > INT16_MAX) break;
      return int16_t(x);
    case ValueType::Int32:
      if (x < INT32_MIN || x > INT32_MAX) break;
      return int32_t(x);
    default: return x;
  }
  r.Fail();
  return Null{};
}
}  // namespace

// Two int16 values 5 and -3 become 03 02 0A 05: type, count, then zigzag 10 and 5. Tagged, they
// would take eight bytes. An empty list starts from Null, so it is never packed and is written as
// FF 00.
void Writer::Record(const std::vector<Value>& values) {
  const ValueType t = values.empty() ? ValueType::Null : TypeOf(values.front());
  bool packed = PackedType(t);
  for (const Value& v : values) packed = packed && TypeOf(v) == t;
  U8(packed ? uint8_t(t) : kTaggedRecord);
  Size(values.size());
  for (const Value& v : values) {
    if (packed) SInt(IntOf(v));
    else Val(v);
  }
}

void Writer::Props(const Properties& p) {
  Size(p.size());
  for (const auto& [k, v] : p) {
    Str(k);
    Val(v);
  }
}

// Takes at most ten bytes, at shifts 0 to 63. If the tenth still has its high bit set, the number
// is a fault.
uint64_t Reader::Size() {
  uint64_t v = 0;
  for (int shift = 0; shift < 64; shift += 7) {
    uint8_t b = U8();
    if (failed_) return 0;
    v |= uint64_t(b & 0x7f) << shift;
    if (!(b & 0x80)) return v;
  }
  Fail();
  return 0;
}

size_t Reader::Count(size_t minBytesEach) {
  uint64_t n = Size();
  if (failed_) return 0;
  // Dividing instead of multiplying keeps a huge n from overflowing. With 11 bytes left and 4 per
  // element the most is 2, so a count of 3 is refused before the caller allocates.
  if (n > lim_.maxElements || (minBytesEach && n > remaining() / minBytesEach)) {
    Fail();
    return 0;
  }
  return size_t(n);
}

std::string Reader::Str() { return std::string(StrView()); }

// Reads n elements through the given member function. minBytes is the smallest encoding of one
// element, which for a string is its length byte alone. After a fault the result is empty, not
// partial.
template <class T>
std::vector<T> Reader::Array(T (Reader::*one)(), size_t minBytes) {
  size_t n = Count(minBytes);
  std::vector<T> v;
  v.reserve(n);
  for (size_t i = 0; i < n && !failed_; ++i) v.push_back((this->*one)());
  if (failed_) v.clear();
  return v;
}

Value Reader::Val() {
  uint8_t tag = U8();
  if (failed_) return Null{};
  // Any byte may be cast to the enum; tags from 18 (ValueType::Count) up fall to the default and
  // fail.
  switch (ValueType(tag)) {
    case ValueType::Null: return Null{};
    case ValueType::Bool: return ReadBool(*this);
    case ValueType::Byte: return U8();
    case ValueType::Int16: return int16_t(U16());
    case ValueType::Int32: return int32_t(U32());
    case ValueType::Int64: return int64_t(U64());
    case ValueType::Float: return F32();
    case ValueType::Double: return F64();
    case ValueType::String: return Str();
    case ValueType::BoolArray: {
      size_t n = Count(1);
      std::vector<bool> v;
      for (size_t i = 0; i < n && !failed_; ++i) v.push_back(ReadBool(*this));
      return v;
    }
    case ValueType::ByteArray: return Array<uint8_t>(&Reader::U8, 1);
    case ValueType::Int16Array: {
      size_t n = Count(2);
      std::vector<int16_t> v(n);
      // No failed_ check is needed: Count(2) has already proved that all n elements are present.
      for (size_t i = 0; i < n; ++i) v[i] = int16_t(U16());
      return v;
    }
    case ValueType::Int32Array: {
      size_t n = Count(4);
      std::vector<int32_t> v(n);
      for (size_t i = 0; i < n; ++i) v[i] = int32_t(U32());
      return v;
    }
    case ValueType::Int64Array: {
      size_t n = Count(8);
      std::vector<int64_t> v(n);
      for (size_t i = 0; i < n; ++i) v[i] = int64_t(U64());
      return v;
    }
    case ValueType::FloatArray: return Array<float>(&Reader::F32, 4);
    case ValueType::DoubleArray: return Array<double>(&Reader::F64, 8);
    case ValueType::StringArray: return Array<std::string>(&Reader::Str, 1);
    case ValueType::ByteMap: {
      size_t n = Count(2);
      ByteMap m;
      for (size_t i = 0; i < n && !failed_; ++i) {
        // Key and value are read in separate statements because the evaluation order of function
        // arguments is not fixed.
        uint8_t k = U8();
        uint8_t v = U8();
        if (!m.emplace(k, v).second) Fail();  // a key twice is not a map
      }
      return m;
    }
    default: Fail(); return Null{};
  }
}

// The view points into the reader's buffer and is valid only as long as that buffer; Str() makes
// the copy.
std::string_view Reader::StrView() {
  uint64_t n = Size();
  if (failed_ || n > lim_.maxString || n > remaining()) {
    Fail();
    return {};
  }
  std::string_view s(reinterpret_cast<const char*>(p_), size_t(n));
  p_ += n;
  return s;
}

std::vector<Value> Reader::Record() { return RecordOf(U8()); }

// Expects the type byte to be consumed already. After a fault the list may still hold the values
// read so far, so check failed() before using it.
std::vector<Value> Reader::RecordOf(uint8_t type) {
  std::vector<Value> values;
  const bool packed = type != kTaggedRecord;
  // An empty record is always spelled tagged, and a packed one names an integer type.
  if (packed && !PackedType(ValueType(type))) Fail();
  // One byte is the least an element takes in either form: a one-byte LEB128 number, or a lone
  // Null tag.
  const size_t n = Count(1);
  if (packed && n == 0) Fail();
  for (size_t i = 0; i < n && !failed_; ++i) {
    if (packed) values.push_back(IntValue(*this, ValueType(type), SInt()));
    else values.push_back(Val());
  }
  if (!packed && !failed_ && !values.empty()) {
    // All integers of one type are spelled packed, never tagged.
    bool same = PackedType(TypeOf(values.front()));
    for (const Value& v : values) same = same && TypeOf(v) == TypeOf(values.front());
    // For example FF 01 02 07, a single byte value 7 in tagged form, is refused because Writer
    // spells it 02 01 0E.
    if (same) Fail();
  }
  return values;
}

void Reader::SkipRecord() {
  const uint8_t type = U8();
  if (type == kTaggedRecord) {
    // The tagged form is rare (the game streams integers): the full reader checks its one spelling rule.
    RecordOf(type);
    return;
  }
  if (!PackedType(ValueType(type))) return Fail();
  const size_t n = Count(1);
  if (n == 0) Fail();
  // The result is dropped; the call is made for its range check and to move past the number.
  for (size_t i = 0; i < n && !failed_; ++i) IntValue(*this, ValueType(type), SInt());
}

void Reader::SkipVal() {
  uint8_t tag = U8();
  if (failed_) return;
  auto skip = [this](size_t bytes) {
    if (remaining() < bytes) return Fail();
    p_ += bytes;
  };
  // Bools cannot be jumped over by length, since each byte must be checked to be 0 or 1.
  auto bools = [this](size_t n) {
    for (size_t i = 0; i < n && !failed_; ++i) ReadBool(*this);
  };
  switch (ValueType(tag)) {
    case ValueType::Null: return;
    case ValueType::Bool: return bools(1);
    case ValueType::Byte: return skip(1);
    case ValueType::Int16: return skip(2);
    case ValueType::Int32: case ValueType::Float: return skip(4);
    case ValueType::Int64: case ValueType::Double: return skip(8);
    case ValueType::String: StrView(); return;
    case ValueType::BoolArray: return bools(Count(1));
    case ValueType::ByteArray: { size_t n = Count(1); return skip(n); }
    // The product cannot overflow, as Count has bounded n by the bytes left. After a failed Count,
    // n is 0 and the skip does nothing.
    case ValueType::Int16Array: { size_t n = Count(2); return skip(n * 2); }
    case ValueType::Int32Array: case ValueType::FloatArray: { size_t n = Count(4); return skip(n * 4); }
    case ValueType::Int64Array: case ValueType::DoubleArray: { size_t n = Count(8); return skip(n * 8); }
    case ValueType::StringArray: {
      size_t n = Count(1);
      for (size_t i = 0; i < n && !failed_; ++i) StrView();
      return;
    }
    case ValueType::ByteMap: {
      size_t n = Count(2);
      // Stands in for the map Val() builds, catching repeated keys without allocating.
      std::bitset<256> seen;
      for (size_t i = 0; i < n && !failed_; ++i) {
        uint8_t k = U8();
        U8();
        if (seen[k]) Fail();
        seen[k] = true;
      }
      return;
    }
    default: Fail();
  }
}

Properties Reader::Props() {
  // An entry takes at least two bytes: the length of an empty key and the tag of a Null.
  size_t n = Count(2);
  Properties p;
  for (size_t i = 0; i < n && !failed_; ++i) {
    std::string k = Str();
    Value v = Val();
    if (failed_) break;
    // A repeated key is a fault, not an overwrite. Null values are kept as entries, so a set of
    // changes can carry removals through to Merge().
    if (!p.emplace(std::move(k), std::move(v)).second) Fail();
  }
  // Callers get the whole table or an empty one, never the entries that came before a fault.
  if (failed_) p.clear();
  return p;
}

}  // namespace net
