/*
 * Counts the slots each client holds and queues callbacks beyond its limit; dropping a slot runs
 * Release, which frees it or hands it on.
 */
#include "ClientSlots.h"

namespace backend {

ClientSlots::Slot ClientSlots::MakeSlot(const std::string& client) {
  // The deleter keeps a raw `this`, so this object must outlive its slots.
  return Slot(static_cast<void*>(this), [this, client](void*) { Release(client); });
}

void ClientSlots::Acquire(const std::string& client, int limit, std::function<void(Slot)> granted) {
  {
    std::lock_guard lock(mutex_);
    Client& c = clients_[client];
    if (c.held >= std::max(1, limit)) {
      c.waiting.push_back(std::move(granted));
      return;
    }
    c.held += 1;
  }
  granted(MakeSlot(client));
}

void ClientSlots::Release(const std::string& client) {
  std::function<void(Slot)> next;
  {
    std::lock_guard lock(mutex_);
    auto it = clients_.find(client);
    if (it == clients_.end()) return;
    Client& c = it->second;
    if (c.waiting.empty()) {
      if (--c.held == 0) clients_.erase(it);
      // On a handover `held` stays unchanged, since the slot merely changes owner.
      return;
    }
    // The slot passes straight to the next waiting request, in arrival order.
    next = std::move(c.waiting.front());
    c.waiting.pop_front();
  }
  // Called unlocked, because the callback may drop its slot and re-enter Release.
  next(MakeSlot(client));
}

size_t ClientSlots::clients() const {
  std::lock_guard lock(mutex_);
  return clients_.size();
}

}  // namespace backend
