// What every device operation gets first: the session the request came through, or null for
// device-level requests (the add and remove callbacks).
#pragma once

namespace nVQEMBCANZYNQK000 {
namespace nVQTESSA000 {

class tSession;

struct tEventDescriptor {
  tSession* session;
};

}  // namespace nVQTESSA000
}  // namespace nVQEMBCANZYNQK000
