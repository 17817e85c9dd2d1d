// The exceptions of the device-configuration protocol: empty classes, thrown by value, deriving from
// nothing, so a caller catches exactly the one it expects.
#pragma once

namespace ph_host {

// A command factory was asked for a command that its protocol generation lacks.
class CmdNotSupported {};

// A command needs a version-2 interface that its protocol object does not offer.
class PacketIfaceNotSupp {};

// Caught by config_PingRequestConfig while it records a device; nothing in this library throws it.
class SystemConfigError {};

}  // namespace ph_host
