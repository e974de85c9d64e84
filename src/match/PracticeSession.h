#pragma once
// A room of one: the room service as a match sees it, kept in this process with no server and no other
// player. A practice race (`kestrova --scene PlayScene --offline --map N`) plays through the same scene,
// network manager and rules as an online one: the player joins no room, creates its own, is its master,
// writes the start properties and races alone. The service's clock is the frame clock, so a practice run
// is the same at any speed the frames are run.
#include <deque>
#include <functional>

#include "platform/net/RoomSession.h"

class PracticeSession : public rooms_api::Session {
 public:
  bool ConnectToRegion(int region, const std::string& appVersion, const std::string& playerName) override;
  void Disconnect() override;
  void Service() override;

  bool connected() const override { return connected_; }
  bool inRoom() const override { return inRoom_; }
  bool inLobby() const override { return inLobby_; }
  void JoinLobby() override;
  // There is never a room to join: the match creates its own.
  void JoinRandomRoom(const net::Properties& expected) override;
  void CreateRoom(const rooms_api::RoomSpec& room) override;
  void LeaveRoom() override;

  const net::Properties& roomProperties() const override { return roomProps_; }
  void SetRoomProperties(const net::Properties& changes) override;
  bool roomOpen() const override { return open_; }
  void SetRoomOpen(bool open) override { open_ = open; }
  uint16_t localActor() const override { return inRoom_ ? 1 : 0; }
  bool isMasterClient() const override { return inRoom_; }
  std::vector<rooms_api::Player> players() const override;
  void SetLocalPlayerProperties(const net::Properties& changes) override;
  void SetPlayerName(const std::string& name) override { me_.name = name; }

  void Instantiate(const std::string& templateName, std::array<float, 3> position,
                   std::vector<net::Value> data) override;
  // The room's bots are as welcome in a practice as on the game's own server.
  bool roomObjectsAllowed() const override { return connected_; }
  void InstantiateRoomObject(const std::string& templateName, std::array<float, 3> position,
                             std::vector<net::Value> data) override;
  // Nobody else is in the room to hear it.
  void Call(uint32_t, const std::string&, const std::vector<net::Value>&) override {}
  // Nobody reads the stream either.
  void SetStreamRate(double) override {}

  // Frames since start at 60 per second, from a base well above zero (0 means "not known yet").
  double ServerTime() const override;
  bool clockSynced() const override { return connected_; }
  rooms_api::Traffic traffic() const override { return {}; }

  static constexpr double kClockBase = 1000.0;

 private:
  void Post(std::function<void()> event) { pending_.push_back(std::move(event)); }
  std::deque<std::function<void()>> pending_;
  bool connected_ = false, inLobby_ = false, inRoom_ = false, open_ = false;
  net::Properties roomProps_;
  rooms_api::Player me_;
  uint32_t nextObject_ = 1;
  std::vector<rooms_api::Object> objects_;
};
