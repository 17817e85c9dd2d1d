/*
 * Builds the service's abstract name and turns a path into the two forms a bind can use, a filled
 * sockaddr_un or a padded string, both behind the same length check.
 */
#include "netcomm/rpc/ProxySocketPath.h"

#include <cstring>
#include <stdexcept>

namespace {

constexpr char kServiceName[] = "qmt_proxy_socket";

void CheckFits(const std::string& path) {
  // The path and the NUL that follows it must fit the path field.
  if (path.size() + 1 > sizeof(sockaddr_un::sun_path))
    throw std::length_error("Unix-domain socket path too long");
}

}  // namespace

std::string MakeProxySocketPath() {
  // Made by count, because a string built from a literal that begins with NUL would come out
  // empty.
  std::string path(1, '\0');
  path += kServiceName;
  path.push_back('\0');
  return path;
}

socklen_t FillProxySocketAddress(const std::string& path, sockaddr_un& address) {
  CheckFits(path);
  std::memset(&address, 0, sizeof(address));
  address.sun_family = AF_UNIX;
  std::memcpy(address.sun_path, path.data(), path.size());
  return static_cast<socklen_t>(sizeof(address));
}

std::string FullSunPath(const std::string& path) {
  CheckFits(path);
  std::string full(path);
  full.resize(sizeof(sockaddr_un::sun_path), '\0');
  return full;
}
