// The built library QMT_NetworkCommunication, loaded with dlopen as the environment loads it, with
// its exports resolved by name and typed as the environment calls them.
#pragma once

#include <dlfcn.h>

#include <cstdint>
#include <stdexcept>
#include <string>

#include "winapi_sync.h"

namespace desktoptest {

// Opening the shared library and looking up its exports both happen in the constructor, so tests
// can call them through plain function-pointer members without linking against the library. If the
// load or any lookup fails, construction throws, so a finished object holds no null pointer. The
// pointers lead into the loaded library and must not be called once the object is gone. Two
// objects on the same path share one loaded copy and its process-wide state, because dlopen counts
// references instead of loading again.
class DesktopModule {
 public:
  explicit DesktopModule(const char* path = QMT_DESKTOP_MODULE) {
    // RTLD_NOW binds the library's undefined functions here, so a missing one fails the load
    // instead of the first call that needs it. RTLD_LOCAL keeps its symbols from resolving
    // references in libraries loaded later.
    handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
    // The exception copies the text, which matters because a later dl call may overwrite dlerror's
    // buffer.
    if (handle_ == nullptr) throw std::runtime_error(dlerror());
    // The compiler checks each signature against the member it is assigned to, but nothing checks
    // it against the library: dlsym yields a bare address. When an export changes, change the type
    // here and at the member together, or the call passes wrong arguments without any error.
    Reserve = Get<int32_t (*)()>("QMT_NetworkCommunication_Reserve");
    ObserveStarting = Get<int32_t (*)()>("QMT_NetworkCommunication_observeUserProgramStarting");
    Unreserve = Get<int32_t (*)()>("QMT_NetworkCommunication_Unreserve");
    ObserveDisabled = Get<void (*)()>("QMT_NetworkCommunication_observeUserProgramDisabled");
    ObserveAutonomous = Get<void (*)()>("QMT_NetworkCommunication_observeUserProgramAutonomous");
    ObserveTeleop = Get<void (*)()>("QMT_NetworkCommunication_observeUserProgramTeleop");
    ObserveTest = Get<void (*)()>("QMT_NetworkCommunication_observeUserProgramTest");
    GetControlWord = Get<int32_t (*)(int32_t*)>("QMT_NetworkCommunication_getControlWord");
    GetWatchdogActive = Get<int32_t (*)()>("QMT_NetworkCommunication_getWatchdogActive");
    GetAllianceStation = Get<int32_t (*)(int32_t*)>("QMT_NetworkCommunication_getAllianceStation");
    GetMatchTime = Get<int32_t (*)(float*)>("QMT_NetworkCommunication_getMatchTime");
    GetMatchInfo = Get<int32_t (*)(char*, int32_t*, uint16_t*, uint8_t*, uint8_t*, uint16_t*)>(
        "QMT_NetworkCommunication_getMatchInfo");
    GetJoystickAxes =
        Get<int32_t (*)(int32_t, int16_t*, int32_t)>("QMT_NetworkCommunication_getJoystickAxes");
    GetJoystickButtons = Get<int32_t (*)(int32_t, uint32_t*, uint8_t*)>(
        "QMT_NetworkCommunication_getJoystickButtons");
    GetJoystickPOVs =
        Get<int32_t (*)(int32_t, int16_t*, int32_t)>("QMT_NetworkCommunication_getJoystickPOVs");
    SetJoystickOutputs = Get<int32_t (*)(int32_t, uint32_t, uint16_t, uint16_t)>(
        "QMT_NetworkCommunication_setJoystickOutputs");
    GetJoystickDesc =
        Get<int32_t (*)(int32_t, uint8_t*, uint8_t*, char*, uint8_t*, uint8_t*, uint8_t*,
                        uint8_t*)>("QMT_NetworkCommunication_getJoystickDesc");
    GetPDPType = Get<int32_t (*)(uint8_t*)>("QMT_NetworkCommunication_getPDPType");
    GetNewTcpRecvMask = Get<uint32_t (*)()>("QMT_NetworkCommunication_getNewTcpRecvMask");
    // The exports are not named uniformly: this one, setNewDataOccurRef, setErrorData and
    // setStatusData have no prefix, while the TCP counterparts do. The lookup needs the exact
    // spelling.
    SetNewDataSem = Get<void (*)(HANDLE)>("setNewDataSem");
    SetNewTcpDataSem = Get<void (*)(HANDLE)>("QMT_NetworkCommunication_setNewTcpDataSem");
    SetNewDataOccurRef = Get<int32_t (*)(uint32_t)>("setNewDataOccurRef");
    SetNewTcpDataOccurRef =
        Get<int32_t (*)(uint32_t)>("QMT_NetworkCommunication_setNewTcpDataOccurRef");
    SendConsoleLine = Get<int32_t (*)(const char*)>("QMT_NetworkCommunication_sendConsoleLine");
    SendError = Get<int32_t (*)(int32_t, int32_t, int32_t, const char*, const char*, const char*)>(
        "QMT_NetworkCommunication_sendError");
    SetErrorData = Get<int32_t (*)(const char*, int32_t)>("setErrorData");
    SetStatusData = Get<int32_t (*)(float)>("setStatusData");
    GetVersionString = Get<void (*)(char*)>("QMT_NetworkCommunication_getVersionString");
    // This is a C++ export, so its mangled name is looked up: 8 and 17 are the lengths of nLoadOut
    // and getModulePresence, tModuleType follows, and the final h is an unsigned char. Changing a
    // parameter type changes the name and makes the lookup throw; changing the return type does
    // not, as the name leaves it out. The enum is passed as int32_t, which relies on it having
    // that size.
    GetModulePresence =
        Get<bool (*)(int32_t, uint8_t)>("_ZN8nLoadOut17getModulePresenceENS_11tModuleTypeEh");
    GetModulePresenceC =
        Get<int32_t (*)(int32_t, uint8_t)>("QMT_NetworkCommunication_nLoadOut_getModulePresence");
    GetTargetClass = Get<int32_t (*)()>("_ZN8nLoadOut14getTargetClassEv");
    GetTargetClassC = Get<int32_t (*)()>("QMT_NetworkCommunication_nLoadOut_getTargetClass");
    // In the mangled parameters, hhPKc after the enum stands for two unsigned chars and a const
    // char pointer.
    Report = Get<uint32_t (*)(int32_t, uint8_t, uint8_t, const char*)>(
        "_ZN15nUsageReporting6reportENS_13tResourceTypeEhhPKc");
    ReportC = Get<uint32_t (*)(int32_t, uint8_t, uint8_t, const char*)>(
        "QMT_NetworkCommunication_nUsageReporting_report");
  }
  // A test unreserves before the library goes: the receive thread runs its code.
  ~DesktopModule() { dlclose(handle_); }
  // A copy would close the same handle a second time, though dlopen was called once.
  DesktopModule(const DesktopModule&) = delete;
  DesktopModule& operator=(const DesktopModule&) = delete;

  // F must be a function pointer type. The name in the exception tells which export is missing, so
  // a failed construction points at the first one not found.
  template <class F>
  F Get(const char* name) const {
    void* p = dlsym(handle_, name);
    if (p == nullptr) throw std::runtime_error(std::string("no export ") + name);
    // Converting an object pointer to a function pointer is only conditionally supported in C++,
    // but POSIX requires it to work for dlsym.
    return reinterpret_cast<F>(p);
  }

  // These have no initializers; the constructor has to assign each one, so a new member needs its
  // own Get line there.
  int32_t (*Reserve)();
  int32_t (*ObserveStarting)();
  int32_t (*Unreserve)();
  void (*ObserveDisabled)();
  void (*ObserveAutonomous)();
  void (*ObserveTeleop)();
  void (*ObserveTest)();
  int32_t (*GetControlWord)(int32_t*);
  int32_t (*GetWatchdogActive)();
  int32_t (*GetAllianceStation)(int32_t*);
  int32_t (*GetMatchTime)(float*);
  int32_t (*GetMatchInfo)(char*, int32_t*, uint16_t*, uint8_t*, uint8_t*, uint16_t*);
  int32_t (*GetJoystickAxes)(int32_t, int16_t*, int32_t);
  int32_t (*GetJoystickButtons)(int32_t, uint32_t*, uint8_t*);
  int32_t (*GetJoystickPOVs)(int32_t, int16_t*, int32_t);
  int32_t (*SetJoystickOutputs)(int32_t, uint32_t, uint16_t, uint16_t);
  int32_t (*GetJoystickDesc)(int32_t, uint8_t*, uint8_t*, char*, uint8_t*, uint8_t*, uint8_t*,
                             uint8_t*);
  int32_t (*GetPDPType)(uint8_t*);
  uint32_t (*GetNewTcpRecvMask)();
  void (*SetNewDataSem)(HANDLE);
  void (*SetNewTcpDataSem)(HANDLE);
  int32_t (*SetNewDataOccurRef)(uint32_t);
  int32_t (*SetNewTcpDataOccurRef)(uint32_t);
  int32_t (*SendConsoleLine)(const char*);
  int32_t (*SendError)(int32_t, int32_t, int32_t, const char*, const char*, const char*);
  int32_t (*SetErrorData)(const char*, int32_t);
  int32_t (*SetStatusData)(float);
  void (*GetVersionString)(char*);
  // The C++ export returns bool and its C counterpart below int32_t, so the two pointer types are
  // not interchangeable.
  bool (*GetModulePresence)(int32_t, uint8_t);
  int32_t (*GetModulePresenceC)(int32_t, uint8_t);
  int32_t (*GetTargetClass)();
  int32_t (*GetTargetClassC)();
  uint32_t (*Report)(int32_t, uint8_t, uint8_t, const char*);
  uint32_t (*ReportC)(int32_t, uint8_t, uint8_t, const char*);

 private:
  void* handle_ = nullptr;
};

}  // namespace desktoptest
