/*
 * Adapts the polled Session interface to a single RoomClient. Nearly every override is a one-line
 * forward, so answers about the room, the players and the clock come straight from the client and
 * nothing is cached here that could go stale. The object calls differ a little, since the client's
 * version takes more arguments than the interface offers.
 */
#pragma once
// The match's room session (platform/net/RoomSession.h) on `kestrova-rooms`, through RoomClient.
#include <memory>

#include "platform/net/RoomSession.h"
#include "platform/net/RoomClient.h"

namespace net {

class RoomSessionNet : public rooms_api::Session {
 public:
  // The default argument is evaluated at each construction that passes no options, so
  // FromSettings() runs anew for every such session.
  explicit RoomSessionNet(ClientOptions options = ClientOptions::FromSettings());

  bool ConnectToRegion(int region, const std::string& appVersion, const std::string& playerName) override;
  void Disconnect() override { client_.Disconnect(); }
  void Service() override { client_.Service(); }

  bool connected() const override { return client_.connected(); }
  bool inRoom() const override { return client_.inRoom(); }
  bool inLobby() const override { return client_.inLobby(); }
  void JoinLobby() override { client_.JoinLobby(); }
  void JoinRandomRoom(const Properties& expected) override { client_.JoinRandomRoom(expected); }
  void CreateRoom(const rooms_api::RoomSpec& room) override;
  void LeaveRoom() override { client_.LeaveRoom(); }

  const Properties& roomProperties() const override { return client_.roomProperties(); }
  void SetRoomProperties(const Properties& changes) override { client_.SetRoomProperties(changes); }
  bool roomOpen() const override { return client_.roomOpen(); }
  void SetRoomOpen(bool open) override { client_.SetRoomOpen(open); }
  uint16_t localActor() const override { return client_.localActor(); }
  bool isMasterClient() const override { return client_.isMasterClient(); }
  std::vector<rooms_api::Player> players() const override;
  void SetLocalPlayerProperties(const Properties& changes) override { client_.SetLocalPlayerProperties(changes); }
  void SetPlayerName(const std::string& name) override { client_.SetPlayerName(name); }

  void Instantiate(const std::string& templateName, std::array<float, 3> position, std::vector<Value> data) override;
  // Must be overridden along with InstantiateRoomObject: the base answers false and its version
  // does nothing.
  bool roomObjectsAllowed() const override { return client_.roomObjectsAllowed(); }
  void InstantiateRoomObject(const std::string& templateName, std::array<float, 3> position,
                             std::vector<Value> data) override {
    // Session carries only a position, so the two arguments after it are the same for every room
    // object. data is already this call's own copy and can be moved on.
    client_.InstantiateRoomObject(templateName, position, {0, 0, 0, 1}, 0, std::move(data));
  }
  // The base version has an empty body, so without this override a destroy request would vanish
  // silently.
  void DestroyObject(uint32_t objectId) override { client_.DestroyObject(objectId); }
  void Call(uint32_t objectId, const std::string& name, const std::vector<Value>& args) override {
    client_.Call(objectId, name, args);
  }

  void SetStreamRate(double hz) override { client_.SetStreamRate(hz); }
  double ServerTime() const override { return client_.ServerTime(); }
  bool clockSynced() const override { return client_.clockSynced(); }
  rooms_api::Traffic traffic() const override { return client_.traffic(); }

  // Reachable only through the concrete type, not through a Session pointer. The reference dies
  // with this session.
  RoomClient& client() { return client_; }

 private:
  // Held by value, and destroyed before the inherited events, which belong to the base class.
  RoomClient client_;
};

}  // namespace net
