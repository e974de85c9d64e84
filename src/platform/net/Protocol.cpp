/*
 * Answers questions about room messages by expanding the protocol's one message table into
 * switches. MsgName, IsKnown, ChannelOf and Reencode each get a case per table row, so a message
 * added to the table reaches all four with no edit here. PeekId vets the first byte before
 * Reencode picks a type to decode, while CheckRelay walks a call or stream without building its
 * values.
 */
#include "platform/net/Protocol.h"

namespace net {

const char* MsgName(MsgId id) {
  switch (id) {
#define KESTROVA_NAME(name, id, channel) \
  case MsgId::name: return #name;
    KESTROVA_ROOM_MESSAGES(KESTROVA_NAME)
#undef KESTROVA_NAME
  }
  return "unknown";
}

bool IsKnown(MsgId id) {
  switch (id) {
#define KESTROVA_KNOWN(name, id, channel) case MsgId::name:
    // Every generated label falls through to the one return below, so the answer is true exactly
    // for the ids in the table.
    KESTROVA_ROOM_MESSAGES(KESTROVA_KNOWN)
#undef KESTROVA_KNOWN
    return true;
  }
  return false;
}

Channel ChannelOf(MsgId id) {
  switch (id) {
#define KESTROVA_CHANNEL(name, id, channel) \
  case MsgId::name: return channel;
    KESTROVA_ROOM_MESSAGES(KESTROVA_CHANNEL)
#undef KESTROVA_CHANNEL
  }
  return kControlChannel;
}

const char* CauseName(Cause c) {
  static const char* const names[] = {"none",          "no match",       "room full",     "room closed",
                                      "room not found", "name taken",     "not in a room", "already in a room",
                                      "not allowed",   "too large",      "bad request",   "server full",
                                      "protocol mismatch", "flooding",   "server shutdown", "timeout",
                                      "connect failed", "unknown region"};
  // A cause added to the enum without a name above stops the build here, since the two counts must
  // match.
  static_assert(sizeof(names) / sizeof(names[0]) == size_t(Cause::Count));
  return size_t(c) < size_t(Cause::Count) ? names[size_t(c)] : "unknown";
}

std::optional<MsgId> PeekId(const uint8_t* data, size_t size) {
  if (size == 0) return std::nullopt;
  MsgId id = MsgId(data[0]);
  if (!IsKnown(id)) return std::nullopt;
  return id;
}

std::optional<RelayHead> CheckRelay(const uint8_t* data, size_t size, ReadLimits limits) {
  Reader r(data, size, limits);
  MsgId id = MsgId(r.U8());
  bool call = id == MsgId::Call || id == MsgId::CallDelivered;
  if (!call && id != MsgId::Stream && id != MsgId::StreamDelivered) return std::nullopt;
  RelayHead h;
  if (call) {
    h.from = r.U16();
    h.objectId = r.U32();
    h.callName = r.StrView();
    size_t n = r.Count(1);
    for (size_t i = 0; i < n && !r.failed(); ++i) r.SkipVal();
  } else {
    h.from = uint16_t(r.LebAtMost(UINT16_MAX));
    h.objectId = uint32_t(r.LebAtMost(UINT32_MAX));
    r.SkipRecord();
  }
  // The reads above are not tested one by one: the reader remembers a failure, so this single test
  // covers them all and also refuses bytes left after the last value.
  if (r.failed() || !r.AtEnd()) return std::nullopt;
  return h;
}

std::optional<std::vector<uint8_t>> Reencode(const uint8_t* data, size_t size, ReadLimits limits) {
  auto id = PeekId(data, size);
  if (!id) return std::nullopt;
  switch (*id) {
#define KESTROVA_REENCODE(name, id, channel)          \
  case MsgId::name: {                                 \
    auto m = Decode<name>(data, size, limits);        \
    if (!m) return std::nullopt;                      \
    return Encode(*m);                                \
  }
    KESTROVA_ROOM_MESSAGES(KESTROVA_REENCODE)
#undef KESTROVA_REENCODE
  }
  return std::nullopt;
}

}  // namespace net
