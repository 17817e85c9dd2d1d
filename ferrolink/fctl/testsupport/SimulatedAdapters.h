// One test's simulated adapters: the simulator reset, a temporary directory as the sysfs root, and
// adapters added by serial number and name. The simulator is process-wide, so one such object at a
// time.
#pragma once

#include <cstdio>
#include <string>

#include "DeviceList.h"
#include "FerrolinkSim.h"
#include "SimLinkSystem.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace nFctl {
namespace testing {

class SimulatedAdapters {
 public:
  SimulatedAdapters() {
    ferrolink_sim::Reset();
    ferrolink_sim::SetSysfsRoot(root_.Path());
  }
  ~SimulatedAdapters() { ferrolink_sim::Reset(); }
  SimulatedAdapters(const SimulatedAdapters&) = delete;
  SimulatedAdapters& operator=(const SimulatedAdapters&) = delete;

  // A serial number of 32 hexadecimal characters that differs for every n.
  static std::string Serial(int n) {
    char text[33];
    std::snprintf(text, sizeof text, "%08X0123456789ABCDEF%08X", 0x1000 + n, 0x5000 + 3 * n);
    return text;
  }

  // Adds an adapter on interface "can<k>" and sysfs entry "1-1.<k>", k counting from 0.
  int Add(const std::string& serial, const std::string& name,
          ferrolink_sim::Mode mode = ferrolink_sim::Mode::kApplication) {
    const int k = ferrolink_sim::AdapterCount();
    ferrolink_sim::AdapterSpec spec;
    spec.serial = serial;
    spec.name = name;
    spec.interfaceName = "can" + std::to_string(k);
    spec.usbPort = "1-1." + std::to_string(k);
    spec.mode = mode;
    return ferrolink_sim::AddAdapter(spec);
  }

  const std::string& SysfsRoot() const { return root_.Path(); }
  const vq::zel::testing::TempDir& Directory() const { return root_; }
  SimLinkSystem& System() { return system_; }

 private:
  vq::zel::testing::TempDir root_;
  SimLinkSystem system_;
};

}  // namespace testing
}  // namespace nFctl
