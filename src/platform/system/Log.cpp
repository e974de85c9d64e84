/*
 * Keeps recent log lines in memory and optionally echoes them to stderr. The level helpers all go
 * through Line, and one mutex guards the buffer and the echo switch at run time. Debug lines are
 * stored even when they are not echoed.
 */
#include "platform/Log.h"

#include <cstdio>
#include <cstdlib>
#include <deque>
#include <mutex>

namespace Log {
namespace {

constexpr size_t kKeptLines = 4000;

// Servers log from worker threads; the game itself logs from the main thread only.
std::mutex gMutex;
std::deque<std::string> gLines;
// Unset, empty or starting with 0 leaves the echo on; other values turn it off.
bool gEcho = [] {
  const char* quiet = std::getenv("KESTROVA_LOG_QUIET");
  return !(quiet && *quiet && *quiet != '0');
}();
bool gVerbose = [] {
  const char* verbose = std::getenv("KESTROVA_LOG_VERBOSE");
  return verbose && *verbose && *verbose != '0';
}();

const char* Prefix(Level level) {
  switch (level) {
    case Level::Warning: return "warning: ";
    case Level::Error: return "error: ";
    default: return "";
  }
}

}  // namespace

void Line(Level level, std::string_view text) {
  std::lock_guard lock(gMutex);
  gLines.emplace_back(text);
  if (gLines.size() > kKeptLines) gLines.pop_front();
  // The explicit length is needed because a string_view need not end in a null byte.
  if (gEcho && (level != Level::Debug || gVerbose)) std::fprintf(stderr, "%s%.*s\n", Prefix(level), int(text.size()), text.data());
}

void Debug(std::string_view text) { Line(Level::Debug, text); }
void Write(std::string_view text) { Line(Level::Info, text); }
void Warning(std::string_view text) { Line(Level::Warning, text); }
void Error(std::string_view text) { Line(Level::Error, text); }

std::vector<std::string> Lines() {
  std::lock_guard lock(gMutex);
  // Returns a copy, so callers can walk it without holding the lock.
  return {gLines.begin(), gLines.end()};
}

bool Contains(std::string_view text) {
  std::lock_guard lock(gMutex);
  for (const auto& line : gLines)
    if (line.find(text) != std::string::npos) return true;
  return false;
}

void Clear() {
  std::lock_guard lock(gMutex);
  gLines.clear();
}

void SetEcho(bool echo) {
  std::lock_guard lock(gMutex);
  gEcho = echo;
}

}  // namespace Log
