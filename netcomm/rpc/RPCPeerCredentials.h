// Who is on the other end of the NetCommRPC connection that the calling worker thread serves.
//
// The service's handler decides some calls by the calling process (a robot program may reserve
// the CAN bus only for itself), and a process id passed as an argument proves nothing. The kernel
// vouches for the peer of a Unix-domain socket (SO_PEERCRED); the server reads it once per
// connection and publishes it to the worker thread for the duration of each call.
#pragma once

#include <sys/types.h>

#include <optional>

struct RPCPeerCredentials {
  pid_t pid = 0;
  uid_t uid = 0;
  gid_t gid = 0;
};

// The credentials of the peer of connected Unix-domain socket `fd`, or none when the kernel does
// not report them (not a Unix-domain socket, or the call fails).
std::optional<RPCPeerCredentials> ReadPeerCredentials(int fd);

// The peer of the call that this thread is serving; none outside a call over a socket (for example
// a processor fed from memory).
std::optional<RPCPeerCredentials> CurrentRPCPeer();

// Sets this thread's current peer. The server sets it before each call it hands to the processor
// and clears it when the connection ends.
void SetCurrentRPCPeer(const std::optional<RPCPeerCredentials>& peer);
