/*
 * Checks the names and values of record fields and merges updates into a stored field set.
 * ApplyFields drives it: each entry has its name checked, then is either carried out as an
 * operation or checked as a plain value and stored. A refusal leaves as an ApiError with status
 * 400. The path and time helpers are independent of that flow and keep no state.
 */
#include "Fields.h"

#include <cstdio>
#include <ctime>

namespace backend {
namespace {

bool Alnum(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9'); }

[[noreturn]] void Bad(const std::string& why) { throw ApiError(400, "E400002", why); }

// The JSON library stores a parsed 42 as unsigned and -42 as signed, so both kinds are tested.
// 9223372036854775808 is one past the signed range and is refused, as is 1.0, a float.
bool IsInt64(const nlohmann::json& v) {
  if (v.is_number_integer() && !v.is_number_unsigned()) return true;
  return v.is_number_unsigned() && v.get<uint64_t>() <= uint64_t(INT64_MAX);
}

void CheckValue(const std::string& name, const nlohmann::json& v) {
  if (v.is_string() || IsInt64(v)) return;
  if (v.is_array()) {
    for (const auto& e : v)
      if (!e.is_string()) Bad("field \"" + name + "\": a list may hold only texts");
    return;
  }
  // The size test makes the match exact: a link with a fourth member falls through to the general
  // refusal.
  if (v.is_object() && v.size() == 3 && v.value("__type", "") == "Pointer") {
    auto c = v.find("className"), o = v.find("objectId");
    if (c != v.end() && o != v.end() && c->is_string() && o->is_string() &&
        ValidClassName(c->get<std::string>()) && ValidObjectId(o->get<std::string>()))
      return;
    Bad("field \"" + name + "\": a link needs a valid className and objectId");
  }
  Bad("field \"" + name + "\": values are texts, 64-bit integers, lists of texts or links");
}

}  // namespace

bool ValidClassName(std::string_view s) {
  if (s.empty() || s.size() > kMaxNameLength) return false;
  if (!((s[0] >= 'a' && s[0] <= 'z') || (s[0] >= 'A' && s[0] <= 'Z'))) return false;
  for (char c : s)
    if (!Alnum(c) && c != '_') return false;
  return true;
}

bool ValidObjectId(std::string_view s) {
  if (s.empty() || s.size() > kMaxNameLength) return false;
  for (char c : s)
    if (!Alnum(c) && c != '_' && c != '-') return false;
  return true;
}

bool ValidFieldName(std::string_view s) { return ValidClassName(s); }

void ApplyFields(nlohmann::json& fields, const nlohmann::json& update, bool allowOps) {
  if (!update.is_object()) Bad("\"fields\" must be an object");
  for (auto it = update.begin(); it != update.end(); ++it) {
    const std::string& name = it.key();
    const nlohmann::json& v = it.value();
    if (!ValidFieldName(name)) Bad("bad field name (a letter, then letters, digits or '_', up to 64)");
    // Operations are caught before CheckValue, which would refuse them as unknown objects.
    if (v.is_object() && v.contains("__op")) {
      if (!allowOps) Bad("field \"" + name + "\": operations are allowed only in updates");
      const auto& op = v["__op"];
      if (op == "Delete" && v.size() == 1) {
        // Erasing a name that is not there does nothing, so deleting twice is no error.
        fields.erase(name);
        continue;
      }
      if (op == "Increment" && v.size() == 2 && v.contains("amount") && IsInt64(v["amount"])) {
        // A missing field counts as 0: an increment of 5 creates it with the value 5.
        int64_t amount = v["amount"].get<int64_t>(), now = 0, sum;
        if (fields.contains(name)) {
          if (!IsInt64(fields[name])) Bad("field \"" + name + "\" is not an integer, so it cannot be incremented");
          now = fields[name].get<int64_t>();
        }
        if (__builtin_add_overflow(now, amount, &sum)) Bad("field \"" + name + "\": the increment overflows");
        fields[name] = sum;
        continue;
      }
      Bad("field \"" + name + "\": unknown operation (Increment with an integer amount, or Delete)");
    }
    CheckValue(name, v);
    fields[name] = v;
  }
  // Counted after the whole update, so a full record of 256 fields can swap one for another in a
  // single request.
  if (fields.size() > kMaxFields) Bad("a record holds at most " + std::to_string(kMaxFields) + " fields");
}

std::string FormatTime(int64_t ms) {
  // Rounds down for times before 1970 too, which keeps millis within 0 to 999: -1 gives secs -1
  // and millis 999, printed as 23:59:59.999 on 1969-12-31.
  int64_t secs = ms >= 0 ? ms / 1000 : -((-ms + 999) / 1000);
  int millis = int(ms - secs * 1000);
  std::time_t t = std::time_t(secs);
  std::tm tm{};
  gmtime_r(&t, &tm);
  char buf[64];
  std::snprintf(buf, sizeof buf, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1, tm.tm_mday,
                tm.tm_hour, tm.tm_min, tm.tm_sec, millis);
  return buf;
}

std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  size_t i = 0;
  while (i < path.size()) {
    if (path[i] == '/') {
      ++i;
      continue;
    }
    size_t j = path.find('/', i);
    if (j == std::string::npos) j = path.size();
    parts.push_back(path.substr(i, j - i));
    // Leaves i on the slash or at the end, so the next pass skips it or the loop ends.
    i = j;
  }
  return parts;
}

}  // namespace backend
