// Helpers of the command tests: protocol objects, built requests and replies as byte vectors.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "discovery/ph_host/ConfigCommand.h"
#include "discovery/ph_host/ProtoImplV1.h"
#include "discovery/ph_host/ProtoImplV2.h"

namespace ph_host {
namespace cmdtest {

using Bytes = std::vector<uint8_t>;

inline std::unique_ptr<PacketImpl> V1() { return std::make_unique<ProtoImplV1>(); }
inline std::unique_ptr<PacketImpl> V2() { return std::make_unique<ProtoImplV2>(); }

// The command's request in host order; empty when the build fails.
inline Bytes Build(ConfigCommand& command, uint32_t capacity = 184) {
  Bytes packet(capacity, 0xEE);
  uint32_t length = capacity;
  if (!command.buildRequest(packet.data(), length)) return {};
  packet.resize(length);
  return packet;
}

// A request read through a fresh object of its generation, the way a device would see it.
template <class Proto>
struct Seen {
  Bytes packet;
  Proto p;
  explicit Seen(const Bytes& request) : packet(request) { p.attach(packet.data()); }
};

// A reply in host order with the given code, filled further by `fill`.
template <class Proto>
Bytes Reply(int32_t code, const std::function<void(Proto&)>& fill = {}) {
  Proto p;
  Bytes packet(p.packetSize());
  p.attach(packet.data());
  p.initialize();
  p.setCommand(code);
  if (fill) fill(p);
  return packet;
}

inline Bytes ReplyV1(int32_t code) { return Reply<ProtoImplV1>(code); }
inline Bytes ReplyV2(int32_t code, uint32_t status = 0) {
  return Reply<ProtoImplV2>(code, [status](ProtoImplV2& p) { p.setStatusWord(status); });
}

// Hands the reply over in a block of exactly its size.
inline bool Accept(ConfigCommand& command, const Bytes& reply, const sockaddr_in* sender = nullptr) {
  auto block = std::make_unique<uint8_t[]>(reply.size());
  std::copy(reply.begin(), reply.end(), block.get());
  return command.acceptReply(block.get(), static_cast<uint32_t>(reply.size()), sender);
}

}  // namespace cmdtest
}  // namespace ph_host
