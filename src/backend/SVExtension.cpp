/*
 * Converts between record fields and the number types callers use. Integer reads pass through one
 * checked helper, and fractional values are turned into thousandths around the same integer
 * operations.
 */
#include "backend/SVExtension.h"

#include "platform/Log.h"

namespace {

// An empty record takes the same path as a missing field, so a caller cannot tell a failed read
// from a stored 0 except by the log.
int64_t Long(const cloud::Record& obj, const std::string& key) {
  auto v = obj ? obj.GetInt(key) : std::nullopt;
  if (!v) {
    Log::Error("backend field \"" + key + "\" is not an integer");
    return 0;
  }
  return *v;
}

}  // namespace

int32_t SVExtension::GetInt(const cloud::Record& obj, const std::string& key) {
  // No range check: 4294967297 (2^32 + 1) reads as 1.
  return int32_t(uint32_t(uint64_t(Long(obj, key))));
}

void SVExtension::SetInt(cloud::Record& obj, const std::string& key, int64_t v) { obj.SetInt(key, v); }

void SVExtension::IncInt(cloud::Record& obj, const std::string& key, int64_t a) { obj.Increment(key, a); }

float SVExtension::GetFixfloat(int64_t l) { return float(double(l) * 0.001); }

// 1.5 becomes 1500, and 0.0019 becomes 1 because the rest is cut off.
int64_t SVExtension::GetFixlong(float f) { return int64_t(double(f) * fixOne); }

float SVExtension::GetFixfloat(const cloud::Record& obj, const std::string& key) { return GetFixfloat(Long(obj, key)); }

int64_t SVExtension::GetFixlong(const cloud::Record& obj, const std::string& key) { return Long(obj, key); }

void SVExtension::SetFixfloat(cloud::Record& obj, const std::string& key, float f) { obj.SetInt(key, GetFixlong(f)); }

void SVExtension::IncFixfloat(cloud::Record& obj, const std::string& key, float d) {
  obj.Increment(key, GetFixlong(d));
}

std::vector<std::string> SVExtension::GetStrings(const cloud::Record& obj, const std::string& key) {
  auto v = obj ? obj.GetTexts(key) : std::nullopt;
  if (!v) {
    Log::Error("backend field \"" + key + "\" is not a list of texts");
    return {};
  }
  return *v;
}
