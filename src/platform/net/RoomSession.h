#pragma once
// The realtime room service as a match sees it: connect to a region, find or make a room, typed room and
// player properties, the master client, network objects with instantiation data, remote calls, object
// streams and the shared clock. Polled: Service() once per frame pumps it, and every event fires inside that
// call on the main thread. The game's side never sees sockets; src/platform/net implements this on the room
// server, and a practice run can implement it with a room of one.
#include <array>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/Value.h"

namespace rooms_api {

struct Player {
  uint16_t actor = 0;
  std::string name;
  net::Properties props;
};

struct Object {
  uint32_t id = 0;
  uint16_t owner = 0;  // a player's actor, or kRoomOwner
  std::string templateName;
  std::array<float, 3> position{};
  std::vector<net::Value> data;
  // Owned by the room, not a player: whoever is the master client drives it, and it outlives its creator.
  static constexpr uint16_t kRoomOwner = 0;
  bool roomOwned() const { return owner == kRoomOwner; }
};

struct RoomSpec {
  uint8_t maxPlayers = 0;
  bool visible = true;
  bool open = true;
  // Only the master client may write the room's properties and open or close it; the server refuses
  // (answers, counts and logs) anyone else's writes.
  bool masterOnlyWrites = false;
  net::Properties props;
  std::vector<std::string> lobbyKeys;
};

// Traffic this client moved, for measurements (bytes at the transport, headers included).
struct Traffic {
  uint64_t bytesSent = 0, bytesReceived = 0;
  uint64_t datagramsSent = 0, datagramsReceived = 0;  // each also costs the IP and UDP headers on the wire
};

class Session {
 public:
  struct Events {
    std::function<void()> onJoinedLobby;
    std::function<void(const std::string& why)> onJoinRandomFailed;
    std::function<void(const std::string& why)> onCreateRoomFailed;
    std::function<void()> onJoinedRoom;
    // The cause code (analytics) and its text.
    std::function<void(int cause, const std::string& why)> onConnectFailed;
    std::function<void(int cause, const std::string& why)> onDisconnected;
    std::function<void(const Player&)> onPlayerEntered;
    std::function<void(const Player&)> onPlayerLeft;
    std::function<void(uint16_t actor)> onMasterClientSwitched;
    std::function<void(const Object&, bool mine)> onInstantiated;
    std::function<void(const Object&)> onDestroyed;
    std::function<void(uint16_t from, uint32_t objectId, const std::string& name, const std::vector<net::Value>& args)>
        onCall;
    std::function<void(uint16_t from, uint32_t objectId, const std::vector<net::Value>& values)> onStream;
    // Asked at the stream rate for each owned object; false sends nothing this time.
    std::function<bool(uint32_t objectId, std::vector<net::Value>& out)> onStreamWrite;
    // A request the service refused (not allowed, too large, ...).
    std::function<void(const std::string& what)> onRefused;
  };
  Events events;

  virtual ~Session() = default;

  // Connects to a region's server (4: the default entry). False, with onConnectFailed to follow, when it
  // cannot even start.
  virtual bool ConnectToRegion(int region, const std::string& appVersion, const std::string& playerName) = 0;
  virtual void Disconnect() = 0;
  virtual void Service() = 0;

  virtual bool connected() const = 0;
  virtual bool inRoom() const = 0;
  virtual bool inLobby() const = 0;
  virtual void JoinLobby() = 0;
  // Random join among open rooms whose properties hold every expected key with the same type and value.
  virtual void JoinRandomRoom(const net::Properties& expected) = 0;
  virtual void CreateRoom(const RoomSpec& room) = 0;
  virtual void LeaveRoom() = 0;

  virtual const net::Properties& roomProperties() const = 0;
  virtual void SetRoomProperties(const net::Properties& changes) = 0;
  virtual bool roomOpen() const = 0;
  virtual void SetRoomOpen(bool open) = 0;
  virtual uint16_t localActor() const = 0;
  virtual bool isMasterClient() const = 0;
  // The room's players in actor order, the local one included.
  virtual std::vector<Player> players() const = 0;
  virtual void SetLocalPlayerProperties(const net::Properties& changes) = 0;
  virtual void SetPlayerName(const std::string& name) = 0;

  // Asks for an object owned by this player; it arrives through onInstantiated on every member.
  virtual void Instantiate(const std::string& templateName, std::array<float, 3> position,
                           std::vector<net::Value> data) = 0;
  // Whether the service takes room-owned objects (the game's bots); false where it does not, or until known.
  virtual bool roomObjectsAllowed() const { return false; }
  // The master client asks for an object owned by the room; it arrives through onInstantiated (mine false)
  // on every member. Nothing happens where room objects are not allowed.
  virtual void InstantiateRoomObject(const std::string& templateName, std::array<float, 3> position,
                                     std::vector<net::Value> data) {}
  // Takes away an object this device speaks for (its own, or the room's while master); onDestroyed follows on
  // every member.
  virtual void DestroyObject(uint32_t objectId) {}
  // A remote call on an object this device speaks for (its own, or the room's while master) to every other
  // member.
  virtual void Call(uint32_t objectId, const std::string& name, const std::vector<net::Value>& args) = 0;

  // How often onStreamWrite is asked for each owned object, per second.
  virtual void SetStreamRate(double hz) = 0;

  // The service's clock in seconds; 0 until it is known.
  virtual double ServerTime() const = 0;
  virtual bool clockSynced() const = 0;
  virtual Traffic traffic() const = 0;
};

// Makes the session a match uses (the program installs it; empty: no online play in this build).
inline std::function<std::unique_ptr<Session>()> makeSession;

}  // namespace rooms_api
