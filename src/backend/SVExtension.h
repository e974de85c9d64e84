#pragma once
// Typed access to backend record fields. Numbers arrive as 64-bit integers; fractional tuning values are
// stored as integer thousandths ("Fixfloat": value × 1000). A field read here must hold a 64-bit integer
// (or, for GetStrings, a list of texts): anything else, or a missing field, is the caller's error; it is
// logged and read as 0 (or an empty list).
#include <cstdint>
#include <string>
#include <vector>

#include "platform/cloud/Client.h"

class SVExtension {
 public:
  static constexpr double fixOne = 1000.0;

  // The field cut to its low 32 bits.
  static int32_t GetInt(const cloud::Record& obj, const std::string& key);
  static void SetInt(cloud::Record& obj, const std::string& key, int64_t v);
  // Adds as one increment operation on the backend.
  static void IncInt(cloud::Record& obj, const std::string& key, int64_t a);

  static float GetFixfloat(int64_t l);
  // Truncated toward zero.
  static int64_t GetFixlong(float f);
  static float GetFixfloat(const cloud::Record& obj, const std::string& key);
  static int64_t GetFixlong(const cloud::Record& obj, const std::string& key);
  static void SetFixfloat(cloud::Record& obj, const std::string& key, float f);
  static void IncFixfloat(cloud::Record& obj, const std::string& key, float d);

  static std::vector<std::string> GetStrings(const cloud::Record& obj, const std::string& key);
};
