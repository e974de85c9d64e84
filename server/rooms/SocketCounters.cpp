#include "rooms/SocketCounters.h"

#include <sys/socket.h>
#include <sys/stat.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <string>

namespace rooms {

namespace {

#ifndef SO_MEMINFO
#define SO_MEMINFO 55
#endif
// Positions in SO_MEMINFO's array (linux/sock_diag.h: SK_MEMINFO_RMEM_ALLOC, _RCVBUF, ... _DROPS).
constexpr int kRmemAlloc = 0, kRcvBuf = 1, kDrops = 8, kMemInfoVars = 9;

// A line of /proc/net/udp: "sl local remote st tx_queue:rx_queue tr:when retrnsmt uid timeout inode ref
// pointer drops".
SocketCounters FromProc(int fd) {
  SocketCounters c;
  struct stat st{};
  if (fstat(fd, &st) != 0) return c;
  for (const char* file : {"/proc/net/udp", "/proc/net/udp6"}) {
    std::ifstream in(file);
    std::string line;
    std::getline(in, line);  // the heading
    while (std::getline(in, line)) {
      std::istringstream f(line);
      std::string sl, local, remote, state, queues, timer, retransmits, uid, timeout, pointer;
      unsigned long long inode = 0, drops = 0;
      int ref = 0;
      if (!(f >> sl >> local >> remote >> state >> queues >> timer >> retransmits >> uid >> timeout >> inode >> ref >>
            pointer >> drops))
        continue;
      if (inode != st.st_ino) continue;
      c.known = true;
      c.drops = drops;
      if (auto colon = queues.find(':'); colon != std::string::npos)
        c.receiveQueued = std::stoul(queues.substr(colon + 1), nullptr, 16);
      int buffer = 0;
      socklen_t len = sizeof buffer;
      if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &buffer, &len) == 0) c.receiveBuffer = size_t(buffer);
      return c;
    }
  }
  return c;
}

}  // namespace

SocketCounters ReadSocketCounters(int fd) {
  SocketCounters c;
  if (fd < 0) return c;
  uint32_t info[kMemInfoVars] = {};
  socklen_t len = sizeof info;
  if (getsockopt(fd, SOL_SOCKET, SO_MEMINFO, info, &len) == 0 && len >= sizeof info) {
    c.known = true;
    c.drops = info[kDrops];
    c.receiveBuffer = info[kRcvBuf];
    c.receiveQueued = info[kRmemAlloc];
    return c;
  }
  return FromProc(fd);
}

size_t SetReceiveBuffer(int fd, size_t bytes) {
  int want = int(std::min<size_t>(bytes, size_t(1) << 30));
  // The forced form needs CAP_NET_ADMIN (a service run as root has it); the plain one is capped quietly.
  if (setsockopt(fd, SOL_SOCKET, SO_RCVBUFFORCE, &want, sizeof want) != 0)
    setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &want, sizeof want);
  int got = 0;
  socklen_t len = sizeof got;
  if (getsockopt(fd, SOL_SOCKET, SO_RCVBUF, &got, &len) != 0) return 0;
  return size_t(got);
}

}  // namespace rooms
