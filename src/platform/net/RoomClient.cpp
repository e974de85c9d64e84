/*
 * Runs a game's single connection to a room server over ENet and keeps a local copy of the room it
 * is in. Service() drives it: each pass reports stored failures, receives packets and hands them
 * to OnPacket, which updates the copy and fires callbacks, then streams, pings and flushes.
 * Outgoing messages go through Send, which may hold control messages until ReleaseHeld sends them
 * beside the next stream. A redirect is only noted while packets are handled and is carried out by
 * Service afterwards, with request_ and hop_ remembering what to ask again and where to return.
 */
#include "platform/net/RoomClient.h"

#include <enet/enet.h>

#include <algorithm>
#include <type_traits>
#include <vector>

#include "platform/Log.h"
#include "platform/Settings.h"
#include "platform/net/AckHold.h"
#include "platform/net/Link.h"

namespace net {

// What happens to a datagram on its way in: the link shaper's loss, then the held acknowledgements.
struct ReceivePath {
  LinkShaper shaper;
  AckHold acks;
  // Refreshed by Service on every pass, because a redirect replaces the host and its peer.
  ENetPeer* peer = nullptr;
  bool holding = false;  // acknowledgements wait for the client's next datagram
};

namespace {
// ENet's intercept callback receives only the host and the event, so Service passes the current
// client's receive path through this pointer. It is null unless a receive loop is running, and
// then no acknowledgement is taken.
thread_local ReceivePath* tReceive = nullptr;

// A result of 1 tells ENet the datagram is dealt with, so it reads no further; 0 lets it parse as
// usual. Loss must come first: taking acknowledgements from a datagram that is then dropped would
// confirm messages ENet never saw, and the server would not resend them.
int ReceiveIntercept(ENetHost* host, ENetEvent* event) {
  if (LinkShaper::Intercept(host, event) != 0) return 1;
  if (tReceive && tReceive->holding) tReceive->acks.Take(host, tReceive->peer, MonotonicSeconds());
  return 0;
}

// A region's code is its index here, so the order is part of the settings' meaning: code 2 is
// "asia", and a name inserted in the middle would renumber those after it.
constexpr const char* kRegionNames[] = {"eu", "us", "asia", "jp", "default", "au", "usw",
                                        "sa", "cae", "kr", "in", "ru", "rue"};
constexpr int kRegionCount = int(sizeof(kRegionNames) / sizeof(kRegionNames[0]));
// The number of recent pongs among which the clock looks for its best sample.
constexpr size_t kKeptSamples = 8;
constexpr int kQuickPings = 5;       // at connect, so the clock is good within half a second
constexpr double kQuickPingGap = 0.1;
// Redirects one request may follow in all (servers cap it lower): a misconfigured pool cannot bounce forever.
constexpr uint8_t kMaxRedirects = 8;
// Waiting writes of one kind are joined into one message up to this size (well under any packet limit).
constexpr size_t kMergedWriteBytes = 1024;
// A request asked again after a redirect target did not answer: the server serves it itself.
constexpr uint8_t kNoRedirect = 255;
}  // namespace

// Codes run from 0 to 12; any other, such as -1 or 13, gives null, which RegionAddress turns into
// "no address".
const char* RegionName(int code) { return code >= 0 && code < kRegionCount ? kRegionNames[code] : nullptr; }

// The first non-empty setting wins. Code 2 tries rooms.region.2, then rooms.region.asia, then
// rooms.region.default. A code outside the table gets no address at all, not even the default one.
std::optional<std::string> RegionAddress(int code) {
  const char* name = RegionName(code);
  if (!name) return std::nullopt;
  if (code != kDefaultRegion) {
    for (std::string key : {"rooms.region." + std::to_string(code), std::string("rooms.region.") + name}) {
      std::string v = Settings::GetString(key, "");
      if (!v.empty()) return v;
    }
  }
  std::string v = Settings::GetString("rooms.region.default", "");
  if (!v.empty()) return v;
  return std::nullopt;
}

bool AnyRegionConfigured() {
  for (int code = 0; code < kRegionCount; ++code) {
    // The default entry has its name only (see RegionAddress).
    std::vector<std::string> keys = {std::string("rooms.region.") + kRegionNames[code]};
    if (code != kDefaultRegion) keys.push_back("rooms.region." + std::to_string(code));
    for (const auto& key : keys)
      if (!Settings::GetString(key, "").empty()) return true;
  }
  return false;
}

ClientOptions ClientOptions::FromSettings() {
  ClientOptions o;
  LinkConditions c = LinkConditions::FromSettings("rooms.client.link");
  o.linkLoss = c.loss;
  o.linkDelayMs = c.delayMs;
  o.linkJitterMs = c.jitterMs;
  // A negative rate becomes 0, which StreamTick and Batching both read as "no streaming". The
  // batch time is kept between 0, which turns holding off, and one second.
  o.streamRateHz = std::max(0.0, Settings::GetDouble("rooms.client.stream_rate", o.streamRateHz));
  o.batchMs = std::clamp(Settings::GetDouble("rooms.client.batch_ms", o.batchMs), 0.0, 1000.0);
  return o;
}

RoomClient::RoomClient(ClientOptions options) : options_(options), receive_(std::make_unique<ReceivePath>()) {
  // The shaper's seed is taken from this object's address, so clients alive together in one
  // process do not normally share one pattern of loss and jitter.
  receive_->shaper.Configure(LinkConditions{options.linkLoss, options.linkDelayMs, options.linkJitterMs},
                            uint32_t(reinterpret_cast<uintptr_t>(this)));
}

// The immediate disconnect notifies the server without waiting for an answer and raises no local
// event, so no callback runs during destruction.
RoomClient::~RoomClient() {
  if (host_) {
    if (peer_) enet_peer_disconnect_now(peer_, 0);
    enet_host_flush(host_);
    enet_host_destroy(host_);
  }
}

// When the attempt cannot even start, the failure is stored and onConnectFailed runs from the next
// Service, never from inside this call. The refusal for being connected already is different: it
// returns false and no callback follows.
bool RoomClient::Connect(const std::string& address, const std::string& appVersion, const std::string& playerName) {
  if (host_ || state_ != State::Disconnected) {
    Log::Warning("rooms client: Connect while already connected");
    return false;
  }
  app_ = appVersion;
  name_ = playerName;
  // Left over from an earlier connection, these could make a later loss look like a failed hop or
  // match a redirect to a request nobody is waiting on.
  hop_.reset();
  switchTo_.reset();
  request_ = {};
  if (!Open(address)) {
    pendingConnectFailure_ = Cause::ConnectFailed;
    return false;
  }
  return true;
}

// Shared by first connections, redirects and the way back from them. Every failure leaves host_
// null; success leaves the state at Connecting, with the outcome still to come through Service.
// The caller must have closed any earlier host, since host_ is simply overwritten.
bool RoomClient::Open(const std::string& address) {
  address_ = address;
  auto addr = ParseAddress(address);
  if (!addr) {
    Log::Warning("rooms client: bad server address '" + address + "'");
    return false;
  }
  // No listening address and one peer make this a pure client host; the two zeros leave bandwidth
  // unlimited.
  host_ = enet_host_create(nullptr, 1, kChannelCount, 0, 0);
  if (!host_) return false;
  host_->intercept = &ReceiveIntercept;
  peer_ = enet_host_connect(host_, &*addr, kChannelCount, 0);
  if (!peer_) {
    enet_host_destroy(host_);
    host_ = nullptr;
    return false;
  }
  // A vanished server is noticed within seconds, not ENet's default half minute.
  enet_peer_timeout(peer_, 0, 4000, 8000);
  state_ = State::Connecting;
  disconnecting_ = false;
  // This clock serves two waits: Disconnect restarts it, and Service measures both connecting and
  // disconnecting against it.
  connectStarted_ = MonotonicSeconds();
  return true;
}

bool RoomClient::ConnectToRegion(int regionCode, const std::string& appVersion, const std::string& playerName) {
  auto address = RegionAddress(regionCode);
  if (!address) {
    Log::Warning("rooms client: no server address for region " + std::to_string(regionCode));
    pendingConnectFailure_ = Cause::UnknownRegion;
    return false;
  }
  return Connect(*address, appVersion, playerName);
}

// Only starts the goodbye. Service must keep running until ENet reports the disconnect or the
// timeout passes; Lost then closes the host and fires the callback. Until then Send discards
// whatever it is given.
void RoomClient::Disconnect() {
  if (!peer_ || disconnecting_) return;
  disconnecting_ = true;
  connectStarted_ = MonotonicSeconds();
  // ENet drops what is queued at a disconnect; what waits here goes with it.
  receive_->acks.Clear();
  heldWrites_.clear();
  enet_peer_disconnect(peer_, 0);
}

// Drops the connection and all that hung on it, without firing callbacks. Options, name_,
// localProps_, request_ and hop_ survive, which is what lets a redirect carry on at another
// server.
void RoomClient::CloseHost() {
  ClearRoom();
  roomList_.clear();
  state_ = State::Disconnected;
  samples_.clear();
  clockSamples_ = 0;
  if (host_) {
    // Must run while peer_ still names the old peer: packets delayed for it would otherwise be
    // delivered after the switch.
    receive_->shaper.Forget(peer_);
    receive_->acks.Clear();
    heldWrites_.clear();
    // ENet's counters die with the host, so they are added to running totals first. After a host
    // that sent 500 bytes, a new one that has sent 20 makes bytesSent() report 520.
    sentBefore_ += host_->totalSentData;
    receivedBefore_ += host_->totalReceivedData;
    datagramsSentBefore_ += host_->totalSentPackets;
    datagramsReceivedBefore_ += host_->totalReceivedPackets;
    enet_host_destroy(host_);
  }
  host_ = nullptr;
  peer_ = nullptr;
}

void RoomClient::Lost(Cause cause) {
  // Read before CloseHost, which sets the state to Disconnected.
  bool wasConnecting = state_ == State::Connecting;
  CloseHost();
  bool asked = disconnecting_;
  disconnecting_ = false;
  // A disconnect the player asked for outranks a redirect in progress: nothing is reopened.
  if (asked) hop_.reset();
  if (hop_) {
    // The player was connected all along: a hop that ends without a server is a disconnect.
    bool following = wasConnecting;
    // When HopFailed returns true a connection back to the first server is already under way, so
    // no callback may report an end yet.
    if (following && HopFailed(cause)) return;
    hop_.reset();
    if (callbacks.onDisconnected) callbacks.onDisconnected(cause == Cause::None ? Cause::ConnectFailed : cause);
    return;
  }
  if (wasConnecting && !asked) {
    if (callbacks.onConnectFailed) callbacks.onConnectFailed(cause == Cause::None ? Cause::ConnectFailed : cause);
  } else if (callbacks.onDisconnected) {
    // If the player asked to leave and the server never confirmed it, the result is still the one
    // wanted, so the timeout is reported as no cause.
    callbacks.onDisconnected(asked && cause == Cause::Timeout ? Cause::None : cause);
  }
}

void RoomClient::Service() {
  if (pendingConnectFailure_) {
    // Copied and cleared before the callback, so a failure that the callback itself causes by
    // connecting again is kept for the next pass.
    Cause c = *pendingConnectFailure_;
    pendingConnectFailure_.reset();
    if (callbacks.onConnectFailed) callbacks.onConnectFailed(c);
  }
  // The list is emptied before any callback runs. A callback that sends another oversized packet
  // adds to a fresh list, reported on the next pass, instead of disturbing this loop.
  auto failures = std::move(localFailures_);
  localFailures_.clear();
  for (const Failed& f : failures) OnFailed(f);
  if (!host_) return;
  double now = MonotonicSeconds();
  // A redirect target has its own time limit, because there is a server to go back to if it stays
  // silent.
  const double timeout = hop_ && state_ == State::Connecting ? options_.redirectTimeoutSec : options_.connectTimeoutSec;
  if ((state_ == State::Connecting || disconnecting_) && now - connectStarted_ > timeout) {
    enet_peer_reset(peer_);
    return Lost(Cause::Timeout);
  }
  ENetEvent ev;
  LinkShaper& shaper = receive_->shaper;
  // What waits rides with whatever the game queued since the last pass (a remote call, say).
  if (!enet_list_empty(&peer_->outgoingCommands)) ReleaseHeld();
  receive_->peer = peer_;
  // Decided once per pass: every datagram received in the loop below is treated alike.
  receive_->holding = Batching(now);
  std::optional<Cause> lost;
  {
    LinkShaper::Scope scope(&shaper);
    struct ReceiveScope {
      ReceivePath* prev = tReceive;
      explicit ReceiveScope(ReceivePath* r) { tReceive = r; }
      ~ReceiveScope() { tReceive = prev; }
    } receiveScope(receive_.get());
    int r = enet_host_service(host_, &ev, 0);
    while (r > 0) {
      switch (ev.type) {
        // The state is still Connecting here, so Batching is false and Hello is queued at once.
        case ENET_EVENT_TYPE_CONNECT: Send(Hello{kProtocolVersion, app_, name_}); break;
        case ENET_EVENT_TYPE_DISCONNECT:
          // The server puts its reason in the event's data: 13 becomes Cause::Flooding. Zero, or a
          // number of 18 and above, names no cause, so it means either the end of our own
          // disconnect or a server that went silent.
          lost = ev.data < uint32_t(Cause::Count) && ev.data != 0 ? Cause(ev.data)
                 : disconnecting_                                 ? Cause::None
                                                                  : Cause::Timeout;
          break;
        case ENET_EVENT_TYPE_RECEIVE:
          if (shaper.delaying()) {
            // The shaper now owns the packet and OnPacket sees it later, so it must not be
            // destroyed here.
            shaper.Hold(ev.peer, ev.channelID, ev.packet, MonotonicSeconds());
          } else {
            // Callbacks may ask for more (or to disconnect); the host stays valid until the loop ends.
            OnPacket(ev.packet->data, ev.packet->dataLength);
            enet_packet_destroy(ev.packet);
          }
          break;
        default: break;
      }
      // Whatever is still waiting comes from a server this client is leaving, so it is not
      // handled.
      if (lost || switchTo_) break;
      r = enet_host_check_events(host_, &ev);
    }
  }
  // Handled only after the loop and its scopes have ended, since Lost destroys the host and may
  // open another.
  if (lost) return Lost(*lost);
  if (shaper.delaying() && !switchTo_)
    shaper.Release(MonotonicSeconds(), [this](ENetPeer*, uint8_t, ENetPacket* p) {
      // One packet of this batch may bring a redirect; those after it are freed without being
      // read.
      if (!switchTo_) OnPacket(p->data, p->dataLength);
      enet_packet_destroy(p);
    });
  // A redirect leaves this server once nothing of its host is in use any more.
  if (switchTo_) return FollowRedirect();
  if (!host_) return;
  now = MonotonicSeconds();
  if (connected() && !disconnecting_) {
    // Streams go before the ping, so that a due ping can share their datagram.
    const bool streamed = StreamTick(now);
    // While streaming, a clock ping rides in a stream datagram too; it is stamped as that datagram leaves.
    if (now >= nextPing_ && (streamed || !Batching(now) || now - nextPing_ >= options_.batchMs / 1000.0)) SendPing();
  }
  // Held items leave for one of three reasons: something else is going out anyway, streaming has
  // stopped, or the oldest has waited the full batch time.
  if (!enet_list_empty(&peer_->outgoingCommands) || !Batching(now) || now - OldestHeld() >= options_.batchMs / 1000.0)
    ReleaseHeld();
  // Sends now what was queued in this pass; otherwise it would wait for the next service call.
  enet_host_flush(host_);
}

// Two stream periods are allowed, so one late tick does not end batching: at 10 streams a second
// it lasts until 0.2 s after the last one sent.
bool RoomClient::Batching(double now) const {
  // Only while this client streams: then a datagram of its own is never more than a stream period away.
  return options_.batchMs > 0 && host_ && inRoom() && !disconnecting_ && options_.streamRateHz > 0 &&
         now - lastStreamSent_ <= 2.0 / options_.streamRateHz;
}

double RoomClient::OldestHeld() const {
  const AckHold& acks = receive_->acks;
  // With nothing held the answer lies far in the future, so the age Service computes is hugely
  // negative and never reaches the batch time.
  if (acks.empty()) return heldWrites_.empty() ? 1e300 : heldSince_;
  return heldWrites_.empty() ? acks.oldest() : std::min(acks.oldest(), heldSince_);
}

void RoomClient::ReleaseHeld() {
  if (!peer_) return;
  receive_->acks.Release(peer_);
  // Writes go straight to Queue, in the order they were made. Passing them through Send again
  // would put them back on the held list while batching is on.
  auto writes = std::move(heldWrites_);
  heldWrites_.clear();
  for (auto& bytes : writes) Queue(kControlChannel, bytes);
}

uint64_t RoomClient::bytesSent() const { return sentBefore_ + (host_ ? host_->totalSentData : 0); }
uint64_t RoomClient::bytesReceived() const { return receivedBefore_ + (host_ ? host_->totalReceivedData : 0); }

rooms_api::Traffic RoomClient::traffic() const {
  return {bytesSent(), bytesReceived(), datagramsSentBefore_ + (host_ ? host_->totalSentPackets : 0),
          datagramsReceivedBefore_ + (host_ ? host_->totalReceivedPackets : 0)};
}

// The socket changes with every redirect and is -1 between connections, so a caller that waits on
// it must ask again instead of keeping the number.
int RoomClient::pollHandle() const { return host_ ? int(host_->socket) : -1; }

// A message is dropped, refused, held or queued here. It must not be empty: its first byte is read
// as the message id, which Encode always writes.
void RoomClient::Send(uint8_t channel, std::vector<uint8_t> bytes) {
  if (!peer_ || disconnecting_) return;
  if (bytes.size() > kMaxPacket) {
    // The server's ENet would not take it (and a reliable channel would stall behind it): refused here,
    // reported as the server reports a refusal.
    localFailures_.push_back(Failed{bytes[0], uint8_t(Cause::TooLarge), "packet over the limit"});
    return;
  }
  // While streaming, room writes and requests wait for the next stream datagram (in order: they share the
  // control channel); a clock ping does not, its timing is its point.
  if (channel == kControlChannel && MsgId(bytes[0]) != MsgId::Ping && Batching(MonotonicSeconds())) {
    // Set by the first waiting message only, so later ones cannot push back the moment the batch
    // must leave.
    if (heldWrites_.empty()) heldSince_ = MonotonicSeconds();
    heldWrites_.push_back(std::move(bytes));
    return;
  }
  Queue(channel, bytes);
}

// Folds a property write into one that is still waiting; false means the caller must send it
// itself. With a room write and then a player write waiting, a new room write passes over the
// player write and joins the first. A waiting SetRoomFlags stops the search, so order against it
// is kept.
template <class M>
bool RoomClient::MergeIntoHeld(const M& m) {
  // Room writes and the player's own writes do not depend on each other, so a write may join the latest
  // waiting one of its kind past those of the other kind; any other message keeps its place before it.
  constexpr MsgId other = std::is_same_v<M, SetRoomProps> ? MsgId::SetPlayerProps : MsgId::SetRoomProps;
  for (auto it = heldWrites_.rbegin(); it != heldWrites_.rend(); ++it) {
    const std::optional<MsgId> id = PeekId(it->data(), it->size());
    if (id == other) continue;
    if (id != IdOf<M>::value) return false;
    std::optional<M> held = Decode<M>(it->data(), it->size(), ReadLimits{1 << 16, 1 << 16});
    if (!held) return false;
    if constexpr (std::is_same_v<M, SetPlayerProps>) {
      if (held->actor != m.actor) return false;
    }
    for (const auto& [key, value] : m.changes) held->changes[key] = value;  // the later value, a removal too
    std::vector<uint8_t> bytes = Encode(*held);
    // The merge was made on a decoded copy, so giving up here leaves the waiting message as it
    // was. The new write then waits behind it, and later ones join that newer entry.
    if (bytes.size() > kMergedWriteBytes) return false;
    *it = std::move(bytes);
    return true;
  }
  return false;
}

// Streams go out unreliable, everything else reliable. ENet takes over the packet only when the
// send succeeds, so a failed one is freed here.
void RoomClient::Queue(uint8_t channel, const std::vector<uint8_t>& bytes) {
  ENetPacket* p = enet_packet_create(bytes.data(), bytes.size(), channel == kStreamChannel ? 0 : ENET_PACKET_FLAG_RELIABLE);
  if (enet_peer_send(peer_, channel, p) != 0) enet_packet_destroy(p);
}

void RoomClient::SendPing() {
  double now = MonotonicSeconds();
  Send(Ping{now});
  ++pingsSent_;
  // The count already includes this ping: after the first four the gap is 0.1 s, so five pings
  // span about 0.4 s, and after the fifth the normal interval applies.
  nextPing_ = now + (pingsSent_ < kQuickPings ? kQuickPingGap : options_.pingIntervalSec);
}

// Returns 0 until the first usable pong has arrived on this connection.
double RoomClient::ServerTime() const { return clockSamples_ ? MonotonicSeconds() + offset_ : 0.0; }

// --- requests --------------------------------------------------------------------------------------------

void RoomClient::JoinLobby() { Send(net::JoinLobby{}); }

void RoomClient::LeaveLobby() {
  Send(net::LeaveLobby{});
  // Changed at once, without waiting for any reply from the server.
  if (state_ == State::InLobby) state_ = State::Connected;
}

void RoomClient::JoinRandomRoom(const Properties& expected, uint8_t maxPlayers) {
  if (!connected()) {
    if (callbacks.onJoinRandomFailed) callbacks.onJoinRandomFailed(Cause::NotInRoom);
    return;
  }
  hop_.reset();
  redirects_ = 0;
  // Remembered in full, because a redirect has to ask again on a new connection. Player properties
  // are left out: the latest localProps_ is sent each time.
  request_ = Request{MsgId::JoinRandom, expected, maxPlayers, {}, {}, 0};
  Send(JoinRandom{expected, maxPlayers, localProps_, 0});
}

void RoomClient::CreateRoom(const std::string& name, const RoomOptions& o) {
  if (!connected()) {
    if (callbacks.onCreateRoomFailed) callbacks.onCreateRoomFailed(Cause::NotInRoom);
    return;
  }
  hop_.reset();
  redirects_ = 0;
  // Asking for this server sends 255 as the hop count. OnRedirect would also refuse a redirect for
  // such a request, 255 being over its limit of 8.
  request_ = Request{MsgId::CreateRoom, {}, 0, name, o, uint8_t(o.onThisServer ? kNoRedirect : 0)};
  Send(net::CreateRoom{name, o.maxPlayers, o.visible, o.open, o.props, o.lobbyKeys, localProps_, o.masterOnlyWrites,
                       request_.hops});
}

void RoomClient::JoinRoom(const std::string& name) {
  if (!connected()) {
    if (callbacks.onJoinRoomFailed) callbacks.onJoinRoomFailed(Cause::NotInRoom);
    return;
  }
  hop_.reset();
  redirects_ = 0;
  request_ = Request{MsgId::JoinRoom, {}, 0, name, {}, 0};
  Send(net::JoinRoom{name, localProps_, 0});
}

// --- redirects -------------------------------------------------------------------------------------------

void RoomClient::OnRedirect(const Redirect& r) {
  const MsgId asked = MsgId(r.request);
  // A redirect must answer the request last made. For a random join it must also name a room,
  // since AskAfterRedirect joins that room by name.
  if (asked != request_.kind || r.address.empty() || (asked == MsgId::JoinRandom && r.room.empty())) {
    ++malformed_;
    return;
  }
  // The count starts at 0 and grows by one per redirect, so eight are followed and the ninth ends
  // the request as failed.
  if (request_.hops >= kMaxRedirects) {
    Log::Warning("rooms client: too many redirects; giving up on " + std::string(MsgName(asked)));
    hop_.reset();
    return OnFailed(Failed{uint8_t(asked), uint8_t(asked == MsgId::JoinRandom ? Cause::NoMatch : Cause::RoomNotFound), {}});
  }
  ++request_.hops;
  ++redirects_;
  // The way back leads to the server that sent this redirect: on a path from A to B to C, a silent
  // C returns the client to B, not to A.
  hop_ = Hop{address_, r.address, r.room};
  // Only noted here: this runs while Service is still reading from the host, which must not be
  // destroyed yet.
  switchTo_ = r.address;
}

void RoomClient::FollowRedirect() {
  std::string target = *switchTo_;
  switchTo_.reset();
  // Raises no disconnect event, so Lost does not run and the player is not told of a disconnect.
  if (peer_) enet_peer_disconnect_now(peer_, 0);
  CloseHost();
  if (callbacks.onRedirected) callbacks.onRedirected(target);
  // If the target cannot even be tried, HopFailed turns back to the origin; only when that fails
  // too does the player hear of it.
  if (!Open(target) && !HopFailed(Cause::ConnectFailed)) {
    hop_.reset();
    if (callbacks.onDisconnected) callbacks.onDisconnected(Cause::ConnectFailed);
  }
}

bool RoomClient::HopFailed(Cause cause) {
  // The way back is tried once per hop. A failure on the return trip gives false, and the caller
  // reports the disconnect.
  if (!hop_ || hop_->back) return false;
  // Sent to a server that did not answer (it died since the pool last heard of it): back to where we
  // were, to be served there.
  Log::Warning("rooms client: the server a redirect named (" + hop_->target + ") did not answer (" + CauseName(cause) +
               "); asking " + hop_->origin + " again");
  hop_->back = true;
  request_.hops = kNoRedirect;
  if (callbacks.onRedirected) callbacks.onRedirected(hop_->origin);
  return Open(hop_->origin);
}

void RoomClient::AskAfterRedirect() {
  const uint8_t hops = request_.hops;
  const RoomOptions& o = request_.options;
  switch (request_.kind) {
    case MsgId::JoinRandom:
      // Back at the origin the random join is made again; at the target the pool has already
      // picked a room, so it is joined by name.
      if (hop_->back)
        Send(JoinRandom{request_.expected, request_.maxPlayers, localProps_, hops});
      else
        Send(net::JoinRoom{hop_->room, localProps_, hops});
      return;
    case MsgId::CreateRoom:
      Send(net::CreateRoom{request_.name, o.maxPlayers, o.visible, o.open, o.props, o.lobbyKeys, localProps_,
                           o.masterOnlyWrites, hops});
      return;
    case MsgId::JoinRoom: Send(net::JoinRoom{request_.name, localProps_, hops}); return;
    default: return;
  }
}

void RoomClient::LeaveRoom() {
  if (inRoom()) Send(net::LeaveRoom{});
}

void RoomClient::SetRoomProperties(const Properties& changes) {
  if (!inRoom()) return;
  // The local copy changes and the callback fires without waiting for the server, so the caller
  // sees its own write at once.
  Merge(roomProps_, changes);
  if (!MergeIntoHeld(SetRoomProps{changes})) Send(SetRoomProps{changes});
  if (callbacks.onRoomPropertiesChanged) callbacks.onRoomPropertiesChanged(changes);
}

void RoomClient::SetRoomOpen(bool open) {
  if (!inRoom()) return;
  open_ = open;
  // The message carries both flags, so the unchanged one is sent from the local copy.
  Send(SetRoomFlags{open_, visible_});
}

void RoomClient::SetRoomVisible(bool visible) {
  if (!inRoom()) return;
  visible_ = visible;
  Send(SetRoomFlags{open_, visible_});
}

const Player* RoomClient::player(uint16_t actor) const {
  auto it = players_.find(actor);
  return it == players_.end() ? nullptr : &it->second;
}

void RoomClient::SetLocalPlayerProperties(const Properties& changes) {
  // Kept outside a room too: the next join or create request carries these as the player's
  // starting properties.
  Merge(localProps_, changes);
  if (!inRoom()) return;
  Merge(players_[actor_].props, changes);
  if (!MergeIntoHeld(SetPlayerProps{actor_, changes})) Send(SetPlayerProps{actor_, changes});
  if (callbacks.onPlayerPropertiesChanged) callbacks.onPlayerPropertiesChanged(actor_, changes);
}

void RoomClient::SetPlayerName(const std::string& name) {
  // Kept for the Hello of any later connection, such as one a redirect opens.
  name_ = name;
  if (inRoom()) players_[actor_].name = name;
  if (connected()) Send(SetName{name});
}

template <class M>
uint32_t RoomClient::AskForObject(const std::string& templateName, std::array<float, 3> position,
                                  std::array<float, 4> rotation, uint8_t group, std::vector<Value> data) {
  uint32_t token = nextToken_++;
  // Zero is skipped when the counter wraps, because a token of 0 in Instantiated means the object
  // was not asked for here. Outside a room a token is still returned, but nothing is sent and it
  // never gets an object.
  if (nextToken_ == 0) nextToken_ = 1;
  ObjectInfo o;
  o.templateName = templateName;
  o.position = position;
  o.rotation = rotation;
  o.group = group;
  o.data = std::move(data);
  if (inRoom()) Send(M{token, std::move(o)});
  return token;
}

uint32_t RoomClient::Instantiate(const std::string& templateName, std::array<float, 3> position,
                                 std::array<float, 4> rotation, uint8_t group, std::vector<Value> data) {
  return AskForObject<net::Instantiate>(templateName, position, rotation, group, std::move(data));
}

uint32_t RoomClient::InstantiateRoomObject(const std::string& templateName, std::array<float, 3> position,
                                           std::array<float, 4> rotation, uint8_t group, std::vector<Value> data) {
  return AskForObject<net::InstantiateRoomObject>(templateName, position, rotation, group, std::move(data));
}

// Room-owned objects follow the master client, so control of them moves with master_ while their
// owner field stays 0.
bool RoomClient::Controls(const ObjectInfo& o) const {
  if (!inRoom()) return false;
  return o.owner == kRoomOwner ? isMasterClient() : o.owner == actor_;
}

void RoomClient::DestroyObject(uint32_t objectId) {
  if (inRoom()) Send(Destroy{objectId});
}

std::optional<uint32_t> RoomClient::ObjectForToken(uint32_t token) const {
  // Found only once the server's Instantiated has arrived. The entry outlasts the object's
  // destruction and goes with the room.
  auto it = tokens_.find(token);
  if (it == tokens_.end()) return std::nullopt;
  return it->second;
}

void RoomClient::Call(uint32_t objectId, const std::string& name, const std::vector<Value>& args) {
  if (inRoom()) Send(net::Call{actor_, objectId, name, args});
}

void RoomClient::SendStream(uint32_t objectId, const std::vector<Value>& values) {
  if (inRoom()) Send(Stream{actor_, objectId, values});
}

bool RoomClient::StreamTick(double now) {
  if (!inRoom() || !callbacks.onStreamWrite || options_.streamRateHz <= 0 || now < nextStream_) return false;
  double period = 1.0 / options_.streamRateHz;
  // A slightly late tick keeps the rhythm; a very late one starts afresh, so missed streams are
  // not sent in a burst. At 10 Hz with a tick due at 5.00, running at 5.03 sets the next to 5.10,
  // and running at 5.25 sets it to 5.35.
  nextStream_ = (now - nextStream_ > period) ? now + period : nextStream_ + period;
  std::vector<Value> out;
  for (const auto& [id, obj] : objects_) {
    if (!Controls(obj)) continue;
    out.clear();
    if (callbacks.onStreamWrite(id, out)) {
      SendStream(id, out);
      lastStreamSent_ = now;
    }
    if (!inRoom()) return false;  // a callback may have left
  }
  // True only if this very tick sent a stream, which tells Service that a ping can ride along.
  return lastStreamSent_ == now;
}

// --- events ----------------------------------------------------------------------------------------------

void RoomClient::ClearRoom() {
  roomName_.clear();
  roomProps_.clear();
  players_.clear();
  objects_.clear();
  tokens_.clear();
  // No player has number 0; it stands for the room as owner. localProps_ is not cleared, so the
  // player's properties go along to the next room.
  actor_ = master_ = 0;
}

void RoomClient::EnterRoom(RoomJoined& j) {
  // The request has been served, so a later loss is an ordinary disconnect and not a failed hop.
  hop_.reset();
  ClearRoom();
  state_ = State::InRoom;
  roomName_ = j.name;
  actor_ = j.actor;
  master_ = j.master;
  maxPlayers_ = j.maxPlayers;
  open_ = j.open;
  visible_ = j.visible;
  roomProps_ = std::move(j.props);
  for (auto& p : j.players) players_[p.actor] = Player{p.actor, std::move(p.name), std::move(p.props)};
  // Copied, not moved, because the loop below still hands each object to onInstantiated. The
  // tables are complete before the first callback, which can then look up any player or object.
  for (auto& o : j.objects) objects_[o.id] = o;
  if (callbacks.onJoinedRoom) callbacks.onJoinedRoom();
  // A late joiner sees what was made before it came, as if it had been there.
  for (auto& o : j.objects) {
    if (!inRoom()) break;
    if (callbacks.onInstantiated) callbacks.onInstantiated(o, o.owner == actor_);
  }
}

void RoomClient::OnFailed(const Failed& f) {
  Cause cause = Cause(f.cause);
  MsgId request = MsgId(f.request);
  // The player asked for a random join, but the redirect turned it into a join by name, so a
  // failure of that join is retried or renamed here.
  if (hop_ && request == MsgId::JoinRoom && request_.kind == MsgId::JoinRandom) {
    if (!hop_->fellBack && !hop_->back &&
        (cause == Cause::RoomFull || cause == Cause::RoomClosed || cause == Cause::RoomNotFound)) {
      // The seat we were sent to was taken meanwhile: a random join here instead.
      hop_->fellBack = true;
      Send(JoinRandom{request_.expected, request_.maxPlayers, localProps_, request_.hops});
      return;
    }
    request = MsgId::JoinRandom;  // the player asked for a random join: that is what failed
  }
  // The server has answered, so the hop is over. A failure of some other request leaves it in
  // place.
  if (hop_ && request == request_.kind) hop_.reset();
  switch (request) {
    case MsgId::JoinRandom:
      if (callbacks.onJoinRandomFailed) callbacks.onJoinRandomFailed(cause);
      return;
    case MsgId::CreateRoom:
      if (callbacks.onCreateRoomFailed) callbacks.onCreateRoomFailed(cause);
      return;
    case MsgId::JoinRoom:
      if (callbacks.onJoinRoomFailed) callbacks.onJoinRoomFailed(cause);
      return;
    case MsgId::Hello:
      // The server hangs up after this; say why when it does.
      Log::Warning(std::string("rooms client: refused: ") + CauseName(cause) + " " + f.detail);
      [[fallthrough]];
    default:
      if (callbacks.onError) callbacks.onError(MsgId(f.request), cause, f.detail);
  }
}

// Decodes the packet by its id and passes the result to the matching branch of On. An unknown id
// or a packet that does not decode is counted in malformed_ and changes nothing else.
void RoomClient::OnPacket(const uint8_t* data, size_t size) {
  auto id = PeekId(data, size);
  // The server is trusted to be well-formed, but a bad packet must still not corrupt the local copy.
  ReadLimits lim{1 << 16, 1 << 16};
  auto bad = [this] { ++malformed_; };
  if (!id) return bad();
#define KESTROVA_CASE(Type)                                    \
  case MsgId::Type: {                                          \
    auto m = Decode<net::Type>(data, size, lim);               \
    if (!m) return bad();                                      \
    return On(*m);                                             \
  }
  // Each handler is a small lambda over the decoded message.
  auto On = [this](auto& m) {
    using M = std::decay_t<decltype(m)>;
    if constexpr (std::is_same_v<M, Welcome>) {
      state_ = State::Connected;
      roomObjects_ = m.roomObjects;
      // The clock waits for the first ping: the transport's early round-trip guess is far too coarse.
      pingsSent_ = 0;
      // A due time of 0 has passed already, so a ping goes out in this same Service pass unless a
      // redirect sends one sooner.
      nextPing_ = 0;
      if (hop_) {
        // Arrived where a redirect sent us: the clock first (this server's, for the room's times), then
        // the request again. The player never left, so no second "connected".
        SendPing();
        return AskAfterRedirect();
      }
      if (callbacks.onConnected) callbacks.onConnected();
    } else if constexpr (std::is_same_v<M, Failed>) {
      OnFailed(m);
    } else if constexpr (std::is_same_v<M, LobbyJoined>) {
      state_ = State::InLobby;
      if (callbacks.onJoinedLobby) callbacks.onJoinedLobby();
    } else if constexpr (std::is_same_v<M, RoomList>) {
      roomList_ = std::move(m.rooms);
      if (callbacks.onRoomList) callbacks.onRoomList(roomList_);
    } else if constexpr (std::is_same_v<M, RoomJoined>) {
      EnterRoom(m);
    } else if constexpr (std::is_same_v<M, RoomLeft>) {
      ClearRoom();
      state_ = State::Connected;
      if (callbacks.onLeftRoom) callbacks.onLeftRoom();
    } else if constexpr (std::is_same_v<M, PlayerJoined>) {
      if (!inRoom()) return;
      Player& p = players_[m.player.actor];
      // A repeated actor number replaces the earlier entry instead of adding a second.
      p = Player{m.player.actor, m.player.name, m.player.props};
      if (callbacks.onPlayerEntered) callbacks.onPlayerEntered(p);
    } else if constexpr (std::is_same_v<M, PlayerLeft>) {
      auto it = players_.find(m.actor);
      if (it == players_.end()) return;
      // Taken out before the callback, which receives the player who left while lookups no longer
      // find them.
      Player gone = std::move(it->second);
      players_.erase(it);
      if (callbacks.onPlayerLeft) callbacks.onPlayerLeft(gone);
    } else if constexpr (std::is_same_v<M, MasterChanged>) {
      if (!inRoom()) return;
      master_ = m.actor;
      if (callbacks.onMasterClientSwitched) callbacks.onMasterClientSwitched(m.actor);
    } else if constexpr (std::is_same_v<M, RoomPropsChanged>) {
      if (!inRoom()) return;
      Merge(roomProps_, m.changes);
      if (callbacks.onRoomPropertiesChanged) callbacks.onRoomPropertiesChanged(m.changes);
    } else if constexpr (std::is_same_v<M, RoomFlagsChanged>) {
      if (!inRoom()) return;
      open_ = m.open;
      visible_ = m.visible;
      if (callbacks.onRoomFlagsChanged) callbacks.onRoomFlagsChanged(m.open, m.visible);
    } else if constexpr (std::is_same_v<M, PlayerPropsChanged>) {
      auto it = players_.find(m.actor);
      if (it == players_.end()) return;
      Merge(it->second.props, m.changes);
      if (m.actor == actor_) Merge(localProps_, m.changes);  // the server set our copy straight
      if (callbacks.onPlayerPropertiesChanged) callbacks.onPlayerPropertiesChanged(m.actor, m.changes);
    } else if constexpr (std::is_same_v<M, PlayerRenamed>) {
      if (auto it = players_.find(m.actor); it != players_.end()) it->second.name = m.name;
    } else if constexpr (std::is_same_v<M, Instantiated>) {
      if (!inRoom()) return;
      objects_[m.object.id] = m.object;
      bool mine = m.object.owner == actor_;
      if (m.token) tokens_[m.token] = m.object.id;  // only the creator's copy carries one
      if (callbacks.onInstantiated) callbacks.onInstantiated(m.object, mine);
    } else if constexpr (std::is_same_v<M, Destroyed>) {
      auto it = objects_.find(m.objectId);
      if (it == objects_.end()) return;
      ObjectInfo gone = std::move(it->second);
      objects_.erase(it);
      if (callbacks.onDestroyed) callbacks.onDestroyed(gone);
    } else if constexpr (std::is_same_v<M, CallDelivered>) {
      if (inRoom() && callbacks.onCall) callbacks.onCall(m.from, m.objectId, m.name, m.args);
    } else if constexpr (std::is_same_v<M, StreamDelivered>) {
      // Streams use another channel than object messages, so one may arrive before its object is
      // known or after it is destroyed; such a stream is dropped.
      if (inRoom() && objects_.count(m.objectId) && callbacks.onStream) callbacks.onStream(m.from, m.objectId, m.values);
    } else if constexpr (std::is_same_v<M, Redirect>) {
      OnRedirect(m);
    } else if constexpr (std::is_same_v<M, Pong>) {
      double now = MonotonicSeconds();
      double rtt = now - m.clientTime;
      // A negative or very long round trip says nothing useful about the clock, so it is not kept.
      if (rtt < 0 || rtt > 10) return;
      // Assumes the reply took half the round trip. A ping sent at 100.00 and answered at 100.08
      // with server time 500.03 gives a round trip of 0.08 and an offset of 500.03 + 0.04 - 100.08
      // = 399.99.
      samples_.push_back(Sample{rtt, m.serverTime + rtt / 2 - now});
      if (samples_.size() > kKeptSamples) samples_.erase(samples_.begin());
      // The shortest round trip wins, since the halving can be wrong by at most half of it. Older
      // samples drop out after eight, so one lucky value does not rule for ever.
      const Sample* best = &samples_.front();
      for (const auto& s : samples_)
        if (s.rtt < best->rtt) best = &s;
      offset_ = best->offset;
      bestRtt_ = best->rtt;
      ++clockSamples_;
    } else {
      // Messages to the server, or stats: nothing for a game client to do.
    }
  };
  // An id the protocol knows but this list lacks, such as Stats, takes the default and is counted
  // in malformed_.
  switch (*id) {
    KESTROVA_CASE(Welcome)
    KESTROVA_CASE(Failed)
    KESTROVA_CASE(LobbyJoined)
    KESTROVA_CASE(RoomList)
    KESTROVA_CASE(RoomJoined)
    KESTROVA_CASE(RoomLeft)
    KESTROVA_CASE(PlayerJoined)
    KESTROVA_CASE(PlayerLeft)
    KESTROVA_CASE(MasterChanged)
    KESTROVA_CASE(RoomPropsChanged)
    KESTROVA_CASE(RoomFlagsChanged)
    KESTROVA_CASE(PlayerPropsChanged)
    KESTROVA_CASE(PlayerRenamed)
    KESTROVA_CASE(Instantiated)
    KESTROVA_CASE(Destroyed)
    KESTROVA_CASE(CallDelivered)
    KESTROVA_CASE(StreamDelivered)
    KESTROVA_CASE(Pong)
    KESTROVA_CASE(Redirect)
    default: return bad();
  }
#undef KESTROVA_CASE
}

}  // namespace net
