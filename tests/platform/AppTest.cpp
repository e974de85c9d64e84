#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <map>

#include "platform/engine/Image.h"
#include "support/ChildProcess.h"
#include "support/TempDir.h"

namespace {

using testing_support::BinaryPath;
using testing_support::ChildProcess;
using testing_support::TempDir;

int RunGame(std::vector<std::string> args, std::string* output = nullptr, bool quiet = true,
            std::map<std::string, std::string> env = {}) {
  args.insert(args.begin(), BinaryPath("kestrova").string());
  env["KESTROVA_LOG_QUIET"] = quiet ? "1" : "0";
  ChildProcess p(args, env);
  while (p.ReadLine(std::chrono::seconds(30))) {
  }
  if (output) *output = p.output();
  return p.Wait(std::chrono::seconds(30)).value_or(-1);
}

TEST(AppTest, BadCommandLinesGetUsageAndExitTwo) {
  for (auto args : std::vector<std::vector<std::string>>{
           {"--bogus"}, {"--frames"}, {"--frames", "ten"}, {"--frames", "-3"}, {"--scene"}, {"--scene", "NoSuchScene"},
           {"--screenshot"}}) {
    std::string out;
    EXPECT_EQ(RunGame(args, &out), 2) << args[0];
    EXPECT_NE(out.find("usage: kestrova"), std::string::npos);
  }
}

TEST(AppTest, HeadlessAndWindowedRunsWriteTheLastFrame) {
  TempDir dir;
  // Headless: no window or audio device at all.
  EXPECT_EQ(RunGame({"--headless", "--scene", "PadScene", "--frames", "5", "--screenshot", (dir / "h.png").string()}), 0);
  engine::Image h = engine::LoadPng(dir / "h.png");
  ASSERT_FALSE(h.empty());
  // The SDL window on the dummy driver (the test environment's), with its text.
  EXPECT_EQ(RunGame({"--scene", "PadScene", "--frames", "5", "--screenshot", (dir / "w.png").string()}), 0);
  engine::Image w = engine::LoadPng(dir / "w.png");
  ASSERT_EQ(w.width, h.width);
  ASSERT_EQ(w.height, h.height);
  // Same world picture: the pads sit at the bottom corners in both.
  int x = w.width * 24 / 256, y = w.height * (80 + 56) / 160;
  auto wp = w.At(x, y), hp = h.At(x, y);
  EXPECT_NEAR(wp.r, hp.r, 3);  // blending rounds a little differently
  EXPECT_NEAR(wp.g, hp.g, 3);
  EXPECT_NEAR(wp.b, hp.b, 3);
  EXPECT_NE(w.At(x, y), (engine::Image::Pixel{0, 0, 0, 255}));
}

// What a player is told when the data folder or the backend fails them, and that nothing on disk is lost.
TEST(AppTest, ASecondCopyOnOneDataFolderSaysSoAndTouchesNothing) {
  TempDir dir;
  const std::string save = (dir / "Kestrova.Kestrova.data.json").string();
  { std::ofstream(save) << "the first copy's progress"; }
  int fd = ::open((dir / "kestrova.lock").c_str(), O_RDWR | O_CREAT, 0600);  // the first copy holds the folder
  ASSERT_GE(fd, 0);
  ASSERT_EQ(::flock(fd, LOCK_EX | LOCK_NB), 0);
  std::string out;
  EXPECT_EQ(RunGame({"--frames", "30"}, &out, false, {{"KESTROVA_DATA_DIR", dir.path().string()}}), 3);
  EXPECT_NE(out.find("Kestrova is already running with this data folder."), std::string::npos) << out;
  EXPECT_NE(out.find(dir.path().string()), std::string::npos) << out;
  std::ifstream in(save);
  std::string kept((std::istreambuf_iterator<char>(in)), {});
  EXPECT_EQ(kept, "the first copy's progress");
  EXPECT_FALSE(std::filesystem::exists(dir / "backend.db"));
  ::close(fd);
}

TEST(AppTest, AReadOnlyDataFolderIsNamedToThePlayerAndTheGameStillRuns) {
  // /proc takes no files, even from root.
  std::string out;
  EXPECT_EQ(RunGame({"--frames", "30"}, &out, false, {{"KESTROVA_DATA_DIR", "/proc"}}), 0) << out;
  EXPECT_NE(out.find("ShowResult() Your progress cannot be saved:\nthe game's data folder is read-only.\n/proc"),
            std::string::npos)
      << out;
}

TEST(AppTest, AnUnreachableBackendIsAnErrorPanelAndTheSaveStays) {
  TempDir dir;
  std::string out;
  std::map<std::string, std::string> env{{"KESTROVA_DATA_DIR", dir.path().string()},
                                         {"KESTROVA_BACKEND_URL", "http://127.0.0.1:1"}};
  EXPECT_EQ(RunGame({"--frames", "120"}, &out, false, env), 0) << out;
  EXPECT_NE(out.find("ShowError() E000001"), std::string::npos) << out;
  const auto save = dir / "Kestrova.Kestrova.data.json";
  ASSERT_TRUE(std::filesystem::exists(save));
  const auto size = std::filesystem::file_size(save);
  EXPECT_EQ(RunGame({"--frames", "60"}, &out, false, env), 0) << out;  // a second start reads it back
  EXPECT_EQ(out.find("could not be read"), std::string::npos) << out;
  EXPECT_GE(std::filesystem::file_size(save), size);
}

// The bot plays the tutorial from the command line: it prints the clear time and succeeds only at the end.
TEST(AppTest, AutoplayFinishesTheTutorial) {
  std::string out;
  EXPECT_EQ(RunGame({"--headless", "--autoplay", "--scene", "TutorialScene"}, &out, false), 0) << out;
  EXPECT_NE(out.find("TutorialScene cleared in"), std::string::npos) << out;
  // The game wires every hook its play calls.
  EXPECT_EQ(out.find("is not wired"), std::string::npos) << out;
  EXPECT_EQ(RunGame({"--headless", "--autoplay", "--scene", "TutorialScene", "--frames", "300"}, &out), 1);
  EXPECT_NE(out.find("not cleared"), std::string::npos) << out;
}

}  // namespace
