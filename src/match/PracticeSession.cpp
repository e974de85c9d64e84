/*
 * Answers a match's room calls inside the process, with no server. What a server would answer
 * later is queued as a lambda through Post, and Service runs that queue, so handlers fire there
 * and not inside the call that caused them. Property changes, leaving and disconnecting act at
 * once and raise no event. The owner has to keep calling Service, or no lobby, room or object
 * event arrives.
 */
#include "match/PracticeSession.h"

#include "match/ReplayFormat.h"
#include "platform/engine/Time.h"

bool PracticeSession::ConnectToRegion(int, const std::string&, const std::string& playerName) {
  me_.name = playerName;
  connected_ = true;
  // As the service does, the lobby follows the connection by itself.
  Post([this] {
    inLobby_ = true;
    if (events.onJoinedLobby) events.onJoinedLobby();
  });
  return true;
}

void PracticeSession::Disconnect() {
  if (!connected_) return;
  LeaveRoom();
  connected_ = inLobby_ = false;
  // Drops the answers still queued, so a later connection does not receive them.
  pending_.clear();
}

void PracticeSession::Service() {
  // Events posted while delivering wait for the next call, as a server's answers would.
  std::deque<std::function<void()>> now;
  now.swap(pending_);
  for (auto& e : now) e();
}

void PracticeSession::JoinLobby() {
  if (!connected_ || inLobby_) return;
  Post([this] {
    inLobby_ = true;
    if (events.onJoinedLobby) events.onJoinedLobby();
  });
}

void PracticeSession::JoinRandomRoom(const net::Properties&) {
  Post([this] {
    if (events.onJoinRandomFailed) events.onJoinRandomFailed("no open room");
  });
}

void PracticeSession::CreateRoom(const rooms_api::RoomSpec& room) {
  Post([this, room] {
    // The state is tested at delivery, not at the call: of two requests queued together, the first
    // makes the room and the second fails with "already in a room".
    if (!connected_ || inRoom_) {
      if (events.onCreateRoomFailed) events.onCreateRoomFailed(connected_ ? "already in a room" : "not connected");
      return;
    }
    roomProps_ = room.props;
    open_ = room.open;
    me_.actor = 1;
    inRoom_ = true;
    inLobby_ = false;
    if (events.onJoinedRoom) events.onJoinedRoom();
  });
}

void PracticeSession::LeaveRoom() {
  if (!inRoom_) return;
  inRoom_ = false;
  roomProps_.clear();
  // nextObject_ is not reset, so ids from a room that was left do not come back in the next one.
  objects_.clear();
  me_.props.clear();
}

void PracticeSession::SetRoomProperties(const net::Properties& changes) {
  if (!inRoom_) return;
  for (const auto& [k, v] : changes) roomProps_[k] = v;
}

std::vector<rooms_api::Player> PracticeSession::players() const {
  if (!inRoom_) return {};
  return {me_};
}

void PracticeSession::SetLocalPlayerProperties(const net::Properties& changes) {
  for (const auto& [k, v] : changes) me_.props[k] = v;
}

void PracticeSession::Instantiate(const std::string& templateName, std::array<float, 3> position,
                                  std::vector<net::Value> data) {
  if (!inRoom_) return;
  // The id is taken and the object stored at once; only the event waits, and it is dropped if the
  // room has been left by then.
  rooms_api::Object o{nextObject_++, 1, templateName, position, std::move(data)};
  objects_.push_back(o);
  Post([this, o] {
    if (inRoom_ && events.onInstantiated) events.onInstantiated(o, true);
  });
}

void PracticeSession::InstantiateRoomObject(const std::string& templateName, std::array<float, 3> position,
                                            std::vector<net::Value> data) {
  if (!inRoom_) return;
  rooms_api::Object o{nextObject_++, rooms_api::Object::kRoomOwner, templateName, position, std::move(data)};
  objects_.push_back(o);
  Post([this, o] {
    if (inRoom_ && events.onInstantiated) events.onInstantiated(o, false);
  });
}

double PracticeSession::ServerTime() const {
  // Whole ticks of the replay clock (sixteen a frame), so a recorded practice reads the very same clock.
  const double ticks = kClockBase * replay::kTicksPerSecond + double(engine::Time::frameCount()) * replay::kTicksPerFrame;
  // At frame 60 the ticks are 960000 + 960, which gives 1001.0 seconds.
  return connected_ ? ticks / replay::kTicksPerSecond : 0.0;
}
