// The simulator's state as key=value lines, so a black-box run under the LD_PRELOAD library starts
// from a test's set-up and the test can read back what the program did. Texts are written in
// hexadecimal, so names may hold any byte.
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <sstream>
#include <type_traits>

#include "Simulator.h"

namespace ferrolink_sim {

namespace {

using detail::TheWorld;
using detail::World;

// Writes two lower-case digits a byte, high nibble first, so 0x4A becomes "4a". The text holds no
// newline and no '=', so any byte can stand in a value without breaking the line format.
std::string Hex(const uint8_t* p, size_t n) {
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += digits[p[i] >> 4];
    out += digits[p[i] & 15];
  }
  return out;
}

// Reads whole pairs and drops a single digit left at the end, so "4a6" gives the one byte 0x4A. A
// pair with no number in it, such as "zz", makes std::stoul throw, which LoadState turns into a
// false result.
std::vector<uint8_t> Unhex(const std::string& text) {
  std::vector<uint8_t> out;
  for (size_t i = 0; i + 1 < text.size(); i += 2) {
    out.push_back(static_cast<uint8_t>(std::stoul(text.substr(i, 2), nullptr, 16)));
  }
  return out;
}

std::string Encode(const std::string& v) { return Hex(reinterpret_cast<const uint8_t*>(v.data()), v.size()); }
// Splits each unit low byte first by shifting, so the text does not depend on the host's byte
// order: U+00E9 becomes "e900". The matching Decode joins the pairs in the same order.
std::string Encode(const std::u16string& v) {
  std::string bytes;
  for (char16_t u : v) {
    bytes += static_cast<char>(u & 0xFF);
    bytes += static_cast<char>(u >> 8);
  }
  return Encode(bytes);
}
// Stores the bit pattern as a decimal number, so the value comes back exactly, with no rounding
// through a decimal fraction: 1.0f is written as 1065353216.
std::string Encode(float v) {
  uint32_t bits;
  std::memcpy(&bits, &v, sizeof bits);
  return std::to_string(bits);
}
template <size_t N>
std::string Encode(const uint8_t (&v)[N]) {
  return Hex(v, N);
}
// Covers integers, bool and enums. Going through long long makes a uint8_t print as a number and
// not as a character. A 64-bit unsigned value with its top bit set is written as a negative
// number, and the cast in the matching Decode restores it.
template <class T, class = std::enable_if_t<std::is_integral<T>::value || std::is_enum<T>::value>>
std::string Encode(T v) {
  return std::to_string(static_cast<long long>(v));
}

void Decode(const std::string& t, std::string& v) {
  std::vector<uint8_t> b = Unhex(t);
  v.assign(b.begin(), b.end());
}
void Decode(const std::string& t, std::u16string& v) {
  std::vector<uint8_t> b = Unhex(t);
  v.clear();
  for (size_t i = 0; i + 1 < b.size(); i += 2) v.push_back(static_cast<char16_t>(b[i] | (b[i + 1] << 8)));
}
void Decode(const std::string& t, float& v) {
  uint32_t bits = static_cast<uint32_t>(std::stoul(t));
  std::memcpy(&v, &bits, sizeof v);
}
// Copies at most N bytes. Text that is too long is cut, and text that is too short leaves the
// remaining elements as they were.
template <size_t N>
void Decode(const std::string& t, uint8_t (&v)[N]) {
  std::vector<uint8_t> b = Unhex(t);
  for (size_t i = 0; i < N && i < b.size(); ++i) v[i] = b[i];
}
template <class T, class = std::enable_if_t<std::is_integral<T>::value || std::is_enum<T>::value>>
void Decode(const std::string& t, T& v) {
  v = static_cast<T>(std::stoll(t));
}

// Every persistent field of an adapter, by key; one list serves writing and reading.
template <class V>
void VisitAdapter(Adapter& a, V&& v) {
  // The keys are the file format. If one is renamed, its value in an existing file is no longer
  // found and the field keeps its default after LoadState. Request counts and faults have a
  // variable length, so SaveState and LoadState handle them separately; queued frames are not
  // stored.
  v("serial", a.spec.serial);
  v("name", a.spec.name);
  v("interface", a.spec.interfaceName);
  v("usb_port", a.spec.usbPort);
  v("mode", a.spec.mode);
  v("bcd_device", a.spec.bcdDevice);
  v("host_interface", a.spec.hostInterface);
  v("application_version", a.info.applicationVersion);
  v("bootloader_version", a.info.bootloaderVersion);
  v("day", a.info.day);
  v("month", a.info.month);
  v("year", a.info.year);
  v("revision", a.info.revision);
  v("option_flags", a.info.optionFlags);
  v("bus_utilisation", a.status.busUtilisation);
  v("supply_5v", a.status.supply5V);
  v("supply_vplus", a.status.supplyVPlus);
  v("reset_flags", a.status.resetFlags);
  v("can_enabled", a.status.canEnabled);
  v("bus_state", a.bus.state);
  v("rx_errors", a.bus.rxErrors);
  v("tx_errors", a.bus.txErrors);
  v("bus_errors", a.bus.busErrors);
  v("arbitration_lost", a.bus.arbitrationLost);
  v("restarts", a.bus.restarts);
  v("bus_off", a.bus.busOff);
  v("bus_load", a.busLoad);
  v("mtu", a.mtu);
  v("network_up", a.networkUp);
  v("short_circuit_detection", a.shortCircuitDetection);
  v("present", a.present);
  v("reenumeration_polls", a.reenumerationPolls);
  v("hidden_polls", a.hiddenPolls);
  v("sysfs_letter", a.sysfsLetter);
  v("validate_reply", a.validateReply);
  v("interface_index", a.interfaceIndex);
  v("pending_name", a.pendingName);
  v("name_pending", a.namePending);
  v("blinks", a.blinks);
  v("last_blink_length", a.lastBlinkLength);
  v("resets", a.resets);
  v("reenumerations", a.reenumerations);
  v("frames_sent", a.framesSent);
  v("erase_requests", a.flash.eraseRequests);
  v("erased_sectors", a.flash.erasedSectors);
  v("sectors_written", a.flash.sectorsWritten);
  v("highest_address", a.flash.highestAddress);
  v("checksum", a.flash.checksum);
}

// The seen counter is stored with the rest, so a fault's skip and times window continues where it
// stood when the state was saved.
template <class V>
void VisitFault(Fault& f, V&& v) {
  v("kind", f.kind);
  v("service", f.serviceId);
  v("skip", f.skip);
  v("times", f.times);
  v("code", f.code);
  v("error", f.error);
  v("seen", f.seen);
}

}  // namespace

// Formats the whole state in memory under the lock and does the file work after releasing it, so
// other threads do not wait for the disk.
bool SaveState(const std::string& path) {
  std::ostringstream out;
  {
    World& w = TheWorld();
    std::lock_guard<std::mutex> g(w.mutex);
    out << "sysfs_root=" << Encode(w.sysfsRoot) << "\n";
    out << "next_index=" << w.nextIndex << "\n";
    // The number in the key is the position in the array, which is the numeric value of Call.
    // Reordering that enum changes the meaning of existing files.
    for (size_t c = 0; c < w.failures.size(); ++c) {
      out << "fail." << c << ".error=" << w.failures[c].error << "\nfail." << c << ".times=" << w.failures[c].times << "\n";
    }
    out << "adapters=" << w.adapters.size() << "\n";
    for (size_t i = 0; i < w.adapters.size(); ++i) {
      Adapter& a = w.adapters[i];
      const std::string prefix = "adapter." + std::to_string(i) + ".";
      VisitAdapter(a, [&](const char* key, auto& value) { out << prefix << key << "=" << Encode(value) << "\n"; });
      // One line per service, with the id in decimal: three requests for service 0x3E on the first
      // adapter give "adapter.0.requests.62=3".
      for (const auto& r : a.requests) out << prefix << "requests." << r.first << "=" << r.second << "\n";
      out << prefix << "faults=" << a.faults.size() << "\n";
      for (size_t k = 0; k < a.faults.size(); ++k) {
        const std::string faultPrefix = prefix + "fault." + std::to_string(k) + ".";
        VisitFault(a.faults[k], [&](const char* key, auto& value) { out << faultPrefix << key << "=" << Encode(value) << "\n"; });
      }
    }
  }
  // The text goes to a neighbouring file that then replaces the target by rename, so a reader
  // finds either the previous state or the complete new one, not a half-written file.
  const std::string temporary = path + ".tmp";
  {
    std::ofstream file(temporary, std::ios::binary | std::ios::trunc);
    file << out.str();
    // Flushing here brings a write error, such as a full disk, to light before the rename, so the
    // file at path keeps its previous content.
    if (!file.flush()) return false;
  }
  return std::rename(temporary.c_str(), path.c_str()) == 0;
}

// Collects all lines first and then looks fields up by key, so the order of lines does not matter.
// Sockets, the journal and the other interfaces are not in the file and stay as they are.
bool LoadState(const std::string& path) {
  std::ifstream file(path, std::ios::binary);
  if (!file) return false;
  std::map<std::string, std::string> values;
  std::string line;
  while (std::getline(file, line)) {
    // Splits at the first '='. Lines without one are skipped, and the last of several lines with
    // the same key wins.
    size_t eq = line.find('=');
    if (eq != std::string::npos) values[line.substr(0, eq)] = line.substr(eq + 1);
  }
  // A missing key leaves the field as it is: the current value for the world's own fields, the
  // default for adapters and faults, which are created fresh below.
  auto get = [&](const std::string& key, auto& value) {
    auto it = values.find(key);
    if (it != values.end()) Decode(it->second, value);
  };
  try {
    World& w = TheWorld();
    std::lock_guard<std::mutex> g(w.mutex);
    get("sysfs_root", w.sysfsRoot);
    get("next_index", w.nextIndex);
    for (size_t c = 0; c < w.failures.size(); ++c) {
      get("fail." + std::to_string(c) + ".error", w.failures[c].error);
      get("fail." + std::to_string(c) + ".times", w.failures[c].times);
    }
    size_t count = 0;
    get("adapters", count);
    w.adapters.assign(count, Adapter());
    for (size_t i = 0; i < count; ++i) {
      Adapter& a = w.adapters[i];
      const std::string prefix = "adapter." + std::to_string(i) + ".";
      VisitAdapter(a, [&](const char* key, auto& value) { get(prefix + key, value); });
      const std::string requests = prefix + "requests.";
      // The map is sorted, so all keys with this prefix stand together from lower_bound on, and
      // the loop ends at the first key without it. This is why the request counts need no stored
      // length.
      for (auto it = values.lower_bound(requests); it != values.end() && it->first.compare(0, requests.size(), requests) == 0; ++it) {
        a.requests[std::stoi(it->first.substr(requests.size()))] = static_cast<uint32_t>(std::stoul(it->second));
      }
      size_t faults = 0;
      get(prefix + "faults", faults);
      a.faults.assign(faults, Fault());
      for (size_t k = 0; k < faults; ++k) {
        const std::string faultPrefix = prefix + "fault." + std::to_string(k) + ".";
        VisitFault(a.faults[k], [&](const char* key, auto& value) { get(faultPrefix + key, value); });
      }
    }
  } catch (const std::exception&) {
    // Reached when a number does not parse or is out of range, or when a count is too large to
    // allocate. Unwinding has released the lock by then.
    return false;
  }
  return true;
}

}  // namespace ferrolink_sim
