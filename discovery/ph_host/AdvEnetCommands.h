// The fourteen advanced Ethernet commands (see AdvancedEnet.h for the payload rules). Offsets below
// are payload offsets; the packet offset is 28 more. Each takes the caller's command code first;
// arguments stay in their fields, results are 0 or empty until an acknowledge arrives.
#pragma once

#include <array>
#include <string>

#include "discovery/ph_host/AdvancedEnet.h"

namespace ph_host {

// Sub-command 0. Reply: leading word; word at 4 into deviceCount.
class config_AdvEnetGetDeviceCountData : public config_AdvancedEnet {
 public:
  config_AdvEnetGetDeviceCountData(std::unique_ptr<PacketImpl> protocol, int32_t code);
  void decodePayload() override;
  void encodePayload() override;

  uint32_t deviceCount = 0;
};

// Sub-command 1. Request: leading word; word at 4 = deviceIndex. Reply: leading word; MAC at 8.
class config_AdvEnetGetMACAddress : public config_AdvancedEnet {
 public:
  config_AdvEnetGetMACAddress(std::unique_ptr<PacketImpl> protocol, int32_t code,
                              int32_t deviceIndex);
  void decodePayload() override;
  void encodePayload() override;

  int32_t deviceIndex;
  std::string macText;
};

// Sub-command 2. Reply: leading word; MAC at 4.
class config_AdvEnetGetPrimaryDevice : public config_AdvancedEnet {
 public:
  config_AdvEnetGetPrimaryDevice(std::unique_ptr<PacketImpl> protocol, int32_t code);
  void decodePayload() override;
  void encodePayload() override;

  std::string macText;
};

// Sub-command 3. Request: MAC at 4.
class config_AdvEnetSetPrimaryDevice : public config_AdvancedEnet {
 public:
  config_AdvEnetSetPrimaryDevice(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                 std::string macText);
  void decodePayload() override;
  void encodePayload() override;

  std::string macText;
};

// Sub-command 4. Request: MAC at 4. Reply: leading word; MAC at 4, word at 12, addresses at 16, 20.
class config_AdvEnetGetSecondaryConfig : public config_AdvancedEnet {
 public:
  config_AdvEnetGetSecondaryConfig(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                   std::string macText);
  void decodePayload() override;
  void encodePayload() override;

  std::string macText;
  uint32_t secondaryValue = 0;
  std::string address1;
  std::string address2;
};

// Sub-command 5. Request: MAC at 4, secondaryValue at 12, addresses at 16 and 20.
class config_AdvEnetSetSecondaryConfig : public config_AdvancedEnet {
 public:
  config_AdvEnetSetSecondaryConfig(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                   std::string macText, std::string address1, std::string address2,
                                   uint32_t secondaryValue);
  void decodePayload() override;
  void encodePayload() override;

  std::string macText;
  std::string address1;
  std::string address2;
  uint32_t secondaryValue;
};

// Sub-command 6. Request: MAC at 4. Reply: words at 12, 16, 20, 24, 28.
class config_AdvEnetGetSupportedDeviceSettings : public config_AdvancedEnet {
 public:
  config_AdvEnetGetSupportedDeviceSettings(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                           std::string macText);
  void decodePayload() override;
  void encodePayload() override;

  std::string macText;
  std::array<uint32_t, 5> supported{};
};

// Sub-command 7. Request: MAC at 4. Reply: words at 12, 16, 20.
class config_AdvEnetGetDeviceSettings : public config_AdvancedEnet {
 public:
  config_AdvEnetGetDeviceSettings(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                  std::string macText);
  void decodePayload() override;
  void encodePayload() override;

  std::string macText;
  uint32_t setting1 = 0;
  uint32_t setting2 = 0;
  uint32_t setting3 = 0;
};

// Sub-command 8. Request: MAC at 4, the settings at 12, 16, 20.
class config_AdvEnetSetDeviceSettings : public config_AdvancedEnet {
 public:
  config_AdvEnetSetDeviceSettings(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                  std::string macText, uint32_t setting1, uint32_t setting2,
                                  uint32_t setting3);
  void decodePayload() override;
  void encodePayload() override;

  std::string macText;
  uint32_t setting1;
  uint32_t setting2;
  uint32_t setting3;
};

// Sub-command 9. Reply: words at 4 and 8, byte at 12.
class config_AdvEnetGetSystemSettings : public config_AdvancedEnet {
 public:
  config_AdvEnetGetSystemSettings(std::unique_ptr<PacketImpl> protocol, int32_t code);
  void decodePayload() override;
  void encodePayload() override;

  uint32_t system1 = 0;
  uint32_t system2 = 0;
  uint8_t systemFlag = 0;
};

// Sub-command 10. Request: words at 4 and 8, byte at 12.
class config_AdvEnetSetSystemSettings : public config_AdvancedEnet {
 public:
  config_AdvEnetSetSystemSettings(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                  uint32_t system1, uint32_t system2, uint8_t systemFlag);
  void decodePayload() override;
  void encodePayload() override;

  uint32_t system1;
  uint32_t system2;
  uint8_t systemFlag;
};

// Sub-command 11. Request: leading word; MAC at 4. Reply: leading word; MAC at 4, words at 12 and
// 16, addresses at 20, 24, 28, 32.
class config_AdvEnetGetNetDeviceConfig : public config_AdvancedEnet {
 public:
  config_AdvEnetGetNetDeviceConfig(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                   std::string macText);
  void decodePayload() override;
  void encodePayload() override;

  std::string macText;
  uint32_t value1 = 0;
  uint32_t value2 = 0;
  std::string address1;
  std::string address2;
  std::string address3;
  std::string address4;
};

// Sub-command 12. Request: leading word; MAC at 4, words at 12 and 16, addresses at 20, 24, 28, 32,
// value3 at 40. Reply: leading word; word at 36 into replyValue.
class config_AdvEnetSetNetDeviceConfig : public config_AdvancedEnet {
 public:
  config_AdvEnetSetNetDeviceConfig(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                   std::string macText, uint32_t value1, uint32_t value2,
                                   std::string address1, std::string address2,
                                   std::string address3, std::string address4, uint32_t value3);
  void decodePayload() override;
  void encodePayload() override;

  std::string macText;
  uint32_t value1;
  uint32_t value2;
  std::string address1;
  std::string address2;
  std::string address3;
  std::string address4;
  uint32_t value3;
  uint32_t replyValue = 0;
};

// Sub-command 13. Request: MAC at 4. Reply: word at 12 into deviceStatus.
class config_AdvEnetGetDeviceStatus : public config_AdvancedEnet {
 public:
  config_AdvEnetGetDeviceStatus(std::unique_ptr<PacketImpl> protocol, int32_t code,
                                std::string macText);
  void decodePayload() override;
  void encodePayload() override;

  std::string macText;
  uint32_t deviceStatus = 0;
};

}  // namespace ph_host
