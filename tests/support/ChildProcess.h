#pragma once
// Starts a program as a child process with its stdout (and stderr, merged) on a pipe, for tests that need
// a real server. The child is killed when the object goes.
#include <chrono>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace testing_support {

class ChildProcess {
 public:
  // argv[0] is the program's path. env entries are added to (or replace) the test's environment.
  explicit ChildProcess(std::vector<std::string> argv, std::map<std::string, std::string> env = {});
  ~ChildProcess();
  ChildProcess(const ChildProcess&) = delete;
  ChildProcess& operator=(const ChildProcess&) = delete;

  int pid() const { return pid_; }
  // The next line of output, without its newline; nullopt on end of output or timeout.
  std::optional<std::string> ReadLine(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Reads lines until one contains `text`; that line, or nullopt.
  std::optional<std::string> WaitFor(const std::string& text,
                                     std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Everything read so far.
  const std::string& output() const { return seen_; }
  void Signal(int sig);
  // Waits for the child to end; its exit status (or 128 + signal), or nullopt on timeout.
  std::optional<int> Wait(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  bool running();

 private:
  int pid_ = -1;
  int fd_ = -1;
  std::string buffer_, seen_;
  std::optional<int> status_;
};

struct Finished {
  int status = -1;  // exit status (or 128 + signal); -1 when it did not end in time
  std::string output;
};
// Runs a program to its end: its status and everything it printed.
Finished RunToEnd(std::vector<std::string> argv, std::map<std::string, std::string> env = {},
                  std::chrono::milliseconds timeout = std::chrono::seconds(10));

}  // namespace testing_support
