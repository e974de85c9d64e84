// Fuzz target: any bytes through the protocol decoder. A packet that decodes must re-encode to a canonical
// form that decodes again to the same bytes; the relay's quick check must accept exactly the call and
// stream packets the full decoder accepts; nothing may crash, hang or read out of bounds.
#include <cstdint>
#include <cstdlib>

#include "platform/net/Protocol.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  net::ReadLimits limits{256, 256};
  auto once = net::Reencode(data, size, limits);
  auto relay = net::CheckRelay(data, size, limits);
  if (size > 0) {
    auto id = net::MsgId(data[0]);
    bool relayed = id == net::MsgId::Call || id == net::MsgId::Stream || id == net::MsgId::CallDelivered ||
                   id == net::MsgId::StreamDelivered;
    if (relayed && relay.has_value() != once.has_value()) std::abort();
  }
  if (!once) return 0;
  auto twice = net::Reencode(once->data(), once->size(), limits);
  if (!twice || *twice != *once) std::abort();
  return 0;
}
