// The protocol object of the 78-byte version-1 packet (see PacketImpl.h). It offers PacketImpl
// alone: casts to the version-2 interfaces fail.
#pragma once

#include "discovery/ph_host/ProtoImplCommon.h"

namespace ph_host {

class ProtoImplV1 : public ProtoImplCommon {
 public:
  ProtoImplV1();

  int32_t protocolVersion() const override;
  void setCommand(int32_t code) override;
  void setProductId(uint16_t value) override;
  void setName(const std::string& text) override;
  void setFlagBit9(bool on) override;
  void setMacMarker(const MacBytes& mac) override;
  void setSerialMarker(uint32_t value) override;
  void command(int32_t& code) const override;
  void productId(uint16_t& value) const override;
  void name(std::string& text) const override;
  bool flagBit9() const override;
  bool flagNegated() const override;
  std::unique_ptr<PacketImpl> newInstance() const override;
};

}  // namespace ph_host
