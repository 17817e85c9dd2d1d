// SocketInit: the socket library's start-up object.
//
// Platforms whose socket library must be started before use (and stopped after) do so in this
// object's constructor and destructor; the host cache owns one for as long as it may use sockets.
// On Linux sockets need no start-up, and both do nothing.
#pragma once

namespace vq {
namespace zel {
namespace osdep {

class SocketInit {
 public:
  SocketInit() noexcept = default;
  virtual ~SocketInit() = default;
  SocketInit(const SocketInit&) = delete;
  SocketInit& operator=(const SocketInit&) = delete;
};

}  // namespace osdep
}  // namespace zel
}  // namespace vq
