/*
 * Defines the virtual destructor through which a PacketImpl pointer destroys either generation's
 * object.
 */
#include "discovery/ph_host/PacketImpl.h"

namespace ph_host {

PacketImpl::~PacketImpl() = default;

}  // namespace ph_host
