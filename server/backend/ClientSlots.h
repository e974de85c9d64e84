#pragma once
// How many requests of one client run at once. A client is a user (known from its session token) or, for
// requests without a known session, an address. A request waits for one of its client's slots before its
// body is read, so a client with many connections holds at most a few handler threads and a few bodies,
// and one user's big writes wait behind each other instead of in front of everyone else's.
#include <cstddef>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace backend {

class ClientSlots {
 public:
  // Released when the last copy is dropped: the next waiting request of the same client gets the slot.
  using Slot = std::shared_ptr<void>;
  // Calls granted(slot) once a slot of the client is free: at once (on this thread) or later from the
  // thread that releases one. At most `limit` slots per client are held at a time (at least 1).
  void Acquire(const std::string& client, int limit, std::function<void(Slot)> granted);
  // Clients that hold or wait for a slot (tests, the log).
  size_t clients() const;

 private:
  struct Client {
    int held = 0;
    std::deque<std::function<void(Slot)>> waiting;
  };
  Slot MakeSlot(const std::string& client);
  void Release(const std::string& client);
  mutable std::mutex mutex_;
  std::map<std::string, Client> clients_;
};

}  // namespace backend
