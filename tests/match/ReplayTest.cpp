// Recording a match and playing it back in one process: a practice race recorded with the bot is played
// back with every hash equal, a changed pad is found at the second it changes the play, watching books
// nothing, and the file's bytes carry every kind of entry and refuse damage with the reason.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "frame/Game.h"
#include "match/GoalScene.h"
#include "match/MatchAutoplay.h"
#include "match/PlayScene.h"
#include "match/PlaySceneUI.h"
#include "match/PracticeSession.h"
#include "match/Replay.h"
#include "match/ReplayFormat.h"
#include "persistence/EJSaveData.h"
#include "platform/Input.h"
#include "platform/Settings.h"
#include "platform/engine/TextLabel.h"
#include "platform/engine/World.h"
#include "platform/headless/Headless.h"
#include "progression/SaveData.h"
#include "support/PlayReset.h"
#include "support/TempDir.h"

namespace {

namespace World = engine::World;
using replay::Entry;
using replay::Event;
using replay::Recording;

// Tests that need the whole game run headless. RecordPractice makes a Recording by letting a bot
// race, and Play runs a Recording from a freshly reset state and hands back the report. A test can
// alter the Recording between the two and see where the playback parts from it.
class ReplayPlay : public testing::Test {
 protected:
  void SetUp() override {
    ResetPlay();
    headless::Attach();
    RegisterMatchScenes();
    // One second of matching keeps the recorded race short. The override is process-wide, so
    // TearDown has to undo it.
    Settings::Override("match.matching_sec", "1");
    SaveData::Init();
  }
  void TearDown() override {
    // These statics outlive the test, and the two hooks hold lambdas that refer to locals of
    // RecordPractice and Play. Left set, they would reach into the next test.
    PlayScene::practiceWorld = 0;
    rooms_api::makeSession = nullptr;
    replay::onPlaybackEnded = nullptr;
    Settings::Override("match.matching_sec", "");
    World::Reset();
  }

  // A practice race on race map 1 played by the bot, recorded.
  Recording RecordPractice() {
    // Stays empty until the recorder hands over the finished match, so it serves both as the
    // result and as the signal that ends the frame loop.
    std::optional<Recording> got;
    rooms_api::makeSession = [&got] {
      // The recorder wraps the real practice session and stands in its place, so the scene plays
      // as usual while its traffic is taped.
      return replay::Record(std::make_unique<PracticeSession>(), [&got](Recording&& r) { got = std::move(r); });
    };
    // The map and the session hook must both be set before the scene loads. The map travels in the
    // recording's header, which is why Play does not set it.
    PlayScene::practiceWorld = 1;
    World::LoadSceneNow("PlayScene");
    {
      MatchAutoplay bot([](const std::string&) {}, [] { return 0.0; });
      // Gives up after 12000 frames, 200 seconds at 60 frames a second, so a race that does not
      // finish fails the test instead of hanging it.
      for (int f = 0; f < 60 * 200 && !got; ++f) headless::RunFrames(1);
    }
    World::Reset();
    headless::Attach();
    // An ASSERT cannot be used in a function that returns a value. On failure an empty Recording
    // goes back, and the caller's own checks have to cope with it.
    EXPECT_TRUE(got.has_value());
    return got.value_or(Recording{});
  }

  // Plays a recording to its end; the report.
  replay::Report Play(const Recording& r) {
    // The recorded race has left scenes and game state behind. Playback has to start from the same
    // clean state as the recording did, or the first hashes would already differ.
    ResetPlay();
    headless::Attach();
    RegisterMatchScenes();
    bool ended = false;
    replay::onPlaybackEnded = [&ended](const replay::Report&) { ended = true; };
    // StartPlayback gets its own copy of the recording and returns the name of the scene to load,
    // so the caller's recording stays as it was for later comparison.
    const std::string scene = replay::StartPlayback(std::make_shared<const Recording>(r));
    World::LoadSceneNow(scene);
    // Allows ten seconds beyond the recorded length, so a playback that has lost its way still
    // stops and shows up as not ended.
    for (int f = 0; f < r.frames + 600 && !ended; ++f) headless::RunFrames(1);
    EXPECT_TRUE(ended);
    return replay::report();
  }
};

// The recording goes through Encode and Decode first, so what plays is what a file would hold, not
// the object left in memory.
TEST_F(ReplayPlay, APracticeRacePlaysBackFromItsBytesWithEveryHashEqualAndBooksNothing) {
  const Recording recorded = RecordPractice();
  // Hashes come about once a second, so more than 30 of them also proves that the race was long
  // enough to be worth comparing.
  ASSERT_GT(recorded.hashes.size(), 30u);  // a race of more than half a minute
  ASSERT_TRUE(recorded.finalHash);
  EXPECT_GE(recorded.place, 1);  // the practice's bots race too: the bot playing it may lose to one
  EXPECT_EQ(recorded.header.scene, "PlayScene");
  EXPECT_EQ(recorded.header.practiceWorld, 1);

  const std::vector<uint8_t> bytes = replay::Encode(recorded);
  // A few KB a minute.
  EXPECT_LT(double(bytes.size()) / (recorded.frames / 3600.0), 8 * 1024.0) << bytes.size() << " bytes";
  replay::Decoded back = replay::Decode(bytes.data(), bytes.size());
  ASSERT_TRUE(back.recording) << back.error;

  // Read before the playback and compared after it. A result screen that booked the watched race
  // would raise one of the two.
  const int plays = EJSaveData::GetInt(SaveKey::play, 0);
  const int32_t coins = SaveData::GetCoin();
  const replay::Report r = Play(*back.recording);
  EXPECT_TRUE(r.ok()) << r.Summary();
  // A report could be free of differences because few hashes were reached, so the number checked
  // has to match the number recorded.
  EXPECT_EQ(r.hashesChecked, int(recorded.hashes.size()));
  EXPECT_TRUE(r.finalChecked && r.finalEqual);
  EXPECT_EQ(r.frames, recorded.frames);
  EXPECT_EQ(Game::resultRank, recorded.place);  // the same race, to the same place
  EXPECT_EQ(Game::oneGameKey, 0);  // and the result screen books it nowhere
  EXPECT_EQ(EJSaveData::GetInt(SaveKey::play, 0), plays);
  EXPECT_EQ(SaveData::GetCoin(), coins);
  EXPECT_FALSE(replay::playing());
}

// The practice fills its empty seats with the room's bots: the device that drives them records asking for
// them, and their driving (delays and slips from the key) plays back to the same hashes.
TEST_F(ReplayPlay, ThePracticesBotsAreRecordedAndDriveTheSameRaceOnPlayback) {
  const Recording recorded = RecordPractice();
  int asked = 0;
  // The kind is tested before the number is read, because requests and events share the same byte
  // and one number can mean either.
  for (const Entry& e : recorded.tape)
    asked += e.kind == Entry::Kind::Request && replay::Request(e.what) == replay::Request::InstantiateRoomObject;
  // Four places less the player's own leaves three bots, each asked for once.
  EXPECT_EQ(asked, 3);
  const replay::Report r = Play(recorded);
  EXPECT_TRUE(r.ok()) << r.Summary();
  EXPECT_EQ(r.hashesChecked, int(recorded.hashes.size()));
}

TEST_F(ReplayPlay, APadChangedInTheRecordingIsFoundAtTheSecondItChangesThePlay) {
  Recording r = RecordPractice();
  // From the tenth second on, the runner holds nothing: it stops where the recorded one ran on.
  const int32_t from = 600;
  // Pads are pairs of a frame and the state held from that frame on. Dropping the later pairs and
  // adding a single 0 at frame 600 therefore leaves the pad released to the end.
  std::erase_if(r.pads, [&](const auto& p) { return p.first >= from; });
  r.pads.emplace_back(from, uint8_t(0));
  const replay::Report got = Play(r);
  EXPECT_FALSE(got.ok());
  // The play cannot differ before the changed frame, and a difference is noticed at the next hash,
  // at most one hash interval later.
  EXPECT_GE(got.firstBadFrame, from);
  EXPECT_LE(got.firstBadFrame, from + replay::kHashEveryFrames);
  // The summary counts in whole seconds by integer division: a first bad frame of 660 reads as
  // second 11.
  EXPECT_NE(got.Summary().find("differs at second " + std::to_string(got.firstBadFrame / 60)), std::string::npos)
      << got.Summary();
}

TEST_F(ReplayPlay, ARecordingMissingARequestSaysWhereThePlayDeparts) {
  Recording r = RecordPractice();
  // The start properties the master wrote are taken out of the tape.
  size_t at = 0;
  // Keeps the index of the last SetRoomOpen request. Zero doubles as not found, which is why the
  // check below wants more than 0.
  for (size_t i = 0; i < r.tape.size(); ++i)
    if (r.tape[i].kind == Entry::Kind::Request && replay::Request(r.tape[i].what) == replay::Request::SetRoomOpen)
      at = i;
  ASSERT_GT(at, 0u);
  r.tape.erase(r.tape.begin() + long(at));
  const replay::Report got = Play(r);
  EXPECT_FALSE(got.ok());
  // The play still makes the request that the tape no longer holds, and the report has to name it.
  EXPECT_NE(got.divergence.find("SetRoomOpen"), std::string::npos) << got.Summary();
  EXPECT_GT(got.divergenceFrame, 0);
}

// The result screen of a match watched again: it pays nothing, and a controller (the arrows and return)
// reaches "WATCH AGAIN", which plays the match once more; return alone presses NEXT.
TEST_F(ReplayPlay, TheWatchedResultPaysNothingAndTheKeysReachWatchAgain) {
  const Recording recorded = RecordPractice();
  testing_support::TempDir dir;
  replay::lastRecording = dir.path() / "practice.kreplay";
  ASSERT_TRUE(replay::SaveFile(replay::lastRecording, recorded));
  const int32_t coins = SaveData::GetCoin();
  // One frame down and one frame up, so that two taps of the same key count as two presses and not
  // as one long hold.
  auto tap = [](Input::Key k) {
    headless::KeyDown(k);
    headless::RunFrames(1);
    headless::KeyUp(k);
    headless::RunFrames(1);
  };
  auto resultScreen = [&] {
    for (int f = 0; f < recorded.frames + 600 && !(GoalScene::I && GoalScene::I->step == 3); ++f) headless::RunFrames(1);
    return GoalScene::I && GoalScene::I->step == 3;
  };
  // The same preparation as in Play, which cannot be used here: it stops when the playback ends,
  // while this test goes on into the result screen.
  ResetPlay();
  headless::Attach();
  RegisterMatchScenes();
  World::RegisterScene(PlaySceneUI::EntryScene(), [] {});  // where NEXT leads
  World::LoadSceneNow(replay::StartPlayback(std::make_shared<const Recording>(recorded)));
  ASSERT_TRUE(resultScreen());
  EXPECT_EQ(GoalScene::I->labels[1]->text, "REPLAY: NO BONUS");
  EXPECT_EQ(GoalScene::I->bonusCoins, 0);
  EXPECT_EQ(SaveData::GetCoin(), coins);
  ASSERT_TRUE(GoalScene::I->watchAgainShowing());
  tap(Input::Key::Right);  // the first arrow: the focus on NEXT
  EXPECT_TRUE(World::Find("Focus"));
  tap(Input::Key::Right);  // on to WATCH AGAIN, right of it
  tap(Input::Key::Return);
  EXPECT_TRUE(replay::playing());
  EXPECT_EQ(World::ActiveScene(), "PlayScene");

  // Played to its result again, return with no focus shown leads on.
  ASSERT_TRUE(resultScreen());
  tap(Input::Key::Return);
  EXPECT_FALSE(replay::playing());
  EXPECT_EQ(World::ActiveScene(), PlaySceneUI::EntryScene());
  EXPECT_EQ(SaveData::GetCoin(), coins);
  // The path is shared state, and its folder goes away with this test, so later tests must not
  // find it set.
  replay::lastRecording.clear();
}

// --- the bytes ---

Recording EveryKind() {
  Recording r;
  r.header.gameVersion = "122";
  r.header.scene = "BattleScene";
  r.header.runnerType = 5;
  r.header.randSeed = -7;
  r.header.engineRandSeed = 123456789;
  r.header.settings = {{"match.battle_sec", "30"}};
  r.header.hpCo = 1.5f;
  r.header.playerName = "ÅSA";
  r.pads = {{1, 2}, {2, 6}, {3, 0}};
  auto add = [&r](Entry::Kind kind, uint8_t what = 0) -> Entry& {
    Entry e;
    e.kind = kind;
    e.what = what;
    r.tape.push_back(std::move(e));
    return r.tape.back();
  };
  add(Entry::Kind::Clock).clockTicks = 0;
  auto ev = [&](Event e) -> Entry& { return add(Entry::Kind::Event, uint8_t(e)); };
  int frame = 0;
  // Counts as it adds, so that r.frames agrees with the Frame entries on the tape. Three calls
  // make 3, the frame the hash is placed on.
  auto frameAt = [&](int64_t us) {
    add(Entry::Kind::Frame).clockTicks = us;
    ++frame;
  };
  frameAt(1'000'017);
  Entry& conn = add(Entry::Kind::Request, uint8_t(replay::Request::Connect));
  conn.flag = true;
  conn.diff.flags = 1;
  ev(Event::JoinedRoom).diff.room = {{"Mode", int16_t(2)}, {"Result", std::vector<int16_t>{1, 0}}};
  Entry& p = ev(Event::PlayerEntered);
  p.player = {3, "P3", {{"Coin", int16_t(4)}}};
  p.diff.players = {{3, replay::PlayerChange::Op::Entered, "P3", {{"Coin", int16_t(4)}}}};
  ev(Event::MasterSwitched).from = 3;
  Entry& o = ev(Event::Instantiated);
  o.object = {9, 3, "Prefab/Runner/Runner", {1.5f, -2, 0}, {int32_t(4), int32_t(12)}};
  o.flag = false;
  Entry& c = ev(Event::Call);
  c.from = 3;
  c.objectId = 9;
  c.text = "NetProcItem";
  c.values = {int16_t(-3), true};
  // The three share a sender and an object, as a run of updates would. The step from 130 to -32768
  // is -32898, too large for an int16_t, so coding by 16-bit differences would have to wrap
  // correctly.
  for (int16_t x : {100, 130, -32768}) {
    Entry& s = ev(Event::Stream);
    s.from = 3;
    s.objectId = 9;
    s.values = {x, int16_t(20), int16_t(0), int16_t(-5), int16_t(0x404), int16_t(3)};
  }
  // One string where the others carry six int16_t values: a stream of another shape has to come
  // back too.
  ev(Event::Stream).values = {std::string("foreign")};
  Entry& w = ev(Event::StreamWrite);
  w.objectId = 2;
  w.flag = true;
  ev(Event::Refused).text = "room props";
  Entry& d = ev(Event::Disconnected);
  d.cause = 14;
  d.text = "server shutdown";
  d.diff.room = {{"Mode", net::Null{}}};
  d.diff.players = {{3, replay::PlayerChange::Op::Left, "", {}}};
  d.diff.actor = 0;
  ev(Event::Destroyed).object = o.object;
  add(Entry::Kind::ServiceEnd);
  frameAt(1'000'017 + 34);  // a frame late
  // Time drops from 1000051 to 900, so a coding that took the clock as ever growing would lose
  // this entry.
  frameAt(900);                 // a clock that went back
  r.frames = frame;
  r.hashes = {{3, 0xfeedface12345678ull}};
  r.finalHash = 42;
  return r;
}

// Sizes are asserted first so that indexing b stays in range. A fatal failure leaves this helper
// alone, and the calling test carries on.
void ExpectSameValues(const std::vector<net::Value>& a, const std::vector<net::Value>& b) {
  ASSERT_EQ(a.size(), b.size());
  for (size_t i = 0; i < a.size(); ++i) EXPECT_TRUE(a[i] == b[i]) << net::Describe(a[i]) << " / " << net::Describe(b[i]);
}

TEST(ReplayFormatTest, EveryKindOfEntryComesBackFromTheBytes) {
  const Recording r = EveryKind();
  const std::vector<uint8_t> bytes = replay::Encode(r);
  replay::Decoded d = replay::Decode(bytes.data(), bytes.size());
  ASSERT_TRUE(d.recording) << d.error;
  const Recording& b = *d.recording;
  EXPECT_EQ(b.header.scene, r.header.scene);
  EXPECT_EQ(b.header.randSeed, -7);
  EXPECT_EQ(b.header.engineRandSeed, 123456789);
  EXPECT_EQ(b.header.settings, r.header.settings);
  EXPECT_EQ(b.header.hpCo, 1.5f);
  EXPECT_EQ(b.header.playerName, "ÅSA");
  EXPECT_EQ(b.pads, r.pads);
  EXPECT_EQ(b.hashes, r.hashes);
  EXPECT_EQ(b.finalHash, r.finalHash);
  EXPECT_EQ(b.frames, r.frames);
  // Fatal, because the loop indexes both tapes by the same i.
  ASSERT_EQ(b.tape.size(), r.tape.size());
  for (size_t i = 0; i < r.tape.size(); ++i) {
    const Entry& x = r.tape[i];
    const Entry& y = b.tape[i];
    // Adds the entry's index to each failure below, including those reported from inside
    // ExpectSameValues.
    SCOPED_TRACE("entry " + std::to_string(i));
    EXPECT_EQ(y.kind, x.kind);
    EXPECT_EQ(y.what, x.what);
    EXPECT_EQ(y.clockTicks, x.clockTicks);
    EXPECT_EQ(y.flag, x.flag);
    EXPECT_EQ(y.cause, x.cause);
    EXPECT_EQ(y.text, x.text);
    EXPECT_EQ(y.from, x.from);
    EXPECT_EQ(y.objectId, x.objectId);
    ExpectSameValues(y.values, x.values);
    EXPECT_EQ(y.player.actor, x.player.actor);
    EXPECT_TRUE(y.player.props == x.player.props);
    EXPECT_EQ(y.object.templateName, x.object.templateName);
    EXPECT_EQ(y.object.position, x.object.position);
    ExpectSameValues(y.object.data, x.object.data);
    EXPECT_EQ(y.diff.flags, x.diff.flags);
    EXPECT_EQ(y.diff.actor, x.diff.actor);
    EXPECT_TRUE(y.diff.room == x.diff.room);
    ASSERT_EQ(y.diff.players.size(), x.diff.players.size());
    for (size_t k = 0; k < x.diff.players.size(); ++k) {
      EXPECT_EQ(y.diff.players[k].op, x.diff.players[k].op);
      EXPECT_TRUE(y.diff.players[k].props == x.diff.players[k].props);
    }
  }
}

// Between a and b each kind of change occurs: Map changes, Key goes and Sec comes; player 1 gets
// new properties, player 2 leaves and player 4 enters. Applying the difference to a copy of a must
// give b.
TEST(ReplayFormatTest, TheReportedStateMovesByItsDifferences) {
  replay::Mirror a;
  a.room = {{"Map", int32_t(0)}, {"Key", int32_t(5)}};
  a.players = {{1, "A", {{"GoalMS", int32_t(0)}}}, {2, "B", {}}};
  replay::Mirror b = a;
  b.connected = b.inRoom = b.master = true;
  b.actor = 2;
  b.room = {{"Map", int32_t(3)}, {"Sec", int32_t(99)}};
  b.players = {{1, "A", {{"GoalMS", int32_t(61000)}}}, {4, "D", {{"Coin", int16_t(2)}}}};
  const replay::Diff d = replay::Compare(a, b);
  replay::Mirror c = a;
  replay::Apply(c, d);
  EXPECT_TRUE(c.room == b.room);
  EXPECT_EQ(c.actor, 2);
  EXPECT_TRUE(c.connected && c.inRoom && c.master && !c.inLobby);
  ASSERT_EQ(c.players.size(), 2u);
  EXPECT_EQ(c.players[0].actor, 1);
  EXPECT_TRUE(c.players[0].props == b.players[0].props);
  EXPECT_EQ(c.players[1].name, "D");
  // Equal states must give an empty difference.
  EXPECT_TRUE(replay::Compare(b, b).empty());
}

// The checksum put right again after a change, as a careful forger would.
std::vector<uint8_t> Resealed(std::vector<uint8_t> bytes);
// Overwrites four header bytes at the given offset, then mends the checksum, so that Decode gets
// past it and has to judge the number itself.
std::vector<uint8_t> WithU32(std::vector<uint8_t> bytes, size_t at, uint32_t v) {
  std::memcpy(bytes.data() + at, &v, 4);
  return Resealed(std::move(bytes));
}

TEST(ReplayFormatTest, ADamagedOrForeignFileIsRefusedWithTheReason) {
  const std::vector<uint8_t> good = replay::Encode(EveryKind());
  auto cut = [&](size_t n) { return std::vector<uint8_t>(good.begin(), good.begin() + long(n)); };
  auto flip = [&](size_t at) {
    // Flips one bit and leaves the old checksum in place, so the mismatch is what gets reported.
    std::vector<uint8_t> b = good;
    b[at] ^= 0x20;
    return b;
  };
  std::vector<uint8_t> longer = good;
  longer.push_back(0);
  std::vector<uint8_t> later = good;
  // Byte 4 is the low byte of the format version. The table below spells out version 3, so that
  // text has to move when kFormatVersion does.
  later[4] = uint8_t(replay::kFormatVersion + 1);
  // Each row needs its own reason, not just a refusal. Flipping byte 9 shifts the body size by
  // 8192, small enough that the checksum is blamed and not the size limit, while the resealed rows
  // pass the checksum and fail on their size or version.
  struct Case {
    const char* what;
    std::vector<uint8_t> bytes;
    const char* says;
  } cases[] = {
      {"empty", {}, "not a replay file"},
      {"another file", {'P', 'N', 'G', '1', 0, 0}, "not a replay file"},
      {"cut in the header", cut(12), "truncated"},
      {"cut in the body", cut(good.size() - 5), "truncated"},
      {"a byte of the body changed", flip(good.size() / 2 + 10), "checksum"},
      {"the body size changed", flip(9), "checksum"},
      {"bytes after the end", longer, "after the end"},
      {"a later format", Resealed(later), "format version 3"},
      {"a body too large to unpack", WithU32(good, 8, 0x7fffffff), "too large"},
      {"a body size that lies", WithU32(good, 8, 40), "does not unpack"},
  };
  for (const Case& c : cases) {
    replay::Decoded d = replay::Decode(c.bytes.data(), c.bytes.size());
    EXPECT_FALSE(d.recording) << c.what;
    EXPECT_NE(d.error.find(c.says), std::string::npos) << c.what << ": " << d.error;
  }
  // A body that unpacks but does not parse.
  std::vector<uint8_t> body = replay::EncodeBody(EveryKind());
  // Cuts at nothing, inside the first fields, halfway and one byte short. DecodeBody has no
  // checksum to lean on, so the parser itself must notice each one.
  for (size_t n : {size_t(0), size_t(3), body.size() / 2, body.size() - 1}) {
    replay::Decoded d = replay::DecodeBody(body.data(), n);
    EXPECT_FALSE(d.recording) << n;
    EXPECT_NE(d.error.find("damaged"), std::string::npos) << d.error;
  }
  // A whole body with one byte left over is refused as well, so the parser has to use up its input
  // exactly.
  body.push_back(7);
  EXPECT_NE(replay::DecodeBody(body.data(), body.size()).error.find("after the tape"), std::string::npos);
}

}  // namespace

#include <zlib.h>

namespace {
// Recomputes the checksum over a changed file. The layout it relies on is the version at byte 4,
// body size at 8, packed size at 12, checksum at 16 and the packed body from 20. The input must
// hold the full header and as many packed bytes as it states.
std::vector<uint8_t> Resealed(std::vector<uint8_t> bytes) {
  uint32_t packed;
  std::memcpy(&packed, bytes.data() + 12, 4);
  // Covers bytes 4 to 15, leaving out the four bytes that mark the file type and the checksum
  // field itself.
  uLong crc = crc32(0L, bytes.data() + 4, 12);
  // Carries on from the first sum, so header and packed body share one checksum. Bytes beyond the
  // packed size are not counted.
  crc = crc32(crc, bytes.data() + 20, uInt(packed));
  const uint32_t c = uint32_t(crc);
  std::memcpy(bytes.data() + 16, &c, 4);
  return bytes;
}
}  // namespace
