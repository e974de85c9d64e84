#pragma once
// The cases of a server configuration that must stop the server before it starts, run against a real
// program: each must exit with status 2, name its problem and start nothing. Header-only: gtest is the
// including test's.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "support/ChildProcess.h"

namespace testing_support {

struct RefusedConfig {
  const char* what;
  std::string file;  // written to the config file and given with --config, unless empty
  std::vector<std::string> args;
  std::map<std::string, std::string> env;
  std::string message;  // after "PROGRAM: "
};

// Runs `program` (argv[0] and the arguments every case gets) once per case.
inline void ExpectRefused(const std::vector<std::string>& program, const std::string& name,
                          const std::filesystem::path& conf, const std::map<std::string, std::string>& env,
                          const std::vector<RefusedConfig>& cases) {
  for (const RefusedConfig& c : cases) {
    SCOPED_TRACE(c.what);
    std::vector<std::string> argv = program;
    if (!c.file.empty()) {
      std::ofstream(conf) << c.file;
      argv.insert(argv.end(), {"--config", conf.string()});
    }
    argv.insert(argv.end(), c.args.begin(), c.args.end());
    auto all = env;
    for (auto& [k, v] : c.env) all[k] = v;
    Finished e = RunToEnd(argv, all);
    EXPECT_EQ(e.status, 2) << e.output;
    EXPECT_NE(e.output.find(name + ": " + c.message), std::string::npos) << e.output;
    EXPECT_NE(e.output.find(name + ": not started: the configuration has"), std::string::npos) << e.output;
    EXPECT_EQ(e.output.find("listening on"), std::string::npos) << e.output;
  }
}

}  // namespace testing_support
