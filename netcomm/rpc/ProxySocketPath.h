// The address of the NetCommRPC service: a Linux abstract Unix-domain socket.
//
// The service's name is one NUL, "qmt_proxy_socket" and one NUL. Peers agree on the whole
// sockaddr_un: the path field zero-filled to its 108 bytes and the full 110-byte address length.
// The same name bound or connected with a shorter length is a different abstract socket, so every
// bind and connect of the service goes through FillProxySocketAddress.
#pragma once

#include <sys/socket.h>
#include <sys/un.h>

#include <string>

// The product's socket path: 18 bytes, NUL + "qmt_proxy_socket" + NUL.
std::string MakeProxySocketPath();

// Zero-fills `address`, sets AF_UNIX and copies `path` and one further NUL to the start of the
// path field. Returns the full address length, sizeof(sockaddr_un). Throws std::length_error when
// `path` and its NUL do not fit the path field.
socklen_t FillProxySocketAddress(const std::string& path, sockaddr_un& address);

// The whole path field for `path`: `path` zero-filled to sizeof(sun_path) bytes. A socket library
// that binds offsetof(sun_path) + path size then binds exactly the full address. Throws as above.
std::string FullSunPath(const std::string& path);
