/*
 * Answers questions about the host from locale variables and uname, with a fixed text when there
 * is no answer.
 */
#include "platform/Device.h"

#include <sys/utsname.h>

#include <cstdlib>
#include <string_view>

namespace Device {

std::string SystemLanguage() {
  // The first non-empty variable decides alone: LANGUAGE=de with LANG=ja_JP gives Unknown, not
  // Japanese.
  for (const char* var : {"LANGUAGE", "LC_ALL", "LC_MESSAGES", "LANG"}) {
    const char* v = std::getenv(var);
    if (!v || !*v) continue;
    std::string_view s(v);
    if (s == "C" || s == "POSIX" || s.rfind("C.", 0) == 0) return "English";
    if (s.rfind("ja", 0) == 0) return "Japanese";
    if (s.rfind("en", 0) == 0) return "English";
    return "Unknown";
  }
  return "English";
}

std::string Model() {
  utsname u{};
  if (uname(&u) != 0) return "Unknown";
  return std::string(u.sysname) + " " + u.machine;
}

std::string OsDescription() {
  utsname u{};
  if (uname(&u) != 0) return "Unknown";
  return std::string(u.sysname) + " " + u.release;
}

}  // namespace Device
