#pragma once
// The wire form of record fields, checked in one place for the request handlers and the admin command:
//   text: "abc"   integer: 42 (64-bit)   list of texts: ["a","b"]
//   link: {"__type":"Pointer","className":"UserClass","objectId":"..."}
// and, in updates only, {"__op":"Increment","amount":n} and {"__op":"Delete"}.
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

namespace backend {

// A refusal with an HTTP status, a code text ("E400002") and a message for the caller.
struct ApiError : std::runtime_error {
  ApiError(int status, std::string code, const std::string& message)
      : std::runtime_error(message), status(status), code(std::move(code)) {}
  int status;
  std::string code;
};

constexpr size_t kMaxFields = 256;
constexpr size_t kMaxNameLength = 64;

bool ValidClassName(std::string_view s);  // a letter, then letters, digits or '_', up to 64
bool ValidObjectId(std::string_view s);   // letters, digits, '_' or '-', 1 to 64
bool ValidFieldName(std::string_view s);  // as a class name

// Applies an update's fields to a stored field set. Throws ApiError (E400002) for a bad name, a bad
// value, an increment of a non-integer or past the 64-bit range, or too many fields; `fields` is left
// partly changed then, so callers apply it to a copy inside their transaction.
void ApplyFields(nlohmann::json& fields, const nlohmann::json& update, bool allowOps);

// A request path's parts, empty ones skipped: "/v1//users/" gives {"v1", "users"}.
std::vector<std::string> SplitPath(const std::string& path);

// Milliseconds since 1970 as "2026-01-02T03:04:05.678Z".
std::string FormatTime(int64_t ms);

}  // namespace backend
