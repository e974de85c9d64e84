#pragma once
// What the kernel knows about the room server's UDP socket: the datagrams it dropped because the receive
// buffer was full (the server did not read fast enough), the buffer's size and what waits in it. The
// server's own counters never see those datagrams, so an overloaded server looks idle without these.
#include <cstddef>
#include <cstdint>

namespace rooms {

struct SocketCounters {
  bool known = false;        // false: the kernel told us nothing (the fields are 0)
  uint64_t drops = 0;        // datagrams dropped at this socket since it was made
  size_t receiveBuffer = 0;  // bytes the kernel lets the receive queue hold (its bookkeeping included)
  size_t receiveQueued = 0;  // bytes waiting in it now
};

// From SO_MEMINFO, or from /proc/net/udp and udp6 by the socket's inode where that is not supported.
SocketCounters ReadSocketCounters(int fd);

// Asks for a receive buffer of `bytes`: past net.core.rmem_max if the process may (SO_RCVBUFFORCE), else up
// to it. The size the kernel granted, as it reports it (twice the request, for its bookkeeping).
size_t SetReceiveBuffer(int fd, size_t bytes);

}  // namespace rooms
