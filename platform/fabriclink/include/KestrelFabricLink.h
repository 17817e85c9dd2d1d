// Stand-in for the controller's FPGA interface library libKestrel_QMT_FabricLink on a PC.
//
// The controller reaches its FPGA (system watchdog, power monitor, identity registers, lights and the
// user button) through objects of this library. On a PC there is no FPGA, so this shared library of the
// same name simulates the hardware behind those objects: registers hold values that tests set through
// KestrelFabricLinkSim.h (in-process) or through a control file (black-box, see there), and the
// watchdog follows a small boot/feed/kill/challenge model. Creation succeeds by default.
//
// Status convention, as on the controller: every call takes a pointer to an int32 status. A call never
// clears it; when the call fails it stores its negative code there unless the status already holds a
// negative code (the first error wins). A null status pointer is allowed and ignored.
//
// All objects are thread-safe; they share one simulated FPGA per process.
#pragma once

#include <cstdint>

namespace nFPGA {
namespace nQMT_2023_23_0_0 {

// Identity registers and the reserve notification, reached from the watchdog or the global object.
// Owned by the library; valid for the life of the process.
class tSystemInterface {
 public:
  virtual ~tSystemInterface() = default;

  // The FPGA hardware GUID as four 32-bit words, most significant first.
  virtual void getHardwareGuid(uint32_t words[4], int32_t* status) = 0;
  // Pointer to the software (bitfile) GUID: four 32-bit words, most significant first. Never null.
  virtual const uint32_t* getSoftwareGuid(int32_t* status) = 0;
  virtual uint16_t getSoftwareVersion(int32_t* status) = 0;
  // Revision word: bits 31-20 major, 19-12 minor, 11-0 build.
  virtual uint32_t getSoftwareRevision(int32_t* status) = 0;
  // NUL-terminated name of the loaded bitfile. Never null.
  virtual const char* getBitfileName(int32_t* status) = 0;
  // Tells the FPGA that a user program reserved the outputs.
  virtual void notifyReserve(int32_t* status) = 0;
};

// The system watchdog: the robot's outputs run only while it is booted and fed.
//
// Status word: bits 31-30 run state (01 = must be booted, 10 = running), bits 29-15 the number of
// expirations, bits 14-0 the number of input power faults that disabled the system.
// Commands are 16-bit writes: the boot, feed and kill values of the loaded bitfile, or the answer to
// the current challenge (KestrelWatchdogAnswer.h).
class tSysWatchdog {
 public:
  // New object, or null with a negative status when the FPGA cannot be reached. Caller owns it.
  static tSysWatchdog* create(int32_t* status);
  virtual ~tSysWatchdog() = default;

  virtual uint32_t readStatus(int32_t* status) = 0;
  // True while the watchdog is booted, fed within its timeout and not killed.
  virtual bool readAlive(int32_t* status) = 0;
  // The watchdog's second health bit: true in normal operation.
  virtual bool readSecondaryAlive(int32_t* status) = 0;
  virtual void writeCommand(uint16_t command, int32_t* status) = 0;
  // The current 32-bit challenge; a new one is drawn after every accepted answer.
  virtual uint32_t readChallenge(int32_t* status) = 0;
  virtual tSystemInterface* getSystemInterface() = 0;

 protected:
  tSysWatchdog() = default;
};

// The power monitor.
class tPower {
 public:
  static tPower* create(int32_t* status);
  virtual ~tPower() = default;

  // Raw reading of the input-voltage converter.
  virtual int32_t readInputVoltage(int32_t* status) = 0;
  // Rail fault counters: bits 31-24 3.3 V, 23-16 5 V, 15-8 6 V, 7-0 one more 8-bit value.
  virtual uint32_t readUserRailFaults(int32_t* status) = 0;
  // Second fault word: bits 23-16, 15-8 and 7-0 are three 8-bit values; bits 31-24 are zero.
  virtual uint32_t readUserRailFaultDeltas(int32_t* status) = 0;

 protected:
  tPower() = default;
};

// Identity registers, lights and the user button.
class tGlobal {
 public:
  static tGlobal* create(int32_t* status);
  virtual ~tGlobal() = default;

  virtual uint16_t readVersion(int32_t* status) = 0;
  // Revision word: bits 31-20 major, 19-12 minor, 11-0 build.
  virtual uint32_t readRevision(int32_t* status) = 0;
  virtual tSystemInterface* getSystemInterface() = 0;
  // LED values 0 off, 1 green, 2 red, 3 amber (values outside 0..3 are refused with kStatusBadValue).
  virtual void writeCommLED(int value, int32_t* status) = 0;
  virtual void writeModeLED(int value, int32_t* status) = 0;
  // Status light: 1 on, 0 off.
  virtual void writeStatusLight(int value, int32_t* status) = 0;
  // True while the user button is held down.
  virtual bool readUserButton(int32_t* status) = 0;

 protected:
  tGlobal() = default;
};

// Status codes the library reports.
constexpr int32_t kStatusBadValue = -52005;
// The FPGA was reloaded and the objects must be created again.
constexpr int32_t kStatusFpgaReloaded = -63195;

}  // namespace nQMT_2023_23_0_0
}  // namespace nFPGA
