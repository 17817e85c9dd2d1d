/*
 * Implements the factory chain in two halves: defaults that refuse by throwing CmdNotSupported,
 * and the working creators shared by both protocol generations. Virtual dispatch picks between
 * them, so an operation works once some class further down the chain overrides it. Each working
 * creator calls createProtocol, which the concrete generation supplies, and hands the new protocol
 * object straight to the command it returns. The factory keeps nothing of either.
 */
#include "discovery/ph_host/CmdFactory.h"

namespace ph_host {

namespace {

// What every operation a generation lacks does.
[[noreturn]] void Refuse() { throw CmdNotSupported(); }

}  // namespace

CmdFactory::~CmdFactory() = default;

// BaseCmdFactory overrides ten of these fifteen. Chmod, MainExe, Reset, SpQuery and SpConfig go on
// refusing until a generation's own factory overrides them. The bodies need no return statement
// because Refuse never returns.
std::unique_ptr<config_Chmod> CmdFactory::createChmod(const std::string&, bool) const { Refuse(); }
std::unique_ptr<config_Confirm> CmdFactory::createConfirm(ConfigCommand&) const { Refuse(); }
std::unique_ptr<config_IpConfig> CmdFactory::createIpConfig() const { Refuse(); }
std::unique_ptr<config_Lock> CmdFactory::createLock(const std::string&) const { Refuse(); }
std::unique_ptr<config_MacAddr> CmdFactory::createMacAddr(const MacBytes&) const { Refuse(); }
std::unique_ptr<config_MainExe> CmdFactory::createMainExe(const std::string&) const { Refuse(); }
std::unique_ptr<config_Ping> CmdFactory::createPing() const { Refuse(); }
std::unique_ptr<config_PingRequestConfig> CmdFactory::createPingRequestConfig() const { Refuse(); }
std::unique_ptr<config_Reset> CmdFactory::createReset(const std::string&, bool) const { Refuse(); }
std::unique_ptr<config_Serial> CmdFactory::createSerial(uint32_t) const { Refuse(); }
std::unique_ptr<config_SpQuery> CmdFactory::createSpQuery(DeviceInfoRecord&) const { Refuse(); }
std::unique_ptr<config_SpConfig> CmdFactory::createSpConfig() const { Refuse(); }
std::unique_ptr<config_Unlock> CmdFactory::createUnlock(const std::string&) const { Refuse(); }
std::unique_ptr<config_Firmware> CmdFactory::createFirmware() const { Refuse(); }
std::unique_ptr<config_FactoryReset> CmdFactory::createFactoryReset() const { Refuse(); }

// CmdFactory2 has no definitions before this step, since its version and createProtocol are pure
// virtual and must come from the concrete factory.
std::unique_ptr<config_QueryCaps> CmdFactory3::createQueryCaps() const { Refuse(); }
std::unique_ptr<config_QueryAttrs> CmdFactory3::createQueryAttrs(int32_t,
                                                                 const std::string&) const {
  Refuse();
}
// The arguments are never looked at, so a null time ends in the same exception as a valid one.
std::unique_ptr<config_Time> CmdFactory3::createTime(int32_t, uint32_t, const TimeFields*) const {
  Refuse();
}
std::unique_ptr<config_FormatDisk> CmdFactory3::createFormatDisk(uint32_t) const { Refuse(); }

// Twelve of the fourteen advanced Ethernet commands are refused at this step. The two for the net
// device configuration enter the chain later, in BaseCmdFactory, and cannot be called through a
// CmdFactory4 reference.
std::unique_ptr<config_AdvEnetGetDeviceCountData> CmdFactory4::createAdvEnetGetDeviceCountData(
    int32_t) const {
  Refuse();
}
std::unique_ptr<config_AdvEnetGetMACAddress> CmdFactory4::createAdvEnetGetMACAddress(
    int32_t, int32_t) const {
  Refuse();
}
std::unique_ptr<config_AdvEnetGetPrimaryDevice> CmdFactory4::createAdvEnetGetPrimaryDevice(
    int32_t) const {
  Refuse();
}
std::unique_ptr<config_AdvEnetSetPrimaryDevice> CmdFactory4::createAdvEnetSetPrimaryDevice(
    int32_t, const std::string&) const {
  Refuse();
}
std::unique_ptr<config_AdvEnetGetSecondaryConfig> CmdFactory4::createAdvEnetGetSecondaryConfig(
    int32_t, const std::string&) const {
  Refuse();
}
std::unique_ptr<config_AdvEnetSetSecondaryConfig> CmdFactory4::createAdvEnetSetSecondaryConfig(
    int32_t, const std::string&, const std::string&, const std::string&, uint32_t) const {
  Refuse();
}
std::unique_ptr<config_AdvEnetGetSupportedDeviceSettings>
CmdFactory4::createAdvEnetGetSupportedDeviceSettings(int32_t, const std::string&) const {
  Refuse();
}
std::unique_ptr<config_AdvEnetGetDeviceSettings> CmdFactory4::createAdvEnetGetDeviceSettings(
    int32_t, const std::string&) const {
  Refuse();
}
// Stands between the get and set of the device settings, as in the class declaration, although its
// sub-command is 13 and theirs are 7 and 8. The place in the chain does not follow the sub-command
// number.
std::unique_ptr<config_AdvEnetGetDeviceStatus> CmdFactory4::createAdvEnetGetDeviceStatus(
    int32_t, const std::string&) const {
  Refuse();
}
std::unique_ptr<config_AdvEnetSetDeviceSettings> CmdFactory4::createAdvEnetSetDeviceSettings(
    int32_t, const std::string&, uint32_t, uint32_t, uint32_t) const {
  Refuse();
}
std::unique_ptr<config_AdvEnetGetSystemSettings> CmdFactory4::createAdvEnetGetSystemSettings(
    int32_t) const {
  Refuse();
}
std::unique_ptr<config_AdvEnetSetSystemSettings> CmdFactory4::createAdvEnetSetSystemSettings(
    int32_t, uint32_t, uint32_t, uint8_t) const {
  Refuse();
}

// The three DIP switch operations refuse independently. None forwards to another, so overriding
// this general one does not enable the get or set version below.
std::unique_ptr<getDIPSwitches> CmdFactory5::createDIPSwitchCommand(int32_t, int32_t) const {
  Refuse();
}
std::unique_ptr<getDIPSwitches> CmdFactory5::createGetDIPSwitches(int32_t) const { Refuse(); }
std::unique_ptr<setDIPSwitches> CmdFactory5::createSetDIPSwitches(int32_t) const { Refuse(); }

std::unique_ptr<config_ShutDown> CmdFactory6::createShutDown(int32_t, const std::string&) const {
  Refuse();
}

// These two are introduced by BaseCmdFactory yet still refuse, unlike its other operations. A
// generation that has them must override them itself.
std::unique_ptr<config_AdvEnetGetNetDeviceConfig> BaseCmdFactory::createAdvEnetGetNetDeviceConfig(
    int32_t, const std::string&) const {
  Refuse();
}
std::unique_ptr<config_AdvEnetSetNetDeviceConfig> BaseCmdFactory::createAdvEnetSetNetDeviceConfig(
    int32_t, const std::string&, uint32_t, uint32_t, const std::string&, const std::string&,
    const std::string&, const std::string&, uint32_t) const {
  Refuse();
}

// The pattern of all the creators below: createProtocol makes an object of the calling factory's
// generation, and ownership moves into the command. If the command's constructor throws, the
// protocol object is released with its unique_ptr and the caller gets nothing. The confirmed
// command is passed by reference and must be alive during this call.
std::unique_ptr<config_Confirm> BaseCmdFactory::createConfirm(ConfigCommand& command) const {
  return std::make_unique<config_Confirm>(createProtocol(), command);
}
std::unique_ptr<config_IpConfig> BaseCmdFactory::createIpConfig() const {
  return std::make_unique<config_IpConfig>(createProtocol());
}
std::unique_ptr<config_Lock> BaseCmdFactory::createLock(const std::string& password) const {
  return std::make_unique<config_Lock>(createProtocol(), password);
}
std::unique_ptr<config_MacAddr> BaseCmdFactory::createMacAddr(const MacBytes& mac) const {
  return std::make_unique<config_MacAddr>(createProtocol(), mac);
}
std::unique_ptr<config_Ping> BaseCmdFactory::createPing() const {
  return std::make_unique<config_Ping>(createProtocol());
}
// Passes the factory itself as a plain pointer, which ends up in the record of each device found.
// The factory must therefore outlive the command and those records, which holds for the static
// factory objects but would not for a local one.
std::unique_ptr<config_PingRequestConfig> BaseCmdFactory::createPingRequestConfig() const {
  return std::make_unique<config_PingRequestConfig>(createProtocol(), this);
}
std::unique_ptr<config_Serial> BaseCmdFactory::createSerial(uint32_t serialNumber) const {
  return std::make_unique<config_Serial>(createProtocol(), serialNumber);
}
std::unique_ptr<config_Unlock> BaseCmdFactory::createUnlock(const std::string& password) const {
  return std::make_unique<config_Unlock>(createProtocol(), password);
}
std::unique_ptr<config_Firmware> BaseCmdFactory::createFirmware() const {
  return std::make_unique<config_Firmware>(createProtocol());
}
// A further command for both generations needs a refusing virtual in the chain and an override
// like this one; a command of a single generation needs the virtual and an override in that
// generation's factory.
std::unique_ptr<config_FactoryReset> BaseCmdFactory::createFactoryReset() const {
  return std::make_unique<config_FactoryReset>(createProtocol());
}

}  // namespace ph_host
