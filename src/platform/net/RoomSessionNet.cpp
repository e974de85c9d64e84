/*
 * Adapts a RoomClient to the rooms_api::Session interface. The constructor wires the client's
 * callbacks to the session's events, and the methods below it pass commands the other way,
 * converting between the two sides' types. An event that the owner has not set is skipped.
 * Connecting leads straight on to joining the lobby, so the owner need not ask for that after
 * ConnectToRegion.
 */
#include "platform/net/RoomSessionNet.h"

namespace net {

namespace {

rooms_api::Object ToObject(const ObjectInfo& o) { return {o.id, o.owner, o.templateName, o.position, o.data}; }
rooms_api::Player ToPlayer(const Player& p) { return {p.actor, p.name, p.props}; }
// Gives the cause name alone when detail is empty, or both joined by a colon: a name N with detail
// "full" becomes "N: full".
std::string Why(Cause c, const std::string& detail = {}) {
  return detail.empty() ? std::string(CauseName(c)) : std::string(CauseName(c)) + ": " + detail;
}

}  // namespace

RoomSessionNet::RoomSessionNet(ClientOptions options) : client_(options) {
  // Every client event goes to the session's events of the same meaning (looked up when it fires, so the
  // owner may set them after construction).
  auto& c = client_.callbacks;
  // No session event fires here; the first event an owner sees after a successful connect is
  // onJoinedLobby.
  c.onConnected = [this] {
    // The lobby comes at once: random joins are asked for from there.
    client_.JoinLobby();
  };
  c.onJoinedLobby = [this] {
    if (events.onJoinedLobby) events.onJoinedLobby();
  };
  // Connect failures and disconnects carry the cause as a number and as text; the join and create
  // failures below carry the text only.
  c.onConnectFailed = [this](Cause cause) {
    if (events.onConnectFailed) events.onConnectFailed(int(cause), Why(cause));
  };
  c.onDisconnected = [this](Cause cause) {
    if (events.onDisconnected) events.onDisconnected(int(cause), Why(cause));
  };
  c.onJoinRandomFailed = [this](Cause cause) {
    if (events.onJoinRandomFailed) events.onJoinRandomFailed(Why(cause));
  };
  c.onCreateRoomFailed = [this](Cause cause) {
    if (events.onCreateRoomFailed) events.onCreateRoomFailed(Why(cause));
  };
  c.onJoinedRoom = [this] {
    if (events.onJoinedRoom) events.onJoinedRoom();
  };
  c.onPlayerEntered = [this](const Player& p) {
    if (events.onPlayerEntered) events.onPlayerEntered(ToPlayer(p));
  };
  c.onPlayerLeft = [this](const Player& p) {
    if (events.onPlayerLeft) events.onPlayerLeft(ToPlayer(p));
  };
  c.onMasterClientSwitched = [this](uint16_t actor) {
    if (events.onMasterClientSwitched) events.onMasterClientSwitched(actor);
  };
  c.onInstantiated = [this](const ObjectInfo& o, bool mine) {
    if (events.onInstantiated) events.onInstantiated(ToObject(o), mine);
  };
  c.onDestroyed = [this](const ObjectInfo& o) {
    if (events.onDestroyed) events.onDestroyed(ToObject(o));
  };
  c.onCall = [this](uint16_t from, uint32_t id, const std::string& name, const std::vector<Value>& args) {
    if (events.onCall) events.onCall(from, id, name, args);
  };
  c.onStream = [this](uint16_t from, uint32_t id, const std::vector<Value>& values) {
    if (events.onStream) events.onStream(from, id, values);
  };
  // With no handler set this answers false and leaves out as it was.
  c.onStreamWrite = [this](uint32_t id, std::vector<Value>& out) {
    return events.onStreamWrite ? events.onStreamWrite(id, out) : false;
  };
  // Builds one line from the request name, a space and the cause, with the detail after a colon if
  // there is one.
  c.onError = [this](MsgId request, Cause cause, const std::string& detail) {
    if (events.onRefused) events.onRefused(std::string(MsgName(request)) + " " + Why(cause, detail));
  };
}

bool RoomSessionNet::ConnectToRegion(int region, const std::string& appVersion, const std::string& playerName) {
  return client_.ConnectToRegion(region, appVersion, playerName);
}

// Copies field by field: a RoomOptions member not named here keeps its default, so a field added
// to RoomSpec has no effect until it is copied here too.
void RoomSessionNet::CreateRoom(const rooms_api::RoomSpec& room) {
  RoomOptions o;
  o.maxPlayers = room.maxPlayers;
  o.visible = room.visible;
  o.open = room.open;
  o.masterOnlyWrites = room.masterOnlyWrites;
  o.props = room.props;
  o.lobbyKeys = room.lobbyKeys;
  client_.CreateRoom({}, o);
}

std::vector<rooms_api::Player> RoomSessionNet::players() const {
  std::vector<rooms_api::Player> out;
  // The map key is dropped, since ToPlayer takes the actor number from the player itself.
  for (const auto& [actor, p] : client_.players()) out.push_back(ToPlayer(p));
  return out;
}

void RoomSessionNet::Instantiate(const std::string& templateName, std::array<float, 3> position,
                                 std::vector<Value> data) {
  // The session interface offers only a position, so the two arguments after it are fixed for
  // every object made this way.
  client_.Instantiate(templateName, position, {0, 0, 0, 1}, 0, std::move(data));
}

}  // namespace net
