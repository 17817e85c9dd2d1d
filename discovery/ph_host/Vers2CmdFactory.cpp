/*
 * Makes the commands for version-2 devices. Each command gets a protocol object of its own from
 * createProtocol(), which it owns and which therefore shares no bound buffer with another command.
 * The caller owns the returned command. Arguments are handed to the command's constructor as they
 * come: nothing is checked, parsed or sent here. Most methods differ only in command type and
 * arguments, so a new one should follow the same pattern and keep the argument order of the
 * constructor it calls.
 */
#include "discovery/ph_host/Vers2CmdFactory.h"

#include "discovery/ph_host/ProtoImplV2.h"

namespace ph_host {

// The create methods are const and return new objects, so this one constant instance can serve all
// callers.
const Vers2CmdFactory vers2CmdFactory{};

std::unique_ptr<config_Chmod> Vers2CmdFactory::createChmod(const std::string& path,
                                                           bool modeFlag) const {
  return std::make_unique<config_Chmod>(createProtocol(), path, modeFlag);
}
std::unique_ptr<config_MainExe> Vers2CmdFactory::createMainExe(const std::string& path) const {
  return std::make_unique<config_MainExe>(createProtocol(), path);
}
// Unlike createShutDown(), this takes no command code from the caller. The password is passed on
// as given.
std::unique_ptr<config_Reset> Vers2CmdFactory::createReset(const std::string& password,
                                                           bool modeFlag) const {
  return std::make_unique<config_Reset>(createProtocol(), password, modeFlag);
}
// The command keeps the record's address, not a copy, so the record must live until the last reply
// has been handled.
std::unique_ptr<config_SpQuery> Vers2CmdFactory::createSpQuery(DeviceInfoRecord& record) const {
  return std::make_unique<config_SpQuery>(createProtocol(), record);
}
// Starts with `switch0` on and `switch1` off; callers set these public members before the request
// is built.
std::unique_ptr<config_SpConfig> Vers2CmdFactory::createSpConfig() const {
  return std::make_unique<config_SpConfig>(createProtocol());
}

int32_t Vers2CmdFactory::version() const { return 2; }

// Returned as the base interface; the commands reach the version-2 interfaces through proto2() and
// protoFBRT(). A ProtoImplV1 here would make those calls throw PacketIfaceNotSupp, and the queries
// would then build no request.
std::unique_ptr<PacketImpl> Vers2CmdFactory::createProtocol() const {
  return std::make_unique<ProtoImplV2>();
}

// Takes no code because the command has fixed ones: it sends 32 and accepts 33 as the answer.
std::unique_ptr<config_QueryCaps> Vers2CmdFactory::createQueryCaps() const {
  return std::make_unique<config_QueryCaps>(createProtocol());
}
// The code is the caller's choice and is sent as given; `name` becomes the short text of the
// request.
std::unique_ptr<config_QueryAttrs> Vers2CmdFactory::createQueryAttrs(
    int32_t code, const std::string& name) const {
  return std::make_unique<config_QueryAttrs>(createProtocol(), code, name);
}
// `time` may be null, which gives six zero fields. It is read during construction only, so it need
// not outlive this call.
std::unique_ptr<config_Time> Vers2CmdFactory::createTime(int32_t code, uint32_t timeValue,
                                                         const TimeFields* time) const {
  return std::make_unique<config_Time>(createProtocol(), code, timeValue, time);
}
std::unique_ptr<config_FormatDisk> Vers2CmdFactory::createFormatDisk(uint32_t parameter) const {
  return std::make_unique<config_FormatDisk>(createProtocol(), parameter);
}

// This command and the other AdvEnet ones have their code supplied by the caller, and it is not
// compared with the command type here: a wrong code still yields a command.
std::unique_ptr<config_AdvEnetGetDeviceCountData> Vers2CmdFactory::createAdvEnetGetDeviceCountData(
    int32_t code) const {
  return std::make_unique<config_AdvEnetGetDeviceCountData>(createProtocol(), code);
}
// The index is signed and passed on unchecked, negative values included.
std::unique_ptr<config_AdvEnetGetMACAddress> Vers2CmdFactory::createAdvEnetGetMACAddress(
    int32_t code, int32_t deviceIndex) const {
  return std::make_unique<config_AdvEnetGetMACAddress>(createProtocol(), code, deviceIndex);
}
std::unique_ptr<config_AdvEnetGetPrimaryDevice> Vers2CmdFactory::createAdvEnetGetPrimaryDevice(
    int32_t code) const {
  return std::make_unique<config_AdvEnetGetPrimaryDevice>(createProtocol(), code);
}
// The MAC address travels as text up to the command; this method neither parses it nor reports a
// malformed one.
std::unique_ptr<config_AdvEnetSetPrimaryDevice> Vers2CmdFactory::createAdvEnetSetPrimaryDevice(
    int32_t code, const std::string& macText) const {
  return std::make_unique<config_AdvEnetSetPrimaryDevice>(createProtocol(), code, macText);
}
std::unique_ptr<config_AdvEnetGetSecondaryConfig> Vers2CmdFactory::createAdvEnetGetSecondaryConfig(
    int32_t code, const std::string& macText) const {
  return std::make_unique<config_AdvEnetGetSecondaryConfig>(createProtocol(), code, macText);
}
// The two addresses have the same type, so exchanging them compiles without a word; `address1`
// must stay ahead of `address2` here and in the constructor call.
std::unique_ptr<config_AdvEnetSetSecondaryConfig> Vers2CmdFactory::createAdvEnetSetSecondaryConfig(
    int32_t code, const std::string& macText, const std::string& address1,
    const std::string& address2, uint32_t secondaryValue) const {
  return std::make_unique<config_AdvEnetSetSecondaryConfig>(createProtocol(), code, macText,
                                                            address1, address2, secondaryValue);
}
std::unique_ptr<config_AdvEnetGetSupportedDeviceSettings>
Vers2CmdFactory::createAdvEnetGetSupportedDeviceSettings(int32_t code,
                                                         const std::string& macText) const {
  return std::make_unique<config_AdvEnetGetSupportedDeviceSettings>(createProtocol(), code,
                                                                    macText);
}
std::unique_ptr<config_AdvEnetGetDeviceSettings> Vers2CmdFactory::createAdvEnetGetDeviceSettings(
    int32_t code, const std::string& macText) const {
  return std::make_unique<config_AdvEnetGetDeviceSettings>(createProtocol(), code, macText);
}
std::unique_ptr<config_AdvEnetGetDeviceStatus> Vers2CmdFactory::createAdvEnetGetDeviceStatus(
    int32_t code, const std::string& macText) const {
  return std::make_unique<config_AdvEnetGetDeviceStatus>(createProtocol(), code, macText);
}
// Three settings of one type follow the MAC text; only their position tells them apart.
std::unique_ptr<config_AdvEnetSetDeviceSettings> Vers2CmdFactory::createAdvEnetSetDeviceSettings(
    int32_t code, const std::string& macText, uint32_t setting1, uint32_t setting2,
    uint32_t setting3) const {
  return std::make_unique<config_AdvEnetSetDeviceSettings>(createProtocol(), code, macText,
                                                           setting1, setting2, setting3);
}
std::unique_ptr<config_AdvEnetGetSystemSettings> Vers2CmdFactory::createAdvEnetGetSystemSettings(
    int32_t code) const {
  return std::make_unique<config_AdvEnetGetSystemSettings>(createProtocol(), code);
}
// `systemFlag` is a single byte, so a wider argument is cut to its low eight bits on the way in:
// 0x101 arrives as 1.
std::unique_ptr<config_AdvEnetSetSystemSettings> Vers2CmdFactory::createAdvEnetSetSystemSettings(
    int32_t code, uint32_t system1, uint32_t system2, uint8_t systemFlag) const {
  return std::make_unique<config_AdvEnetSetSystemSettings>(createProtocol(), code, system1,
                                                           system2, systemFlag);
}

// Makes the same command type as createGetDIPSwitches(), but with an explicit subcommand; the
// other leaves that argument out and so depends on what the constructor does without it.
std::unique_ptr<getDIPSwitches> Vers2CmdFactory::createDIPSwitchCommand(int32_t code,
                                                                        int32_t subCommand) const {
  return std::make_unique<getDIPSwitches>(createProtocol(), code, subCommand);
}
std::unique_ptr<getDIPSwitches> Vers2CmdFactory::createGetDIPSwitches(int32_t code) const {
  return std::make_unique<getDIPSwitches>(createProtocol(), code);
}
// Only the code is given here, so the switch values are not part of creating the command.
std::unique_ptr<setDIPSwitches> Vers2CmdFactory::createSetDIPSwitches(int32_t code) const {
  return std::make_unique<setDIPSwitches>(createProtocol(), code);
}

// The password goes to the command unchanged; no folding into password words takes place in the
// factory.
std::unique_ptr<config_ShutDown> Vers2CmdFactory::createShutDown(
    int32_t code, const std::string& password) const {
  return std::make_unique<config_ShutDown>(createProtocol(), code, password);
}

std::unique_ptr<config_AdvEnetGetNetDeviceConfig> Vers2CmdFactory::createAdvEnetGetNetDeviceConfig(
    int32_t code, const std::string& macText) const {
  return std::make_unique<config_AdvEnetGetNetDeviceConfig>(createProtocol(), code, macText);
}
// Mind the order: two values, four addresses, then the third value. The addresses share one type
// and so do the values, so the compiler will not notice two of a kind being exchanged.
std::unique_ptr<config_AdvEnetSetNetDeviceConfig> Vers2CmdFactory::createAdvEnetSetNetDeviceConfig(
    int32_t code, const std::string& macText, uint32_t value1, uint32_t value2,
    const std::string& address1, const std::string& address2, const std::string& address3,
    const std::string& address4, uint32_t value3) const {
  return std::make_unique<config_AdvEnetSetNetDeviceConfig>(
      createProtocol(), code, macText, value1, value2, address1, address2, address3, address4,
      value3);
}

}  // namespace ph_host
