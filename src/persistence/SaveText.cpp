#include "persistence/SaveText.h"

#include <fast_float/fast_float.h>

#include <charconv>
#include <cmath>
#include <system_error>

namespace SaveText {
namespace {

std::string_view Trim(std::string_view s) {
  auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == '\f' || c == '\v'; };
  while (!s.empty() && blank(s.front())) s.remove_prefix(1);
  while (!s.empty() && blank(s.back())) s.remove_suffix(1);
  // A leading "+" is a valid sign for the reader even though the writer never makes one.
  if (s.size() > 1 && s.front() == '+' && s[1] != '-' && s[1] != '+') s.remove_prefix(1);
  return s;
}

// The whole text was one number.
bool Whole(std::string_view s, const char* end, std::errc ec) {
  return ec == std::errc() && !s.empty() && end == s.data() + s.size();
}

}  // namespace

std::string FromInt(int32_t value) { return std::to_string(value); }

std::string FromFloat(float value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

int32_t ToInt(std::string_view text) {
  const std::string_view s = Trim(text);
  int32_t value = 0;
  const auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  return Whole(s, end, ec) ? value : 0;
}

// fast_float reads floats with the grammar and rounding of std::from_chars, which the C++ library of the phone
// toolchains (libc++ before LLVM 20) does not have for floats.
float ToFloat(std::string_view text) {
  const std::string_view s = Trim(text);
  float value = 0;
  const auto [end, ec] = fast_float::from_chars(s.data(), s.data() + s.size(), value);
  if (!Whole(s, end, ec)) return 0;
  // A number beyond the float range comes back as infinity, where from_chars calls it out of range.
  if (std::isinf(value) && s.find_first_of("iI") == std::string_view::npos) return 0;
  return value;
}

}  // namespace SaveText
