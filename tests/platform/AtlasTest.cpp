/*
 * Checks how sprite sheet JSON becomes frames and clips in the shared atlas, and how a sheet's
 * picture is fetched when it is first asked for. Each test writes its files into a temporary
 * folder, loads them singly or as a folder, and looks the results up by name. Single loads report
 * failure through an error string, folder loads through the log, so the fixture clears both atlas
 * and log first.
 */
#include <gtest/gtest.h>

#include "platform/Files.h"
#include "platform/Log.h"
#include "platform/engine/Image.h"
#include "platform/engine/SpriteAtlas.h"
#include "support/TempDir.h"

namespace {

using testing_support::TempDir;
namespace Atlas = engine::Atlas;

class AtlasTest : public ::testing::Test {
 protected:
  TempDir dir;
  void SetUp() override {
    Atlas::Clear();
    Log::Clear();
  }
  void TearDown() override { Atlas::Clear(); }
  // ASSERT_TRUE leaves this helper only: after a failed write the test is marked as failed but its
  // body runs on.
  void Write(const std::string& name, const std::string& text) { ASSERT_TRUE(Files::WriteAtomic(dir / name, text)); }
};

// Runners1_0 spells out its fields while the other two give just a rectangle, to bring out the
// defaults. Run lists frame names that disagree with its from and to; Idle and Back have indices
// alone.
constexpr const char* kSheet = R"({
  "frames": {
    "Runners1_0": {"frame": {"x": 0, "y": 0, "w": 16, "h": 16}, "rotated": false, "trimmed": false,
                   "spriteSourceSize": {"x": 0, "y": 0, "w": 16, "h": 16}, "sourceSize": {"w": 16, "h": 16},
                   "pivot": {"x": 0.5, "y": 1.0}},
    "Runners1_1": {"frame": {"x": 16, "y": 0, "w": 16, "h": 16}},
    "Runners1_2": {"frame": {"x": 32, "y": 0, "w": 16, "h": 16}}
  },
  "meta": {"image": "runners.png", "size": {"w": 48, "h": 16},
           "frameTags": [{"name": "Run", "from": 0, "to": 2, "direction": "forward",
                          "frames": ["Runners1_1", "Runners1_2"], "fps": 12},
                         {"name": "Idle", "from": 0, "to": 1, "direction": "pingpong"},
                         {"name": "Back", "from": 0, "to": 2, "direction": "reverse"}]}
})";

TEST_F(AtlasTest, LoadsFramesPivotsAndClipsAndDecodesTheImageOnDemand) {
  Write("runners.json", kSheet);
  engine::Image img = engine::Image::Filled(48, 16, {10, 20, 30, 255});
  // The one pixel that differs. Row 3 would become row 12 if the picture were loaded upside down,
  // so the check below also covers orientation.
  img.Set(17, 3, {200, 0, 0, 255});
  ASSERT_TRUE(engine::SavePng(dir / "runners.png", img));
  std::string error;
  ASSERT_TRUE(Atlas::LoadSheet(dir / "runners.json", &error)) << error;
  const engine::SpriteFrame* f = Atlas::Find("Runners1_0");
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(f->sheet, "runners");
  EXPECT_FLOAT_EQ(f->pivot.y, 1.0f);
  EXPECT_EQ(Atlas::Find("Runners1_2")->x, 32);
  EXPECT_FLOAT_EQ(Atlas::Find("Runners1_1")->pivot.x, 0.5f);  // the default
  const engine::AnimationClip* run = Atlas::FindClip("Run");
  ASSERT_NE(run, nullptr);
  EXPECT_EQ(run->frames, (std::vector<std::string>{"Runners1_1", "Runners1_2"}));  // names win over indices
  EXPECT_FLOAT_EQ(run->fps, 12);
  EXPECT_TRUE(Atlas::FindClip("Idle")->pingPong);
  // Both ends of the range count, so 0 to 1 is two frames; the way back of a ping-pong is not
  // stored in the list.
  EXPECT_EQ(Atlas::FindClip("Idle")->frames.size(), 2u);
  // A reversed clip is stored with its names turned round: 0 to 2 starts with Runners1_2.
  EXPECT_EQ(Atlas::FindClip("Back")->frames.front(), "Runners1_2");
  const engine::Image* sheet = Atlas::SheetImage("runners");
  ASSERT_NE(sheet, nullptr);
  EXPECT_EQ(sheet->At(17, 3), (engine::Image::Pixel{200, 0, 0, 255}));
  EXPECT_EQ(Atlas::Find("Missing"), nullptr);
}

TEST_F(AtlasTest, DamagedSheetsAreRefusedWithAReasonAndAddNothing) {
  // The last field is a piece of the expected message, not the whole of it.
  struct Case {
    const char* name;
    const char* text;
    const char* why;
  } cases[] = {
      {"a.json", "{not json", "no \"frames\""},
      {"b.json", R"({"frames": {"X": {"frame": {"x": 0, "y": 0, "w": 0, "h": 4}}}})", "bad frame X"},
      {"c.json", R"({"frames": {"X": {"frame": {"x": 0}}}})", "c.json"},
      {"d.json", R"({"frames": {"X": {"frame": {"x": 0, "y": 0, "w": 4, "h": 4}}}, "meta": {"image": "../../etc/x.png"}})",
       "bad image name"},
  };
  for (const Case& c : cases) {
    Write(c.name, c.text);
    std::string error;
    EXPECT_FALSE(Atlas::LoadSheet(dir / c.name, &error)) << c.name;
    EXPECT_NE(error.find(c.why), std::string::npos) << error;
  }
  // Three of the cases use the name X, so one lookup covers them. The frame in d.json is good in
  // itself and must still not stay behind when the image name is refused.
  EXPECT_EQ(Atlas::Find("X"), nullptr);
  EXPECT_FALSE(Atlas::LoadSheet(dir / "none.json"));
}

TEST_F(AtlasTest, FolderLoadsEveryGoodSheetAndAMissingImageIsLoggedOnce) {
  Write("good.json", R"({"frames": {"G": {"frame": {"x": 0, "y": 0, "w": 4, "h": 4}}}})");
  Write("bad.json", "[]");
  Write("notes.txt", "ignored");
  // The result counts loaded sheets: bad.json is valid JSON but has no frames, and notes.txt is
  // not a sheet.
  EXPECT_EQ(Atlas::LoadFolder(dir.path()), 1);
  EXPECT_TRUE(Log::Contains("bad.json"));
  EXPECT_NE(Atlas::Find("G"), nullptr);
  uint64_t gen = Atlas::Generation();
  EXPECT_EQ(Atlas::SheetImage("good"), nullptr);  // good.png was never written
  EXPECT_EQ(Atlas::SheetImage("good"), nullptr);
  int lines = 0;
  // The comparison adds 1 for a matching line and 0 otherwise.
  for (auto& l : Log::Lines()) lines += l.find("sprite sheet image") != std::string::npos;
  EXPECT_EQ(lines, 1);
  Atlas::AddFrame({"H", "good", 0, 0, 1, 1});
  EXPECT_NE(Atlas::Generation(), gen);
}

}  // namespace
