// The factory of version-2 devices (184-byte packets): every command of the protocol.
#pragma once

#include "discovery/ph_host/CmdFactory.h"

namespace ph_host {

// Besides version() and createProtocol(), overrides the calls that version-1 devices have no
// answer to: on vers1CmdFactory they throw CmdNotSupported, while here they return a new command
// owned by the caller. Ping, lock, IP configuration and the other commands known to both
// generations are not declared here and are reached through BaseCmdFactory. A command carries its
// own version-2 protocol object, so building one request does not disturb another. The methods are
// const, which lets the one global instance serve all callers. A device record points to its
// factory, and the device's next command is created through that pointer.
class Vers2CmdFactory : public BaseCmdFactory {
 public:
  // The path's length is not judged here: 96 characters or more still give a command, whose
  // buildRequest then fails. createMainExe behaves the same.
  std::unique_ptr<config_Chmod> createChmod(const std::string& path, bool modeFlag) const override;
  std::unique_ptr<config_MainExe> createMainExe(const std::string& path) const override;
  // An empty password sends zero password words instead of a fold. A modeFlag of true goes out as
  // 2, false as 1.
  std::unique_ptr<config_Reset> createReset(const std::string& password,
                                            bool modeFlag) const override;
  // The command writes the device's answer into this record when an acknowledge arrives, so the
  // record must outlive the command.
  std::unique_ptr<config_SpQuery> createSpQuery(DeviceInfoRecord& record) const override;
  std::unique_ptr<config_SpConfig> createSpConfig() const override;
  int32_t version() const override;
  // Also useful without a command, to convert packets to and from wire order.
  std::unique_ptr<PacketImpl> createProtocol() const override;
  std::unique_ptr<config_QueryCaps> createQueryCaps() const override;
  std::unique_ptr<config_QueryAttrs> createQueryAttrs(int32_t code,
                                                      const std::string& name) const override;
  std::unique_ptr<config_Time> createTime(int32_t code, uint32_t timeValue,
                                          const TimeFields* time) const override;
  std::unique_ptr<config_FormatDisk> createFormatDisk(uint32_t parameter) const override;
  std::unique_ptr<config_AdvEnetGetDeviceCountData> createAdvEnetGetDeviceCountData(
      int32_t code) const override;
  // A negative index goes out as its two's complement, so -2 is sent as FF FF FF FE.
  std::unique_ptr<config_AdvEnetGetMACAddress> createAdvEnetGetMACAddress(
      int32_t code, int32_t deviceIndex) const override;
  std::unique_ptr<config_AdvEnetGetPrimaryDevice> createAdvEnetGetPrimaryDevice(
      int32_t code) const override;
  // macText is read as hex parts parted by colons; missing parts become zero bytes rather than an
  // error.
  std::unique_ptr<config_AdvEnetSetPrimaryDevice> createAdvEnetSetPrimaryDevice(
      int32_t code, const std::string& macText) const override;
  std::unique_ptr<config_AdvEnetGetSecondaryConfig> createAdvEnetGetSecondaryConfig(
      int32_t code, const std::string& macText) const override;
  std::unique_ptr<config_AdvEnetSetSecondaryConfig> createAdvEnetSetSecondaryConfig(
      int32_t code, const std::string& macText, const std::string& address1,
      const std::string& address2, uint32_t secondaryValue) const override;
  std::unique_ptr<config_AdvEnetGetSupportedDeviceSettings> createAdvEnetGetSupportedDeviceSettings(
      int32_t code, const std::string& macText) const override;
  std::unique_ptr<config_AdvEnetGetDeviceSettings> createAdvEnetGetDeviceSettings(
      int32_t code, const std::string& macText) const override;
  std::unique_ptr<config_AdvEnetGetDeviceStatus> createAdvEnetGetDeviceStatus(
      int32_t code, const std::string& macText) const override;
  std::unique_ptr<config_AdvEnetSetDeviceSettings> createAdvEnetSetDeviceSettings(
      int32_t code, const std::string& macText, uint32_t setting1, uint32_t setting2,
      uint32_t setting3) const override;
  std::unique_ptr<config_AdvEnetGetSystemSettings> createAdvEnetGetSystemSettings(
      int32_t code) const override;
  std::unique_ptr<config_AdvEnetSetSystemSettings> createAdvEnetSetSystemSettings(
      int32_t code, uint32_t system1, uint32_t system2, uint8_t systemFlag) const override;
  std::unique_ptr<getDIPSwitches> createDIPSwitchCommand(int32_t code,
                                                         int32_t subCommand) const override;
  std::unique_ptr<getDIPSwitches> createGetDIPSwitches(int32_t code) const override;
  std::unique_ptr<setDIPSwitches> createSetDIPSwitches(int32_t code) const override;
  // The code given here becomes the command byte of the packet, and an empty password leaves the
  // password words zero.
  std::unique_ptr<config_ShutDown> createShutDown(int32_t code,
                                                  const std::string& password) const override;
  std::unique_ptr<config_AdvEnetGetNetDeviceConfig> createAdvEnetGetNetDeviceConfig(
      int32_t code, const std::string& macText) const override;
  std::unique_ptr<config_AdvEnetSetNetDeviceConfig> createAdvEnetSetNetDeviceConfig(
      int32_t code, const std::string& macText, uint32_t value1, uint32_t value2,
      const std::string& address1, const std::string& address2, const std::string& address3,
      const std::string& address4, uint32_t value3) const override;
};

// The library's one instance, alive as long as the program.
extern const Vers2CmdFactory vers2CmdFactory;

}  // namespace ph_host
