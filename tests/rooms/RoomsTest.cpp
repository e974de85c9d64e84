// Several clients against a real kestrova-rooms process on 127.0.0.1.
#include <gtest/gtest.h>

#include <cmath>
#include <signal.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include "platform/Settings.h"
#include "rooms/Embedded.h"
#include "rooms/RoomsFixture.h"
#include "support/TempDir.h"

using namespace net;
using namespace rooms_test;

namespace {

// Mode is deliberately an int16 and Match an int32, as filters compare type as well as value. Only
// Mode goes into lobbyKeys, so Match stays out of the lobby list and can't be used to filter
// unless a test adds it, as the first one does.
RoomOptions ModeRoom(int16_t mode, uint8_t maxPlayers) {
  RoomOptions o;
  o.maxPlayers = maxPlayers;
  o.props = {{"Mode", mode}, {"Match", int32_t(60)}};
  o.lobbyKeys = {"Mode"};
  return o;
}

// The && skips the pumping when Connect refuses at once. On true the probe is connected but in no
// lobby or room yet, so the caller still has to ask for one.
bool Connected(Probe& p, uint16_t port, const std::string& app = "122") {
  return p.Connect(port, app) && PumpUntil({&p}, [&] { return p.c.connected(); });
}

}  // namespace

// GoogleTest builds a fresh fixture for each test, so each gets its own server process on its own
// free port. Room names can therefore repeat between tests, and actor numbers in a new room start
// at 1.
class Rooms : public ::testing::Test {
 protected:
  ServerProcess server;
};

TEST_F(Rooms, RandomJoinFiltersByExactlyTypedPropertyAndSize) {
  Probe race, battle;
  // Random join filters on lobby-listed keys only: these rooms list "Match" too, but not "Sec".
  auto listing = [](int16_t mode, uint8_t size) {
    // Sec is set as a property but left out of lobbyKeys, while Match is added to them. The two
    // rooms really do hold Sec = 0, so a search for it that finds nothing shows that unlisted keys
    // don't match.
    RoomOptions o = ModeRoom(mode, size);
    o.props["Sec"] = int32_t(0);
    o.lobbyKeys.push_back("Match");
    return o;
  };
  ASSERT_TRUE(IntoRoom({&race}, server.port(), "race", listing(1, 4)));
  ASSERT_TRUE(IntoRoom({&battle}, server.port(), "battle", listing(2, 5)));

  struct Case {
    const char* what;
    Properties expected;
    // Zero accepts any size. With 5 only "battle" can match, as "race" was made for 4.
    uint8_t size;
    const char* room;  // nullptr: no match
  } cases[] = {
      {"mode 2", {{"Mode", int16_t(2)}}, 0, "battle"},
      {"mode 1", {{"Mode", int16_t(1)}}, 0, "race"},
      {"mode 1 as int32 is another value", {{"Mode", int32_t(1)}}, 0, nullptr},
      {"no such mode", {{"Mode", int16_t(3)}}, 0, nullptr},
      {"two keys", {{"Mode", int16_t(2)}, {"Match", int32_t(60)}}, 0, "battle"},
      {"a key no room has", {{"Mode", int16_t(2)}, {"Key", int32_t(0)}}, 0, nullptr},
      {"only lobby-listed keys filter", {{"Sec", int32_t(0)}}, 0, nullptr},
      {"by size alone", {}, 5, "battle"},
      {"mode and wrong size", {{"Mode", int16_t(1)}}, 5, nullptr},
      {"a size no room has", {}, 7, nullptr},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    // A new probe per case starts with no recorded events. A reused one would already have "left"
    // and a cause from an earlier case, and the waits below would end too soon.
    Probe p;
    ASSERT_TRUE(Connected(p, server.port()));
    p.c.JoinRandomRoom(k.expected, k.size);
    // The two hosts are serviced as well, so that they keep up their side of the connection while
    // p searches.
    ASSERT_TRUE(PumpUntil({&p, &race, &battle}, [&] { return p.c.inRoom() || p.joinRandomFailed; }));
    if (k.room) {
      EXPECT_EQ(p.c.roomName(), k.room);
      // Leaving and waiting for the confirmation gives the seat back, so every case meets the
      // rooms with only their makers inside.
      p.c.LeaveRoom();
      ASSERT_TRUE(PumpUntil({&p, &race, &battle}, [&] { return p.Has("left"); }));
    } else {
      // An empty optional never equals a value, so this checks both that the failure came and that
      // it had this cause.
      EXPECT_EQ(p.joinRandomFailed, Cause::NoMatch);
      EXPECT_FALSE(p.c.inRoom());
    }
  }
}

TEST_F(Rooms, NoMatchLeadsToCreationAndTheNextPlayerJoinsIt) {
  // The match scene's road: lobby, random join by mode, create on failure.
  Probe a, b;
  // Assigning these callbacks takes the place of what the probe had there, so the failure callback
  // has to fill in joinRandomFailed itself. The pointer p is captured by value because the loop
  // variable is gone by the time they run.
  for (Probe* p : {&a, &b}) {
    p->c.callbacks.onJoinedLobby = [p] { p->c.JoinRandomRoom({{"Mode", int16_t(1)}}); };
    p->c.callbacks.onJoinRandomFailed = [p](Cause c) {
      p->joinRandomFailed = c;
      p->c.CreateRoom("", ModeRoom(1, 4));
    };
    p->c.callbacks.onConnected = [p] { p->c.JoinLobby(); };
  }
  // Connect is the only call made here. Servicing the client runs the rest as a chain: connected,
  // join lobby, random join, NoMatch, create room.
  ASSERT_TRUE(a.Connect(server.port()));
  ASSERT_TRUE(PumpUntil({&a}, [&] { return a.c.inRoom(); }));
  EXPECT_EQ(a.joinRandomFailed, Cause::NoMatch);
  EXPECT_FALSE(a.c.roomName().empty()) << "the server makes a name";
  EXPECT_TRUE(a.c.isMasterClient());
  // b starts only once a is in its room. Started together, both could be told NoMatch and each
  // make a room of its own.
  ASSERT_TRUE(b.Connect(server.port()));
  // b can be in the room before a has heard of it, so the wait covers both views.
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.c.inRoom() && a.c.players().size() == 2; }));
  // The failure callback is also the one that creates rooms, so an empty value here shows that b
  // joined and didn't create.
  EXPECT_FALSE(b.joinRandomFailed);
  EXPECT_EQ(b.c.roomName(), a.c.roomName());
  EXPECT_FALSE(b.c.isMasterClient());
}

TEST_F(Rooms, FullClosedAndHiddenRoomsRefuseNewcomersTheRightWay) {
  Probe x, y, full1, full2, closed, hidden;
  // Two members in a room for two leave no seat. All the rooms here use mode 2, so a later random
  // join for mode 2 can only be turned away by seats or flags, not by the mode.
  ASSERT_TRUE(IntoRoom({&full1, &full2}, server.port(), "full", ModeRoom(2, 2)));
  ASSERT_TRUE(IntoRoom({&closed}, server.port(), "closed", ModeRoom(2, 4)));
  RoomOptions h = ModeRoom(2, 4);
  h.visible = false;
  ASSERT_TRUE(IntoRoom({&hidden}, server.port(), "hidden", h));
  closed.c.SetRoomOpen(false);
  std::vector<Probe*> all{&x, &full1, &full2, &closed, &hidden};
  ASSERT_TRUE(PumpUntil(all, [&] { return !closed.c.roomOpen(); }));
  ASSERT_TRUE(Connected(x, server.port()));
  PumpFor(all, 0.1);  // the close has reached the server

  struct Case {
    const char* room;
    // No cause means that the join succeeds: a hidden room is kept from random joins, but whoever
    // knows its name may enter.
    std::optional<Cause> cause;
  } cases[] = {{"full", Cause::RoomFull}, {"closed", Cause::RoomClosed}, {"nowhere", Cause::RoomNotFound},
               {"hidden", std::nullopt}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.room);
    // Without the reset, the cause left by the previous room would satisfy the wait before the new
    // answer arrives.
    x.joinFailed.reset();
    x.c.JoinRoom(k.room);
    ASSERT_TRUE(PumpUntil(all, [&] { return x.c.inRoom() || x.joinFailed; }));
    // Both sides are optionals, so for "hidden" this compares empty with empty and shows that no
    // failure was reported.
    EXPECT_EQ(x.joinFailed, k.cause);
    if (x.c.inRoom()) {
      x.c.LeaveRoom();
      ASSERT_TRUE(PumpUntil(all, [&] { return !x.c.inRoom(); }));
    }
  }
  // Random join passes over all three; a room made later with space takes the player.
  x.c.JoinRandomRoom({{"Mode", int16_t(2)}});
  ASSERT_TRUE(PumpUntil(all, [&] { return x.joinRandomFailed.has_value(); }));
  EXPECT_EQ(x.joinRandomFailed, Cause::NoMatch);
  ASSERT_TRUE(IntoRoom({&y}, server.port(), "open", ModeRoom(2, 4)));
  x.c.JoinRandomRoom({{"Mode", int16_t(2)}});
  // This waits on inRoom alone, since joinRandomFailed still holds the NoMatch from the search
  // before "open" existed.
  ASSERT_TRUE(PumpUntil({&x, &y}, [&] { return x.c.inRoom(); }));
  EXPECT_EQ(x.c.roomName(), "open");
}

TEST_F(Rooms, RandomJoinFollowsRoomsAsTheirModeSeatsAndFlagsChange) {
  // Rooms are found through an index kept up to date, not by a walk: each change must reach it.
  Probe a, b, x;
  ASSERT_TRUE(IntoRoom({&a, &b}, server.port(), "r", ModeRoom(1, 2)));  // full
  ASSERT_TRUE(Connected(x, server.port()));
  std::vector<Probe*> all{&a, &b, &x};
  // Returns the name of the room that a random join found, or an empty string when none matched.
  // It leaves again and waits until a is alone, so the next try starts from the same seats; that
  // wait can only end if b is out of the room by then. Failures use EXPECT because GoogleTest's
  // ASSERT macros need a function that returns void.
  auto tryJoin = [&](int16_t mode) -> std::string {
    x.joinRandomFailed.reset();
    x.c.JoinRandomRoom({{"Mode", mode}});
    EXPECT_TRUE(PumpUntil(all, [&] { return x.c.inRoom() || x.joinRandomFailed; }));
    if (!x.c.inRoom()) return "";
    std::string name = x.c.roomName();
    x.c.LeaveRoom();
    EXPECT_TRUE(PumpUntil(all, [&] { return !x.c.inRoom() && a.c.players().size() == 1; }));
    return name;
  };
  EXPECT_EQ(tryJoin(1), "") << "full";
  // b gives up its seat for good, so from here on the room holds a alone between tries.
  b.c.LeaveRoom();
  ASSERT_TRUE(PumpUntil(all, [&] { return a.c.players().size() == 1; }));
  EXPECT_EQ(tryJoin(1), "r") << "a seat came free";
  a.c.SetRoomProperties({{"Mode", int16_t(3)}});
  // The writer's own copy changes at once and no other member is in the room to see the change
  // arrive, so there is no condition to wait for. A fixed spell of servicing gives the server time
  // to take it in.
  PumpFor(all, 0.1);
  // The old mode must stop matching as well as the new one start. Checking only mode 3 would miss
  // a room that was still found under 1.
  EXPECT_EQ(tryJoin(1), "") << "no longer that mode";
  EXPECT_EQ(tryJoin(3), "r");
  a.c.SetRoomOpen(false);
  PumpFor(all, 0.1);
  EXPECT_EQ(tryJoin(3), "") << "closed";
  a.c.SetRoomOpen(true);
  PumpFor(all, 0.1);
  EXPECT_EQ(tryJoin(3), "r") << "open again";
}

TEST_F(Rooms, ApplicationVersionsNeverSeeEachOthersRooms) {
  Probe old, now;
  ASSERT_TRUE(IntoRoom({&now}, server.port(), "shared-name", ModeRoom(1, 4)));
  ASSERT_TRUE(Connected(old, server.port(), "121"));
  old.c.JoinLobby();
  // Counting lists tells an empty list that has arrived from one that hasn't come yet; rooms is
  // empty in both cases.
  ASSERT_TRUE(PumpUntil({&old, &now}, [&] { return old.roomLists > 0; }));
  EXPECT_TRUE(old.rooms.empty());
  old.c.JoinRandomRoom({{"Mode", int16_t(1)}});
  // Both requests go out without waiting in between. Each failure has its own field, so the
  // answers can't be mixed up.
  old.c.JoinRoom("shared-name");
  ASSERT_TRUE(PumpUntil({&old, &now}, [&] { return old.joinRandomFailed && old.joinFailed; }));
  EXPECT_EQ(old.joinRandomFailed, Cause::NoMatch);
  EXPECT_EQ(old.joinFailed, Cause::RoomNotFound);
  // The same name is free in the other version's space.
  old.c.CreateRoom("shared-name", ModeRoom(1, 4));
  ASSERT_TRUE(PumpUntil({&old, &now}, [&] { return old.c.inRoom(); }));
  // One player on each side shows that these are two rooms under one name. Had old entered the
  // existing room, both counts would be 2.
  EXPECT_EQ(old.c.players().size(), 1u);
  EXPECT_EQ(now.c.players().size(), 1u);
}

TEST_F(Rooms, ActorNumbersPlayerListAndMasterMigration) {
  Probe a, b, c, d;
  // Probes enter in the order listed, so a creates the room and becomes actor 1, then b is 2 and c
  // is 3.
  ASSERT_TRUE(IntoRoom({&a, &b, &c}, server.port(), "room", ModeRoom(2, 5)));
  EXPECT_EQ(a.c.localActor(), 1);
  EXPECT_EQ(b.c.localActor(), 2);
  EXPECT_EQ(c.c.localActor(), 3);
  for (Probe* p : {&a, &b, &c}) {
    std::vector<uint16_t> actors;
    for (auto& [n, pl] : p->c.players()) actors.push_back(n);
    EXPECT_EQ(actors, (std::vector<uint16_t>{1, 2, 3}));
    EXPECT_EQ(p->c.masterActor(), 1);
  }
  EXPECT_TRUE(a.c.isMasterClient());
  EXPECT_FALSE(b.c.isMasterClient());

  a.c.LeaveRoom();
  ASSERT_TRUE(PumpUntil({&a, &b, &c}, [&] { return !b.masters.empty() && !c.masters.empty(); }));
  // The whole list is compared, so this also shows that the switch from 1 to 2 was announced just
  // once.
  EXPECT_EQ(b.masters, std::vector<uint16_t>{2});
  EXPECT_EQ(c.masters, std::vector<uint16_t>{2});
  EXPECT_TRUE(b.c.isMasterClient());
  EXPECT_TRUE(b.Has("gone 1"));
  EXPECT_EQ(c.c.players().count(1), 0u);

  // A non-master leaving moves nothing; a disconnect counts as leaving.
  ASSERT_TRUE(IntoRoom({&b, &d}, server.port(), "room"));
  EXPECT_EQ(d.c.localActor(), 4) << "actor numbers are never reused in a room";
  c.c.Disconnect();
  ASSERT_TRUE(PumpUntil({&b, &c, &d}, [&] { return b.Has("gone 3") && d.Has("gone 3"); }));
  // Still a single entry: c was actor 3 and not master, so its going caused no announcement.
  EXPECT_EQ(b.masters, std::vector<uint16_t>{2});
  b.c.Disconnect();
  ASSERT_TRUE(PumpUntil({&b, &d}, [&] { return d.c.isMasterClient(); }));
  // d came in when 2 was already master and was told of no switch then. Its only entry is its own
  // promotion, once b has gone.
  EXPECT_EQ(d.masters, std::vector<uint16_t>{4});
}

TEST_F(Rooms, EveryPropertyTypeArrivesWithItsExactType) {
  // The values are picked so that a detour through another type would show: 200 doesn't fit a
  // signed byte, the int64 needs more than 32 bits, and 0.1 as a double changes if it passes
  // through a float. Empty arrays, an empty string and non-ASCII text cover the edges of length
  // handling.
  const std::vector<std::pair<std::string, Value>> values = {
      {"bool", true},
      {"byte", uint8_t(200)},
      {"int16", int16_t(-32768)},
      {"int32", int32_t(60)},
      {"int64", int64_t(-(int64_t(1) << 62))},
      {"float", 1.5f},
      {"double", 0.1},
      {"string", std::string("NO NAME \xe3\x81\x82")},
      {"bool[]", std::vector<bool>{true, false, true}},
      {"byte[]", std::vector<uint8_t>{0, 255}},
      {"int16[]", std::vector<int16_t>{3, 1, 0, 0}},
      {"int32[]", std::vector<int32_t>{-1, 7}},
      {"int64[]", std::vector<int64_t>{1}},
      {"float[]", std::vector<float>{0.25f}},
      {"double[]", std::vector<double>{}},
      {"string[]", std::vector<std::string>{"a", ""}},
      {"map", ByteMap{{1, 2}, {3, 1}}},
  };
  Probe a, b, late;
  ASSERT_TRUE(IntoRoom({&a, &b}, server.port(), "types"));
  Properties all;
  for (const auto& [k, v] : values) all[k] = v;
  a.c.SetRoomProperties(all);
  a.c.SetLocalPlayerProperties(all);
  // The writer's copy changes at once, before any round trip.
  EXPECT_EQ(a.c.roomProperties(), all);
  EXPECT_EQ(a.c.player(1)->props, all);
  // Room and player properties are set by separate requests, so b is waited on until it has the
  // full count of both.
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.c.roomProperties().size() == values.size() && b.c.player(1)->props.size() == values.size(); }));
  // a and b stay where they are and only late enters. It was absent for the changes, so what it
  // holds must come from the state the server keeps for the room.
  ASSERT_TRUE(IntoRoom({&a, &b, &late}, server.port(), "types"));
  for (const auto& [k, v] : values) {
    SCOPED_TRACE(k);
    for (Probe* p : {&b, &late}) {
      ASSERT_EQ(p->c.roomProperties().count(k), 1u);
      EXPECT_EQ(TypeOf(p->c.roomProperties().at(k)), TypeOf(v));
      EXPECT_EQ(p->c.roomProperties().at(k), v) << Describe(p->c.roomProperties().at(k));
      EXPECT_EQ(p->c.player(1)->props.at(k), v);
    }
  }
  // One change goes to the others as just that change; null removes a key everywhere.
  b.roomChanges.clear();
  a.c.SetRoomProperties({{"int16", int16_t(5)}, {"map", Null{}}});
  ASSERT_TRUE(PumpUntil({&a, &b, &late}, [&] { return !b.roomChanges.empty() && late.c.roomProperties().count("map") == 0; }));
  // The removal counts as an entry too: int16 and map make 2. The other keys aren't sent again.
  EXPECT_EQ(b.roomChanges.back().size(), 2u);
  EXPECT_EQ(*Get<int16_t>(late.c.roomProperties(), "int16"), 5);
  // Asking for an int32 gives null although the key holds the int16 5. A lookup doesn't convert
  // between integer types, so readers must ask for the type that was written.
  EXPECT_EQ(Get<int32_t>(late.c.roomProperties(), "int16"), nullptr);
  EXPECT_EQ(b.c.roomProperties().count("map"), 0u);
}

TEST_F(Rooms, InstantiationIsReplayedToLateJoinersAndGoesWithItsOwner) {
  Probe a, b, late;
  ASSERT_TRUE(IntoRoom({&a, &b}, server.port(), "objects"));
  // The call returns a token at once, as the object's id isn't known until the server has
  // answered. ObjectForToken gives the id once that has happened.
  uint32_t token = a.c.Instantiate("Prefab/Runner/RunnerGuyle", {128, 80, -2}, {0, 0, 0, 1}, 0,
                                   {int32_t(3), int32_t(2)});
  uint32_t bToken = b.c.Instantiate("Prefab/Runner/RunnerBolt", {10, 20, 0}, {0, 0, 0, 1}, 1, {int32_t(5), int32_t(0)});
  // Makers are told of their own objects as well, so each probe ends up with two.
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.instantiated.size() == 2 && b.instantiated.size() == 2; }));
  auto mine = a.c.ObjectForToken(token);
  ASSERT_TRUE(mine.has_value());
  auto bObject = b.c.ObjectForToken(bToken);
  ASSERT_TRUE(bObject.has_value());
  EXPECT_NE(*mine, *bObject);

  ASSERT_TRUE(IntoRoom({&a, &b, &late}, server.port(), "objects"));
  // Nothing is pumped between entering and this check, so the existing objects must already be
  // there when the join is reported as done.
  ASSERT_EQ(late.instantiated.size(), 2u);
  const ObjectInfo& seen = late.instantiated[0];
  EXPECT_EQ(seen.id, *mine);
  EXPECT_EQ(seen.owner, 1);
  EXPECT_EQ(seen.templateName, "Prefab/Runner/RunnerGuyle");
  EXPECT_EQ(seen.position, (std::array<float, 3>{128, 80, -2}));
  EXPECT_EQ(seen.group, 0);
  EXPECT_EQ(seen.data, (std::vector<Value>{int32_t(3), int32_t(2)}));
  EXPECT_EQ(late.instantiated[1].owner, 2);
  EXPECT_EQ(late.instantiated[1].group, 1);

  a.c.LeaveRoom();
  ASSERT_TRUE(PumpUntil({&a, &b, &late}, [&] { return late.destroyed.size() == 1 && b.destroyed.size() == 1; }));
  EXPECT_EQ(late.destroyed[0].id, *mine);
  EXPECT_EQ(late.c.objects().count(*mine), 0u);
  EXPECT_EQ(late.c.objects().count(*bObject), 1u) << "only the leaver's objects go";
}

// Objects owned by the room (the game's bots): the master makes them, whoever is master speaks for them, and
// they stay when their maker leaves. The server must allow them; by default an operator's does not.
TEST(RoomObjects, StayWithTheRoomAndAnswerOnlyToTheCurrentMaster) {
  // This setting makes the server accept room objects, and clients can read that through
  // roomObjectsAllowed.
  ServerProcess server({"--set", "rooms.bot_fill=1"});
  Probe a, b;
  ASSERT_TRUE(IntoRoom({&a, &b}, server.port(), "bots"));
  EXPECT_TRUE(a.c.roomObjectsAllowed());
  // Only the master asks for them.
  b.c.InstantiateRoomObject("Prefab/Runner/RunnerGuyle", {0, 0, 0});
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return !b.errors.empty(); }));
  EXPECT_EQ(b.errors[0], std::make_pair(MsgId::InstantiateRoomObject, Cause::NotAllowed));
  const uint32_t token = a.c.InstantiateRoomObject("Prefab/Runner/RunnerGuyle", {1, 2, 3}, {0, 0, 0, 1}, 0,
                                                   {int32_t(0), std::string("WREN")});
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.instantiated.size() == 1 && b.instantiated.size() == 1; }));
  ASSERT_TRUE(a.c.ObjectForToken(token));
  const uint32_t id = *a.c.ObjectForToken(token);
  // The owner is the room's marker and not actor 1, which is why the object doesn't go away with
  // a.
  EXPECT_EQ(b.instantiated[0].owner, kRoomOwner);
  EXPECT_TRUE(a.c.Controls(a.instantiated[0]));
  EXPECT_FALSE(b.c.Controls(b.instantiated[0]));

  // The master streams and calls on it; anyone else is refused.
  a.c.SendStream(id, {int16_t(7)});
  b.c.SendStream(id, {int16_t(8)});
  b.c.Call(id, "NetProcSetDamage", {});
  // b's stream is dropped without an error while its call is refused with one. The second entry in
  // errors is therefore the call; the first is the instantiation from before.
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.streams.size() == 1 && b.errors.size() == 2; }));
  // That something doesn't arrive can't be waited for, so this gives a stray record time to show
  // up before the check.
  PumpFor({&a, &b}, 0.1);
  EXPECT_TRUE(a.streams.empty()) << "a non-master's record of a room object goes nowhere";
  EXPECT_EQ(b.streams[0].from, 1);
  EXPECT_EQ(b.errors[1], std::make_pair(MsgId::Call, Cause::NotAllowed));
  b.c.DestroyObject(id);
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.errors.size() == 3; }));
  EXPECT_EQ(b.errors[2], std::make_pair(MsgId::Destroy, Cause::NotAllowed));

  // The maker leaves: the object stays, and the new master speaks for it, also to a late joiner.
  a.c.LeaveRoom();
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.c.isMasterClient(); }));
  PumpFor({&a, &b}, 0.1);
  EXPECT_TRUE(b.destroyed.empty());
  // The object hasn't changed, only the master has: Controls was false for b above and is true
  // now.
  EXPECT_TRUE(b.c.Controls(b.c.objects().at(id)));
  Probe late;
  ASSERT_TRUE(IntoRoom({&b, &late}, server.port(), "bots"));
  ASSERT_EQ(late.instantiated.size(), 1u);
  EXPECT_EQ(late.instantiated[0].id, id);
  EXPECT_EQ(late.instantiated[0].data, (std::vector<Value>{int32_t(0), std::string("WREN")}));
  b.c.SendStream(id, {int16_t(9)});
  ASSERT_TRUE(PumpUntil({&b, &late}, [&] { return late.streams.size() == 1; }));
  // The record carries the current master's actor number, not the room's marker or the number of
  // the player who made the object.
  EXPECT_EQ(late.streams[0].from, 2);
  b.c.DestroyObject(id);
  ASSERT_TRUE(PumpUntil({&b, &late}, [&] { return late.destroyed.size() == 1; }));
  EXPECT_EQ(late.destroyed[0].id, id);
}

TEST(RoomObjects, AreRefusedWhereTheServerDoesNotAllowThem) {
  ServerProcess server;  // an operator's server: off unless set
  Probe a;
  ASSERT_TRUE(IntoRoom({&a}, server.port(), "nobots"));
  EXPECT_FALSE(a.c.roomObjectsAllowed());
  // a is alone and so is the master. The refusal must then come from the server's setting and not
  // from a's role.
  a.c.InstantiateRoomObject("Prefab/Runner/RunnerGuyle", {0, 0, 0});
  ASSERT_TRUE(PumpUntil({&a}, [&] { return !a.errors.empty(); }));
  EXPECT_EQ(a.errors[0], std::make_pair(MsgId::InstantiateRoomObject, Cause::NotAllowed));
  EXPECT_TRUE(a.instantiated.empty());
}

TEST_F(Rooms, CallsReachEveryOtherMemberOnceInOrder) {
  Probe a, b, c;
  ASSERT_TRUE(IntoRoom({&a, &b, &c}, server.port(), "calls"));
  uint32_t token = a.c.Instantiate("Prefab/Runner/RunnerGuyle", {0, 0, 0});
  ASSERT_TRUE(PumpUntil({&a, &b, &c}, [&] { return a.c.ObjectForToken(token) && c.instantiated.size() == 1; }));
  uint32_t id = *a.c.ObjectForToken(token);
  const int n = 150;
  for (int i = 0; i < n; ++i) {
    a.c.Call(id, i % 2 ? "NetProcSetWarp" : "NetProcItem", {int16_t(i), int16_t(-i), std::string("x")});
    // Servicing now and then spreads the sending over several rounds, so order is tested across
    // them and not just inside one burst.
    if (i % 10 == 0) a.c.Service();
  }
  ASSERT_TRUE(PumpUntil({&a, &b, &c}, [&] { return b.calls.size() >= n && c.calls.size() >= n; }));
  // The wait above ends as soon as there are enough calls. Servicing a little longer lets a
  // duplicate turn up, which the exact count below would catch.
  PumpFor({&a, &b, &c}, 0.1);
  for (Probe* p : {&b, &c}) {
    ASSERT_EQ(p->calls.size(), size_t(n));
    for (int i = 0; i < n; ++i) {
      const auto& r = p->calls[i];
      EXPECT_EQ(r.from, 1);
      EXPECT_EQ(r.objectId, id);
      EXPECT_EQ(r.name, i % 2 ? "NetProcSetWarp" : "NetProcItem");
      ASSERT_EQ(r.args.size(), 3u);
      EXPECT_EQ(r.args[0], Value(int16_t(i)));
    }
  }
  EXPECT_TRUE(a.calls.empty()) << "the sender runs its own handler itself";
}

TEST_F(Rooms, StreamsArriveInOrderFromTheOwnerAtTheSetRate) {
  Probe a, b, c;
  ASSERT_TRUE(IntoRoom({&a, &b, &c}, server.port(), "streams"));
  uint32_t token = a.c.Instantiate("Prefab/Runner/RunnerGuyle", {0, 0, 0});
  ASSERT_TRUE(PumpUntil({&a, &b, &c}, [&] { return a.c.ObjectForToken(token) && b.instantiated.size() == 1; }));
  int16_t seq = 0;
  a.c.SetStreamRate(50);
  // The client asks for values through this callback whenever a record is due, so seq ends up as
  // the number of records written. Returning true sends what was put in out.
  a.c.callbacks.onStreamWrite = [&](uint32_t, std::vector<Value>& out) {
    out = {int16_t(seq), int16_t(seq * 2), int16_t(0), int16_t(0), int16_t(0x104), int16_t(3)};
    ++seq;
    return true;
  };
  PumpFor({&a, &b, &c}, 1.0);
  // Writing stops first, so seq stands still while the last records are on their way and can be
  // compared with what arrived.
  a.c.callbacks.onStreamWrite = nullptr;
  PumpFor({&a, &b, &c}, 0.1);
  // About 50 in a second at 50 Hz.
  EXPECT_GE(seq, 35);
  EXPECT_LE(seq, 60);
  for (Probe* p : {&b, &c}) {
    // Records may be lost, so a tenth is allowed to go missing: with 50 written, at least 45 must
    // arrive.
    ASSERT_GE(p->streams.size(), size_t(seq) * 9 / 10) << "loopback loses next to nothing";
    int last = -1;
    for (const auto& s : p->streams) {
      EXPECT_EQ(s.from, 1);
      ASSERT_EQ(s.values.size(), 6u);
      int v = std::get<int16_t>(s.values[0]);
      // Strictly greater permits gaps but neither a repeat nor an older record after a newer one.
      // Starting last at -1 lets record 0 pass.
      EXPECT_GT(v, last);
      last = v;
    }
  }
  EXPECT_TRUE(a.streams.empty());
}

TEST_F(Rooms, TwoClientsAgreeOnTheServerClock) {
  Probe a, b;
  ASSERT_TRUE(Connected(a, server.port()));
  ASSERT_TRUE(Connected(b, server.port()));
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.c.clockSynced() && b.c.clockSynced(); }));
  PumpFor({&a, &b}, 0.6);
  double worst = 0;
  for (int i = 0; i < 20; ++i) {
    PumpFor({&a, &b}, 0.02);
    // Keeps the largest gap of 20 samples taken over about 0.4 seconds, so a single jump in either
    // clock fails the test where an average might hide it.
    worst = std::max(worst, std::fabs(a.c.ServerTime() - b.c.ServerTime()));
  }
  EXPECT_LT(worst, 0.004);
  // And it runs at the speed of real time.
  double t0 = a.c.ServerTime();
  PumpFor({&a, &b}, 0.3);
  EXPECT_NEAR(a.c.ServerTime() - t0, 0.3, 0.05);
}

TEST_F(Rooms, LobbyListsVisibleRoomsWithListedKeysAndDropsEmptiedOnes) {
  Probe watcher, a, b;
  ASSERT_TRUE(Connected(watcher, server.port()));
  watcher.c.JoinLobby();
  ASSERT_TRUE(PumpUntil({&watcher}, [&] { return watcher.roomLists > 0; }));
  EXPECT_TRUE(watcher.rooms.empty());

  RoomOptions hidden = ModeRoom(3, 10);
  hidden.visible = false;
  Probe h;
  // The hidden room is made before the listed one. If hidden rooms leaked into the list, the
  // watcher would see two entries or the wrong name.
  ASSERT_TRUE(IntoRoom({&h}, server.port(), "hidden", hidden));
  ASSERT_TRUE(IntoRoom({&a}, server.port(), "listed", ModeRoom(2, 5)));
  std::vector<Probe*> all{&watcher, &a, &b, &h};
  ASSERT_TRUE(PumpUntil(all, [&] { return watcher.rooms.size() == 1; }));
  // The reference points into the list that the watcher replaces with each update, so it is used
  // only before the next pump.
  const RoomInfo& r = watcher.rooms[0];
  EXPECT_EQ(r.name, "listed");
  EXPECT_EQ(r.players, 1);
  EXPECT_EQ(r.maxPlayers, 5);
  EXPECT_TRUE(r.open);
  EXPECT_EQ(r.listed, (Properties{{"Mode", int16_t(2)}})) << "only lobby-listed keys are shown";

  ASSERT_TRUE(IntoRoom({&a, &b}, server.port(), "listed"));
  ASSERT_TRUE(PumpUntil(all, [&] { return watcher.rooms.size() == 1 && watcher.rooms[0].players == 2; }));
  a.c.SetRoomOpen(false);
  ASSERT_TRUE(PumpUntil(all, [&] { return watcher.rooms.size() == 1 && !watcher.rooms[0].open; }));
  // Two members leaving change the room twice, first its player count and then its existence.
  // Counting from here shows that this took no more than two lists.
  int before = watcher.roomLists;
  a.c.LeaveRoom();
  b.c.LeaveRoom();
  ASSERT_TRUE(PumpUntil(all, [&] { return watcher.rooms.empty(); }));
  EXPECT_LE(watcher.roomLists - before, 2) << "changes close together share one throttled list";
}

TEST_F(Rooms, RegionTableResolvesFromSettings) {
  Settings::Override("rooms.region.default", server.address());
  Settings::Override("rooms.region.3", server.address());
  EXPECT_STREQ(RegionName(3), "jp");
  EXPECT_STREQ(RegionName(4), "default");
  EXPECT_EQ(RegionName(13), nullptr);
  EXPECT_EQ(RegionAddress(3), server.address());
  EXPECT_EQ(RegionAddress(0), server.address()) << "a region with no entry uses the default entry";
  // An invalid number gives no address even though a default entry is set; the fallback serves
  // only regions that exist.
  EXPECT_EQ(RegionAddress(-1), std::nullopt);
  Probe p;
  ASSERT_TRUE(p.c.ConnectToRegion(kDefaultRegion, "122"));
  ASSERT_TRUE(PumpUntil({&p}, [&] { return p.c.connected(); }));
  // The overrides belong to the whole test process. Clearing them leaves q with no entry to use
  // and keeps them from the tests that follow.
  Settings::Reset();
  Probe q;
  EXPECT_FALSE(q.c.ConnectToRegion(3, "122"));
  PumpFor({&q}, 0.01);
  EXPECT_EQ(q.connectFailed, Cause::UnknownRegion);
}

TEST(RegionTable, AnyEntryCountsAsConfiguredSoTheGameEmbedsNoServer) {
  struct Case {
    const char* key;  // the one entry set; nullptr: none
    bool configured;
  };
  const Case cases[] = {{nullptr, false},          {"rooms.region.default", true}, {"rooms.region.jp", true},
                        {"rooms.region.3", true},   {"rooms.region.12", true},      {"rooms.region.rue", true},
                        {"rooms.region.4", false},  // the default entry is read by name only
                        {"rooms.region.mars", false}};
  for (const Case& c : cases) {
    // Entries would otherwise pile up from case to case, and one that counts would make all later
    // ones look configured.
    Settings::Reset();
    if (c.key) Settings::Override(c.key, "127.0.0.1:5055");
    EXPECT_EQ(AnyRegionConfigured(), c.configured) << (c.key ? c.key : "no entry");
  }
  Settings::Reset();
}

TEST(RoomsProcess, ServesOnTheGivenPortReportsStatsAndStopsCleanlyOnSigterm) {
  // A port that was free a moment ago.
  int s = socket(AF_INET, SOCK_DGRAM, 0);
  // The port is left at zero, so bind picks a free one and getsockname tells which.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(bind(s, reinterpret_cast<sockaddr*>(&a), sizeof a), 0);
  socklen_t len = sizeof a;
  getsockname(s, reinterpret_cast<sockaddr*>(&a), &len);
  int port = ntohs(a.sin_port);
  // The socket has to be closed before the server starts, or the port would still be taken.
  close(s);

  ServerProcess server({}, port);
  EXPECT_EQ(server.port(), port);
  Probe p;
  ASSERT_TRUE(IntoRoom({&p}, server.port(), "one"));
  std::string stats = server.Stats();
  // The number of peers is left open; only the single room is pinned down.
  EXPECT_NE(stats.find("rooms=1 peers="), std::string::npos) << stats;

  server.process().Signal(SIGTERM);
  // The client hears of the shutdown only while it is serviced. The cause tells an announced stop
  // from a lost connection.
  ASSERT_TRUE(PumpUntil({&p}, [&] { return p.disconnected.has_value(); }));
  EXPECT_EQ(p.disconnected, Cause::ServerShutdown);
  EXPECT_TRUE(server.process().WaitFor("kestrova-rooms stopped"));
  EXPECT_EQ(server.process().Wait(), 0);
}

TEST(RoomsProcess, ConnectingWhereNoServerIsFailsWithACause) {
  ClientOptions quick;
  quick.connectTimeoutSec = 0.5;
  Probe p{quick};
  // The address is well formed, so Connect returns true and the failure comes later, after the
  // half-second timeout and well inside the 3 seconds allowed below.
  ASSERT_TRUE(p.c.Connect("127.0.0.1:1", "122"));
  ASSERT_TRUE(PumpUntil({&p}, [&] { return p.connectFailed.has_value(); }, 3));
  // A client that never got through reports a failed connection and not a disconnect as well.
  EXPECT_FALSE(p.disconnected);
  Probe q;
  // Without a port the address is rejected at once: Connect returns false, and the cause is read
  // after a short pump.
  EXPECT_FALSE(q.c.Connect("no-port-here", "122"));
  PumpFor({&q}, 0.01);
  EXPECT_EQ(q.connectFailed, Cause::ConnectFailed);
}

TEST(RoomsProcess, ReliableTrafficSurvivesABadLink) {
  // Loss, delay and jitter on both ends: calls still arrive once and in order, properties still land.
  ServerProcess server({"--loss", "0.15", "--delay-ms", "20", "--jitter-ms", "15"});
  ClientOptions bad;
  bad.linkLoss = 0.15;
  bad.linkDelayMs = 20;
  bad.linkJitterMs = 15;
  // The handshake can lose packets too, so it gets far more time than on a clean link.
  bad.connectTimeoutSec = 15;
  Probe a{bad}, b{bad};
  ASSERT_TRUE(IntoRoom({&a, &b}, server.port(), "bad-link", {}, 20))
      << "a connected=" << a.c.connected() << " inRoom=" << a.c.inRoom() << " failed=" << a.connectFailed.has_value()
      << " disc=" << a.disconnected.has_value() << " create=" << a.createFailed.has_value()
      << " | b connected=" << b.c.connected() << " inRoom=" << b.c.inRoom() << " failed=" << b.connectFailed.has_value()
      << " disc=" << b.disconnected.has_value() << " join=" << b.joinFailed.has_value() << " players a/b "
      << a.c.players().size() << "/" << b.c.players().size() << " errors " << a.errors.size() << "/" << b.errors.size();
  uint32_t token = a.c.Instantiate("Prefab/Runner/RunnerGuyle", {0, 0, 0});
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.c.ObjectForToken(token) && b.instantiated.size() == 1; }, 10));
  uint32_t id = *a.c.ObjectForToken(token);
  const int n = 60;
  for (int i = 0; i < n; ++i) a.c.Call(id, "NetProcItem", {int16_t(i)});
  a.c.SetRoomProperties({{"Sec", int32_t(1234)}});
  // Calls and the property change are both waited for, as either may be held up by retransmission.
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return b.calls.size() >= n && b.c.roomProperties().count("Sec"); }, 15));
  PumpFor({&a, &b}, 0.2);
  // The exact count after some more servicing shows that packets sent again don't run a call
  // twice. The loop then finds argument i at place i, so order held as well.
  ASSERT_EQ(b.calls.size(), size_t(n));
  for (int i = 0; i < n; ++i) EXPECT_EQ(b.calls[i].args[0], Value(int16_t(i)));
}

TEST(RoomsProcess, ReadsItsConfigFileWhileEarlierFlagsStillWin) {
  testing_support::TempDir dir;
  std::string path = (dir / "rooms.conf").string();
  std::FILE* f = std::fopen(path.c_str(), "w");
  ASSERT_TRUE(f);
  std::fputs("# test\nrooms.region = jp\nrooms.port = 1\nrooms.max_players = 2\n", f);
  // Closing writes out the buffered text, so the file is complete before the server reads it.
  std::fclose(f);
  ServerProcess server({"--config", path});  // after --port 0 on the command line
  EXPECT_NE(server.port(), 1);
  // The port check alone would also pass if the file were ignored. The region can only come from
  // the file, so this shows that it was read.
  EXPECT_NE(server.process().output().find("region=jp"), std::string::npos) << server.process().output();
  Probe a;
  RoomOptions unlimited;
  // Zero asks for a room without a limit, which the server lowers to the rooms.max_players of 2
  // from the file.
  unlimited.maxPlayers = 0;
  ASSERT_TRUE(IntoRoom({&a}, server.port(), "capped", unlimited));
  EXPECT_EQ(a.c.roomMaxPlayers(), 2) << "an unlimited room gets the server's cap";
}

TEST(EmbeddedRooms, ServesOnLoopbackUntilStopped) {
  rooms::EmbeddedServer server;
  std::string error;
  // Port 0 takes any free port, so the real one must be read back with port() afterwards.
  ASSERT_TRUE(server.Start(0, &error)) << error;
  EXPECT_NE(server.port(), 0);
  EXPECT_EQ(server.address(), "127.0.0.1:" + std::to_string(server.port()));
  Probe a, b;
  // Only the clients are pumped here, so the embedded server has to do its work without being
  // driven by the test.
  ASSERT_TRUE(IntoRoom({&a, &b}, server.port(), "embedded"));
  EXPECT_EQ(b.c.localActor(), 2);
  EXPECT_TRUE(a.c.roomObjectsAllowed()) << "the game's own server takes the bots that fill thin rooms";
  server.Stop();
  // The clients are still serviced after Stop, since that is how the shutdown notice reaches their
  // callbacks.
  ASSERT_TRUE(PumpUntil({&a, &b}, [&] { return a.disconnected && b.disconnected; }));
  EXPECT_EQ(a.disconnected, Cause::ServerShutdown);
  EXPECT_FALSE(server.running());
}
