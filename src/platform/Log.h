#pragma once
// The debug log: every line the game writes for developers. Lines go to stderr and are kept
// (the last few thousand) so tests can read what was logged.
#include <string>
#include <string_view>
#include <vector>

namespace Log {

enum class Level { Debug, Info, Warning, Error };

void Write(std::string_view text);
// Diagnostics too bulky for every run (a whole map grid): kept like any line, echoed only when
// KESTROVA_LOG_VERBOSE=1.
void Debug(std::string_view text);
void Warning(std::string_view text);
void Error(std::string_view text);
void Line(Level level, std::string_view text);

// Kept lines, oldest first, each as written (no level prefix).
std::vector<std::string> Lines();
bool Contains(std::string_view text);
void Clear();

// Servers: every echoed line starts with its time, RFC 3339 in UTC ("2026-12-24T17:05:09.123Z "), unless
// stderr is the systemd journal (JOURNAL_STREAM names it), which stamps lines itself.
void StampLines();
bool StderrIsJournal();

// Whether lines are echoed to stderr (on by default; KESTROVA_LOG_QUIET=1 turns it off).
void SetEcho(bool echo);

}  // namespace Log
