/*
 * Wraps each device request in a complete session of its own. WithAdapter builds a new DeviceList
 * and AdapterLink, opens the link and passes both to a lambda that issues the request; they are
 * destroyed when it returns. The public functions differ mainly in that lambda and in how they map
 * its result or copy its output. ListDevices needs no link and uses the list alone.
 */
#include "DeviceOperations.h"

#include <stdexcept>

#include "ServiceRequests.h"
#include "StatusReporter.h"

namespace nFctl {

namespace {

// The sequence every operation follows: refresh, link on the selector, open, work, close.
template <class Work>
int32_t WithAdapter(const char* selector, const DeviceEnvironment& env, Work work) {
  DeviceList list(env.sysfsRoot);
  const int32_t refreshed = list.Refresh();
  // Checked after the refresh but before its result is used, so a null selector throws even when
  // the refresh failed.
  if (selector == nullptr) throw std::logic_error("fctl: no device selector");
  AdapterLink link(selector, false, *env.system, env.setupProgram);
  // Each step runs only if those before it gave 0, and the first failing code is returned. If
  // Refresh gives -1, neither Open nor work is called and the result is -1.
  const int32_t opened = refreshed == 0 ? link.Open(list) : 0;
  const int32_t worked = refreshed == 0 && opened == 0 ? work(link, list) : 0;
  return refreshed != 0 ? refreshed : opened != 0 ? opened : worked;
}

}  // namespace

const DeviceEnvironment& DefaultDeviceEnvironment() {
  // Created on first use and never destroyed, so the reference that serves as the default argument
  // stays valid even while the process is exiting.
  static const DeviceEnvironment* environment = new DeviceEnvironment();
  return *environment;
}

int32_t ListDevices(std::vector<DeviceRecord>& records, const DeviceEnvironment& env) {
  DeviceList list(env.sysfsRoot);
  const int32_t result = list.Refresh();
  if (result == 0) records = list.Snapshot();
  return result;
}

int32_t ReadSelectedDeviceRecord(const char* selector, DeviceRecord& record, const DeviceEnvironment& env) {
  return WithAdapter(selector, env, [&](AdapterLink& link, DeviceList& list) {
    // Looks the record up in the same list the link was opened from, so it describes the adapter
    // as of this refresh.
    record = link.GetDeviceRecord(list);
    return 0;
  });
}

int32_t SetupDevice(const char* selector, const DeviceEnvironment& env) {
  const int32_t result = WithAdapter(selector, env, [](AdapterLink& link, DeviceList&) { return link.Setup(); });
  // Folds every failure into one code, including the -1 of a failed refresh, which the other
  // operations pass on.
  return result == 0 ? 0 : -102;
}

int32_t ReadDeviceInfo(const char* selector, DeviceInfo& info, const DeviceEnvironment& env) {
  return WithAdapter(selector, env, [&](AdapterLink& link, DeviceList&) { return RequestDeviceInfo(link, info); });
}

int32_t ReadDeviceStatus(const char* selector, DeviceStatus& status, const DeviceEnvironment& env) {
  return WithAdapter(selector, env, [&](AdapterLink& link, DeviceList&) { return RequestDeviceStatus(link, status); });
}

int32_t BlinkDevice(const char* selector, uint32_t payloadLength, const DeviceEnvironment& env) {
  return WithAdapter(selector, env, [&](AdapterLink& link, DeviceList&) { return RequestBlink(link, payloadLength); });
}

int32_t SetDeviceName(const char* selector, const char* name, const DeviceEnvironment& env) {
  // Checked before WithAdapter, so a null name throws without any device being opened.
  if (name == nullptr) throw std::logic_error("fctl: no device name");
  return WithAdapter(selector, env, [&](AdapterLink& link, DeviceList&) { return RequestSetName(link, name); });
}

int32_t ResetDevice(const char* selector, const DeviceEnvironment& env) {
  return WithAdapter(selector, env, [](AdapterLink& link, DeviceList&) { return RequestReset(link); });
}

int32_t ValidateApplication(const char* selector, bool& valid, bool verbose, const DeviceEnvironment& env) {
  // Set before the device is tried, so the flag stays changed even if the operation fails.
  StatusReporter::Instance().SetVerbose(verbose);
  return WithAdapter(selector, env, [&](AdapterLink& link, DeviceList&) {
    bool confirmed = false;
    const int32_t result = RequestValidate(link, confirmed);
    if (result != 0) return result;
    // A result of 0 with valid false means the request worked but the application was not
    // confirmed; callers must test both.
    valid = confirmed;
    if (confirmed) StatusReporter::Instance().SetText("Application Successfully Validated");
    return 0;
  });
}

int32_t RunApplication(const char* selector, const DeviceEnvironment& env) {
  // Returns once the request has been made. SwitchDeviceMode is the variant that also polls until
  // the adapter reports the new mode.
  return WithAdapter(selector, env, [](AdapterLink& link, DeviceList&) { return RequestRunApplication(link); });
}

int32_t EnterBootloader(const char* selector, const DeviceEnvironment& env) {
  return WithAdapter(selector, env, [](AdapterLink& link, DeviceList&) { return RequestEnterBootloader(link); });
}

int32_t EraseDevice(const char* selector, uint16_t count, const DeviceEnvironment& env) {
  return WithAdapter(selector, env, [&](AdapterLink& link, DeviceList&) { return RequestErase(link, count); });
}

int32_t SetTermination(const char* selector, bool on, const DeviceEnvironment& env) {
  return WithAdapter(selector, env, [&](AdapterLink& link, DeviceList&) { return RequestSetTermination(link, on); });
}

int32_t SetEsp32Enable(const char* selector, bool on, const DeviceEnvironment& env) {
  return WithAdapter(selector, env, [&](AdapterLink& link, DeviceList&) { return RequestSetEsp32Enable(link, on); });
}

int32_t SetCanEnable(const char* selector, bool on, const DeviceEnvironment& env) {
  return WithAdapter(selector, env, [&](AdapterLink& link, DeviceList&) { return RequestSetCanEnable(link, on); });
}

int32_t SetShortCircuitDetection(const char* selector, bool on, const DeviceEnvironment& env) {
  return WithAdapter(selector, env,
                     [&](AdapterLink& link, DeviceList&) { return RequestSetShortCircuitDetection(link, on); });
}

int32_t GetShortCircuitDetection(const char* selector, uint8_t& setting, const DeviceEnvironment& env) {
  return WithAdapter(selector, env, [&](AdapterLink& link, DeviceList&) {
    bool on = false;
    const int32_t result = RequestGetShortCircuitDetection(link, on);
    // setting keeps the caller's value when the request fails, so it means nothing without a
    // result of 0.
    if (result == 0) setting = on ? 1 : 0;
    return result;
  });
}

}  // namespace nFctl
