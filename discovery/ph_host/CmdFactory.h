// Command factories: the entry point to the device-configuration protocol.
//
// One factory per protocol generation (Vers1CmdFactory.h, Vers2CmdFactory.h), each a static object
// that lives as long as the program. A caller that found a device through config_PingRequestConfig
// takes the factory from the device's DeviceInfoRecord and asks it for the next command. Every create
// operation returns a new command holding a new protocol object of the factory's generation (two
// commands never share one); the caller owns the command. A command the generation lacks is refused
// with CmdNotSupported and nothing is made. Factories hold no state and take no lock.
//
// The chain grew with the protocol: each class adds the operations of one step, all refusing by
// default, and BaseCmdFactory supplies the commands both generations have. The declaration order
// is the protocol's fixed operation order.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

#include "discovery/ph_host/AdvEnetCommands.h"
#include "discovery/ph_host/DIPSwitchCommands.h"
#include "discovery/ph_host/DeviceCommands.h"
#include "discovery/ph_host/FileCommands.h"
#include "discovery/ph_host/IpConfigCommands.h"
#include "discovery/ph_host/PasswordCommands.h"
#include "discovery/ph_host/PingCommands.h"
#include "discovery/ph_host/ProtocolErrors.h"
#include "discovery/ph_host/QueryCommands.h"
#include "discovery/ph_host/SpCommands.h"

namespace ph_host {

class CmdFactory {
 public:
  virtual ~CmdFactory();
  virtual std::unique_ptr<config_Chmod> createChmod(const std::string& path, bool modeFlag) const;
  // The confirmed command builds its request once, now; the confirm neither owns nor keeps it.
  virtual std::unique_ptr<config_Confirm> createConfirm(ConfigCommand& command) const;
  virtual std::unique_ptr<config_IpConfig> createIpConfig() const;
  virtual std::unique_ptr<config_Lock> createLock(const std::string& password) const;
  virtual std::unique_ptr<config_MacAddr> createMacAddr(const MacBytes& mac) const;
  virtual std::unique_ptr<config_MainExe> createMainExe(const std::string& path) const;
  virtual std::unique_ptr<config_Ping> createPing() const;
  // The command records this factory with every device it finds.
  virtual std::unique_ptr<config_PingRequestConfig> createPingRequestConfig() const;
  virtual std::unique_ptr<config_Reset> createReset(const std::string& password,
                                                    bool modeFlag) const;
  virtual std::unique_ptr<config_Serial> createSerial(uint32_t serialNumber) const;
  // The record is not owned and must outlive the command.
  virtual std::unique_ptr<config_SpQuery> createSpQuery(DeviceInfoRecord& record) const;
  virtual std::unique_ptr<config_SpConfig> createSpConfig() const;
  virtual std::unique_ptr<config_Unlock> createUnlock(const std::string& password) const;
  virtual std::unique_ptr<config_Firmware> createFirmware() const;
  virtual std::unique_ptr<config_FactoryReset> createFactoryReset() const;
};

class CmdFactory2 : public CmdFactory {
 public:
  // 1 or 2.
  virtual int32_t version() const = 0;
  // A new protocol object of this generation, without a buffer: also what a transport uses to
  // convert a built request (toWire) or a received reply (fromWire).
  virtual std::unique_ptr<PacketImpl> createProtocol() const = 0;
};

class CmdFactory3 : public CmdFactory2 {
 public:
  virtual std::unique_ptr<config_QueryCaps> createQueryCaps() const;
  virtual std::unique_ptr<config_QueryAttrs> createQueryAttrs(int32_t code,
                                                              const std::string& name) const;
  // `time` is read now; null sends six zero fields.
  virtual std::unique_ptr<config_Time> createTime(int32_t code, uint32_t timeValue,
                                                  const TimeFields* time) const;
  virtual std::unique_ptr<config_FormatDisk> createFormatDisk(uint32_t parameter) const;
};

class CmdFactory4 : public CmdFactory3 {
 public:
  virtual std::unique_ptr<config_AdvEnetGetDeviceCountData> createAdvEnetGetDeviceCountData(
      int32_t code) const;
  virtual std::unique_ptr<config_AdvEnetGetMACAddress> createAdvEnetGetMACAddress(
      int32_t code, int32_t deviceIndex) const;
  virtual std::unique_ptr<config_AdvEnetGetPrimaryDevice> createAdvEnetGetPrimaryDevice(
      int32_t code) const;
  virtual std::unique_ptr<config_AdvEnetSetPrimaryDevice> createAdvEnetSetPrimaryDevice(
      int32_t code, const std::string& macText) const;
  virtual std::unique_ptr<config_AdvEnetGetSecondaryConfig> createAdvEnetGetSecondaryConfig(
      int32_t code, const std::string& macText) const;
  virtual std::unique_ptr<config_AdvEnetSetSecondaryConfig> createAdvEnetSetSecondaryConfig(
      int32_t code, const std::string& macText, const std::string& address1,
      const std::string& address2, uint32_t secondaryValue) const;
  virtual std::unique_ptr<config_AdvEnetGetSupportedDeviceSettings>
  createAdvEnetGetSupportedDeviceSettings(int32_t code, const std::string& macText) const;
  virtual std::unique_ptr<config_AdvEnetGetDeviceSettings> createAdvEnetGetDeviceSettings(
      int32_t code, const std::string& macText) const;
  virtual std::unique_ptr<config_AdvEnetGetDeviceStatus> createAdvEnetGetDeviceStatus(
      int32_t code, const std::string& macText) const;
  virtual std::unique_ptr<config_AdvEnetSetDeviceSettings> createAdvEnetSetDeviceSettings(
      int32_t code, const std::string& macText, uint32_t setting1, uint32_t setting2,
      uint32_t setting3) const;
  virtual std::unique_ptr<config_AdvEnetGetSystemSettings> createAdvEnetGetSystemSettings(
      int32_t code) const;
  virtual std::unique_ptr<config_AdvEnetSetSystemSettings> createAdvEnetSetSystemSettings(
      int32_t code, uint32_t system1, uint32_t system2, uint8_t systemFlag) const;
};

class CmdFactory5 : public CmdFactory4 {
 public:
  virtual std::unique_ptr<getDIPSwitches> createDIPSwitchCommand(int32_t code,
                                                                 int32_t subCommand) const;
  virtual std::unique_ptr<getDIPSwitches> createGetDIPSwitches(int32_t code) const;
  virtual std::unique_ptr<setDIPSwitches> createSetDIPSwitches(int32_t code) const;
};

class CmdFactory6 : public CmdFactory5 {
 public:
  virtual std::unique_ptr<config_ShutDown> createShutDown(int32_t code,
                                                          const std::string& password) const;
};

class BaseCmdFactory : public CmdFactory6 {
 public:
  virtual std::unique_ptr<config_AdvEnetGetNetDeviceConfig> createAdvEnetGetNetDeviceConfig(
      int32_t code, const std::string& macText) const;
  virtual std::unique_ptr<config_AdvEnetSetNetDeviceConfig> createAdvEnetSetNetDeviceConfig(
      int32_t code, const std::string& macText, uint32_t value1, uint32_t value2,
      const std::string& address1, const std::string& address2, const std::string& address3,
      const std::string& address4, uint32_t value3) const;

  // The commands of both generations.
  std::unique_ptr<config_Confirm> createConfirm(ConfigCommand& command) const override;
  std::unique_ptr<config_IpConfig> createIpConfig() const override;
  std::unique_ptr<config_Lock> createLock(const std::string& password) const override;
  std::unique_ptr<config_MacAddr> createMacAddr(const MacBytes& mac) const override;
  std::unique_ptr<config_Ping> createPing() const override;
  std::unique_ptr<config_PingRequestConfig> createPingRequestConfig() const override;
  std::unique_ptr<config_Serial> createSerial(uint32_t serialNumber) const override;
  std::unique_ptr<config_Unlock> createUnlock(const std::string& password) const override;
  std::unique_ptr<config_Firmware> createFirmware() const override;
  std::unique_ptr<config_FactoryReset> createFactoryReset() const override;
};

}  // namespace ph_host
