// The command family of the device-configuration protocol.
//
// Each operation is a command object made by a command factory (CmdFactory.h), which gives it its
// own protocol object of the device's generation. A command builds its request into a buffer the
// caller supplies and reads each reply the caller hands it, keeping the outcome in its own public
// fields. Packets carry no request identifier: a command judges a reply by its length and command
// byte alone, and which replies reach which command is the caller's choice. There is no transport
// here: the caller converts a built request with `toWire` before sending and a received one with
// `fromWire` (PacketImpl.h) before handing it over. One thread at a time; nothing is locked.
#pragma once

#include <netinet/in.h>

#include <boost/noncopyable.hpp>
#include <cstdint>
#include <memory>

#include "discovery/ph_host/PacketImpl.h"

namespace ph_host {

class PacketImpl2;
class PacketImpl2FBRT;

class ConfigCommand : private boost::noncopyable {
 public:
  // `length` gives the buffer's capacity. Below the packet size: false, nothing written. Otherwise
  // the request is written in host order, `length` becomes the packet size and the result is true;
  // a command that cannot build its request returns false.
  virtual bool buildRequest(uint8_t* buffer, uint32_t& length) = 0;
  // `buffer` holds `length` bytes of a reply already converted with `fromWire`; `sender` is its
  // source address or null. Nothing is read past `length`: a reply too short for what the command
  // reads is ignored. True only when a ping reply added a device or a count; every other outcome is
  // kept in the command's fields.
  virtual bool acceptReply(uint8_t* buffer, uint32_t length, const sockaddr_in* sender) = 0;
  virtual ~ConfigCommand();
};

// Every concrete command: owns its protocol object and destroys it with itself.
class ConfigCmdLeaf : public ConfigCommand {
 public:
  // The command's own protocol object, of its device's generation.
  const PacketImpl& protocol() const { return *protocol_; }

 protected:
  explicit ConfigCmdLeaf(std::unique_ptr<PacketImpl> protocol);

  PacketImpl& proto() const { return *protocol_; }
  // The version-2 interfaces of the protocol object; PacketIfaceNotSupp when it lacks them.
  PacketImpl2& proto2() const;
  PacketImpl2FBRT& protoFBRT() const;

  // The common start of a request: false (nothing written) when `capacity` is below the packet size;
  // otherwise binds the buffer, initialises it and writes the command code.
  bool startRequest(uint8_t* buffer, uint32_t capacity, int32_t code);
  // The common end: `length` becomes the packet size; true.
  bool finishRequest(uint32_t& length) const;
  // Binds a reply of at least the reply size; false (nothing bound) for a shorter one.
  bool bindReply(uint8_t* buffer, uint32_t length);
  // The command code of the bound packet.
  int32_t replyCode() const;
  bool acknowledgedReply() const;
  // `acknowledged` becomes whether the bound reply is an acknowledge; returns it.
  bool takeAcknowledge(bool& acknowledged) const;
  // statusWord of a bound version-2 reply; PacketIfaceNotSupp for version 1, which has none.
  uint32_t replyStatus() const;
  // The outcome that most commands keep from a bound reply: `acknowledged` on code 8; otherwise
  // not, and `gotStatus1` set by a version-2 status 1 (a version-1 reply clears it).
  void takeAcknowledgeOrStatus1(bool& acknowledged, bool& gotStatus1) const;

 private:
  std::unique_ptr<PacketImpl> protocol_;
};

}  // namespace ph_host
