#include "persistence/SaveText.h"

#include <charconv>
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

template <class T>
T Parse(std::string_view text) {
  std::string_view s = Trim(text);
  T value{};
  auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), value);
  if (ec != std::errc() || end != s.data() + s.size() || s.empty()) return T{};
  return value;
}

}  // namespace

std::string FromInt(int32_t value) { return std::to_string(value); }

std::string FromFloat(float value) {
  char buffer[32];
  auto [end, ec] = std::to_chars(buffer, buffer + sizeof buffer, value, std::chars_format::general, 7);
  if (ec != std::errc()) return "0";
  return std::string(buffer, end);
}

int32_t ToInt(std::string_view text) { return Parse<int32_t>(text); }

float ToFloat(std::string_view text) { return Parse<float>(text); }

}  // namespace SaveText
