/*
 * Keeps the latest log lines in memory and echoes them to stderr, with one mutex around the buffer
 * and the output switches. Debug, Write, Warning and Error all go through Line. The buffer holds
 * the bare text; time stamp and level prefix are added only to the echoed copy.
 */
#include "platform/Log.h"

#include <sys/stat.h>
#include <time.h>

#include <chrono>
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
bool gEcho = [] {
  const char* quiet = std::getenv("KESTROVA_LOG_QUIET");
  // Only the first character counts: unset, empty or "0" leaves the echo on, "1" turns it off.
  return !(quiet && *quiet && *quiet != '0');
}();
bool gVerbose = [] {
  const char* verbose = std::getenv("KESTROVA_LOG_VERBOSE");
  return verbose && *verbose && *verbose != '0';
}();

bool gStamps = false;

// "2026-12-24T17:05:09.123Z ": RFC 3339 in UTC, to the millisecond.
std::string Stamp() {
  auto now = std::chrono::system_clock::now();
  auto ms = std::chrono::duration_cast<std::chrono::milliseconds>(now.time_since_epoch()).count();
  time_t secs = time_t(ms / 1000);
  tm utc{};
  gmtime_r(&secs, &utc);
  char buf[40];
  size_t n = strftime(buf, sizeof buf, "%Y-%m-%dT%H:%M:%S", &utc);
  // strftime returns the 19 characters it wrote, so the milliseconds go right behind them: 5123 ms
  // gives "1970-01-01T00:00:05.123Z ".
  std::snprintf(buf + n, sizeof buf - n, ".%03dZ ", int(ms % 1000));
  return buf;
}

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
  // Debug lines are stored even when they are not echoed, so Lines and Contains still find them.
  if (gEcho && (level != Level::Debug || gVerbose))
    std::fprintf(stderr, "%s%s%.*s\n", gStamps ? Stamp().c_str() : "", Prefix(level), int(text.size()), text.data());
}

void Debug(std::string_view text) { Line(Level::Debug, text); }
void Write(std::string_view text) { Line(Level::Info, text); }
void Warning(std::string_view text) { Line(Level::Warning, text); }
void Error(std::string_view text) { Line(Level::Error, text); }

std::vector<std::string> Lines() {
  std::lock_guard lock(gMutex);
  return {gLines.begin(), gLines.end()};
}

// Looks inside one line at a time, and only at lines not yet pushed out or cleared.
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

// JOURNAL_STREAM holds "device:inode" of the journal's stream. Child processes inherit the
// variable even when their stderr goes elsewhere, so its numbers are compared with the real
// descriptor 2.
bool StderrIsJournal() {
  const char* stream = std::getenv("JOURNAL_STREAM");
  if (!stream || !*stream) return false;
  struct stat st{};
  if (fstat(2, &st) != 0) return false;
  unsigned long long dev = 0, ino = 0;
  if (std::sscanf(stream, "%llu:%llu", &dev, &ino) != 2) return false;
  return dev == (unsigned long long)st.st_dev && ino == (unsigned long long)st.st_ino;
}

void StampLines() {
  std::lock_guard lock(gMutex);
  // The journal stamps its entries itself; a second time in the text would only repeat it.
  gStamps = !StderrIsJournal();
}

void SetEcho(bool echo) {
  std::lock_guard lock(gMutex);
  gEcho = echo;
}

}  // namespace Log
