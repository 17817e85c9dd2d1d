/*
 * Asks the kernel who a socket's peer is and keeps the current peer per thread, so workers serving
 * different connections do not overwrite each other's.
 */
#include "netcomm/rpc/RPCPeerCredentials.h"

#include <sys/socket.h>

namespace {
thread_local std::optional<RPCPeerCredentials> tCurrentPeer;
}  // namespace

std::optional<RPCPeerCredentials> ReadPeerCredentials(int fd) {
  ucred credentials{};
  socklen_t length = sizeof(credentials);
  // Success alone is not enough: Linux can answer for a socket without a peer process, with pid 0.
  if (getsockopt(fd, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 ||
      length != sizeof(credentials) || credentials.pid <= 0)
    return std::nullopt;
  return RPCPeerCredentials{credentials.pid, credentials.uid, credentials.gid};
}

std::optional<RPCPeerCredentials> CurrentRPCPeer() { return tCurrentPeer; }

void SetCurrentRPCPeer(const std::optional<RPCPeerCredentials>& peer) { tCurrentPeer = peer; }
