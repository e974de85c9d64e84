/*
 * Address parsing, a process clock and a shaper that makes a link worse on purpose. Loss acts
 * inside ENet's receive path, through the host's intercept callback; delay and jitter act later,
 * on packets already received, which Hold queues by due time and Release hands out. Configure
 * comes before Attach, since Attach reads the loss to decide whether to install the callback.
 */
#include "platform/net/Link.h"

#include <algorithm>
#include <chrono>
#include <mutex>

#include "platform/Settings.h"

namespace net {
namespace {
// ENet's intercept callback carries no user pointer, so Scope leaves the active shaper here and
// Intercept picks it up on the same thread.
thread_local LinkShaper* tCurrent = nullptr;
}

bool EnsureEnet() {
  static std::once_flag once;
  static bool ok = false;
  // A failed start is remembered too: later calls return false without trying again.
  std::call_once(once, [] { ok = enet_initialize() == 0; });
  return ok;
}

std::optional<ENetAddress> ParseAddress(std::string_view hostPort) {
  size_t colon = hostPort.rfind(':');
  if (colon == std::string_view::npos || colon == 0 || colon + 1 >= hostPort.size()) return std::nullopt;
  std::string host(hostPort.substr(0, colon));
  std::string port(hostPort.substr(colon + 1));
  unsigned long p = 0;
  for (char c : port) {
    if (c < '0' || c > '9') return std::nullopt;
    p = p * 10 + unsigned(c - '0');
    // Checked after each digit, so a long run of digits is refused before p can overflow.
    if (p > 65535) return std::nullopt;
  }
  if (!EnsureEnet()) return std::nullopt;
  ENetAddress a{};
  if (enet_address_set_host(&a, host.c_str()) != 0) return std::nullopt;
  a.port = uint16_t(p);
  return a;
}

std::string FormatAddress(const ENetAddress& a) {
  char ip[64] = "?";
  enet_address_get_host_ip(&a, ip, sizeof ip);
  return std::string(ip) + ":" + std::to_string(a.port);
}

double MonotonicSeconds() {
  static const auto start = std::chrono::steady_clock::now();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

LinkConditions LinkConditions::FromSettings(std::string_view prefix) {
  std::string p(prefix);
  LinkConditions c;
  c.loss = std::clamp(Settings::GetDouble(p + ".loss", 0), 0.0, 1.0);
  c.delayMs = std::max(0.0, Settings::GetDouble(p + ".delay_ms", 0));
  c.jitterMs = std::max(0.0, Settings::GetDouble(p + ".jitter_ms", 0));
  return c;
}

void LinkShaper::Configure(const LinkConditions& c, uint32_t seed) {
  cond_ = c;
  rng_.seed(seed);
}

void LinkShaper::Attach(ENetHost* host) { host->intercept = cond_.loss > 0 ? &LinkShaper::Intercept : nullptr; }

LinkShaper::Scope::Scope(LinkShaper* s) : prev_(tCurrent) { tCurrent = s; }
LinkShaper::Scope::~Scope() { tCurrent = prev_; }

int LinkShaper::Intercept(ENetHost*, ENetEvent*) {
  LinkShaper* s = tCurrent;
  if (!s || s->cond_.loss <= 0) return 0;
  // The draw lies in [0, 1), so a loss of 1 drops every datagram.
  if (std::uniform_real_distribution<double>(0, 1)(s->rng_) < s->cond_.loss) {
    ++s->dropped_;
    return 1;  // swallowed: ENet never sees the datagram
  }
  return 0;
}

void LinkShaper::Hold(ENetPeer* peer, uint8_t channel, ENetPacket* packet, double now) {
  double due = now + cond_.delayMs / 1000.0;
  if (cond_.jitterMs > 0) due += std::uniform_real_distribution<double>(0, cond_.jitterMs / 1000.0)(rng_);
  // Never overtake an earlier packet of the same peer and channel: jitter spreads, it does not reorder.
  for (auto it = held_.rbegin(); it != held_.rend(); ++it) {
    if (it->peer == peer && it->channel == channel) {
      // With 100 ms delay and 50 ms jitter, A arrives at 0 and draws due 0.140; B arrives at
      // 0.010, draws 0.115 and is raised to 0.140. upper_bound then puts B behind A, as equal
      // times keep arrival order.
      due = std::max(due, it->due);
      break;
    }
  }
  auto pos = std::upper_bound(held_.begin(), held_.end(), due, [](double d, const Held& h) { return d < h.due; });
  held_.insert(pos, Held{due, peer, channel, packet});
}

void LinkShaper::Release(double now, const Deliver& deliver) {
  while (!held_.empty() && held_.front().due <= now) {
    Held h = held_.front();
    // Popped before the call, so the packet belongs to deliver alone and a Forget from there
    // cannot free it twice.
    held_.pop_front();
    deliver(h.peer, h.channel, h.packet);
  }
}

void LinkShaper::Forget(ENetPeer* peer) {
  for (auto it = held_.begin(); it != held_.end();) {
    if (it->peer == peer) {
      enet_packet_destroy(it->packet);
      it = held_.erase(it);
    } else {
      ++it;
    }
  }
}

std::optional<double> LinkShaper::NextDue(double now) const {
  if (held_.empty()) return std::nullopt;
  return std::max(0.0, held_.front().due - now);
}

}  // namespace net
