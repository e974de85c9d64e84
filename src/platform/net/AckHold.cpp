#include "platform/net/AckHold.h"

#include <cstddef>
#include <cstring>

namespace net {
namespace {

uint16_t Read16(const uint8_t* p) { return uint16_t(p[0] << 8 | p[1]); }  // ENet's wire order is big-endian

// The data length a data-carrying command announces, at its offset within the command.
size_t DataLengthOffset(uint8_t number) {
  switch (number) {
    case ENET_PROTOCOL_COMMAND_SEND_RELIABLE: return offsetof(ENetProtocolSendReliable, dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_UNRELIABLE: return offsetof(ENetProtocolSendUnreliable, dataLength);
    case ENET_PROTOCOL_COMMAND_SEND_UNSEQUENCED: return offsetof(ENetProtocolSendUnsequenced, dataLength);
    default: return 0;
  }
}

}  // namespace

void AckHold::Take(ENetHost* host, ENetPeer* peer, double now) {
  if (!peer || peer->state != ENET_PEER_STATE_CONNECTED || host->checksum) return;
  uint8_t* data = host->receivedData;
  const size_t size = host->receivedDataLength;
  if (!data || size < sizeof(ENetProtocolHeader)) return;
  // The same tests ENet makes before it reads a datagram as this peer's: a datagram it would drop is left to it.
  uint16_t peerId = Read16(data);
  uint16_t flags = peerId & ENET_PROTOCOL_HEADER_FLAG_MASK;
  uint8_t session = uint8_t((peerId & ENET_PROTOCOL_HEADER_SESSION_MASK) >> ENET_PROTOCOL_HEADER_SESSION_SHIFT);
  peerId &= uint16_t(~(ENET_PROTOCOL_HEADER_FLAG_MASK | ENET_PROTOCOL_HEADER_SESSION_MASK));
  if (peerId != uint16_t(peer - host->peers) || peerId >= host->peerCount) return;
  if (host->receivedAddress.host != peer->address.host || host->receivedAddress.port != peer->address.port) return;
  if (peer->outgoingPeerID < ENET_PROTOCOL_MAXIMUM_PEER_ID && session != peer->incomingSessionID) return;
  // Without its send time ENet acknowledges nothing; a compressed datagram we cannot read.
  if (!(flags & ENET_PROTOCOL_HEADER_FLAG_SENT_TIME) || (flags & ENET_PROTOCOL_HEADER_FLAG_COMPRESSED)) return;
  const uint16_t sentTime = Read16(data + offsetof(ENetProtocolHeader, sentTime));

  // First walk the whole datagram as ENet will: only if every command is one ENet accepts without a
  // question of state do we take its acknowledgements, so we never acknowledge what ENet then refuses.
  uint8_t* reliable[ENET_PROTOCOL_MAXIMUM_PACKET_COMMANDS];
  size_t reliableCount = 0, dataTotal = 0;
  size_t at = sizeof(ENetProtocolHeader);
  while (at < size) {
    if (at + sizeof(ENetProtocolCommandHeader) > size) return;
    uint8_t* command = data + at;
    uint8_t number = command[0] & ENET_PROTOCOL_COMMAND_MASK;
    if (number >= ENET_PROTOCOL_COMMAND_COUNT) return;
    size_t commandSize = enet_protocol_command_size(number);
    if (commandSize == 0 || at + commandSize > size) return;
    at += commandSize;
    if (number == ENET_PROTOCOL_COMMAND_ACKNOWLEDGE) continue;
    size_t lengthAt = DataLengthOffset(number);
    if (lengthAt == 0) return;  // a ping, a fragment, connection control: ENet's own business
    if (command[offsetof(ENetProtocolCommandHeader, channelID)] >= peer->channelCount) return;
    size_t dataLength = Read16(command + lengthAt);
    if (dataLength > host->maximumPacketSize || dataLength > size - at) return;
    at += dataLength;
    dataTotal += dataLength;
    if (number == ENET_PROTOCOL_COMMAND_SEND_RELIABLE) {
      if (!(command[0] & ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE)) return;
      if (reliableCount == ENET_PROTOCOL_MAXIMUM_PACKET_COMMANDS) return;
      reliable[reliableCount++] = command;
    }
  }
  // ENet refuses (and so would not acknowledge) data beyond what a peer may keep waiting.
  if (reliableCount == 0 || peer->totalWaitingData + dataTotal >= host->maximumWaitingData) return;
  if (held_.empty()) oldest_ = now;
  for (size_t i = 0; i < reliableCount; ++i) {
    uint8_t* command = reliable[i];
    command[0] &= uint8_t(~ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
    held_.push_back(Held{command[offsetof(ENetProtocolCommandHeader, channelID)],
                         Read16(command + offsetof(ENetProtocolCommandHeader, reliableSequenceNumber)), sentTime});
    ++taken_;
  }
}

void AckHold::Release(ENetPeer* peer) {
  if (peer && peer->state == ENET_PEER_STATE_CONNECTED) {
    for (const Held& h : held_) {
      ENetProtocol command{};
      command.header.command = uint8_t(ENET_PROTOCOL_COMMAND_SEND_RELIABLE) | uint8_t(ENET_PROTOCOL_COMMAND_FLAG_ACKNOWLEDGE);
      command.header.channelID = h.channel;
      command.header.reliableSequenceNumber = h.sequence;
      enet_peer_queue_acknowledgement(peer, &command, h.sentTime);
    }
  }
  held_.clear();
}

}  // namespace net
