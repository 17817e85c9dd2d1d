/*
 * Models the FPGA's registers and watchdog under one lock and ties them to two optional files
 * named by environment variables. An accessor first passes BeginCall, which picks up a changed
 * control file and applies an injected status, then does its work in a second locked step. No
 * timer runs: a timeout is noticed when a read or watchdog command reaches ExpireLocked.
 * PublishStateLocked writes lights, watchdog state and reserve count to the state file. Outside
 * the constructor, methods ending in Locked need lock_ held, and they must not call the locking
 * ones, since the mutex is not recursive.
 */
#include "SimulatedFpga.h"

#include <sys/stat.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>

namespace fabriclink_sim {
namespace {

constexpr size_t kMaxControlFileBytes = 64 * 1024;

// The monotonic clock keeps changes to the wall clock from expiring the watchdog or shifting the
// times in the light log.
double NowSeconds() {
  timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<double>(ts.tv_sec) + static_cast<double>(ts.tv_nsec) * 1e-9;
}

size_t Index(Block block) { return static_cast<size_t>(block); }

// Base 0 lets the prefix choose the base: "0x10" gives 16, "010" gives 8 and "10" gives 10.
// Trailing blanks are accepted, but other trailing text fails the parse and leaves *out untouched.
bool ParseNumber(const std::string& text, long long* out) {
  if (text.empty()) return false;
  const char* begin = text.c_str();
  char* end = nullptr;
  long long v = std::strtoll(begin, &end, 0);
  if (end == begin) return false;
  while (*end == ' ' || *end == '\t') ++end;
  if (*end != '\0') return false;
  *out = v;
  return true;
}

// Stripping the carriage return as well lets control files with CRLF line ends work.
std::string Trim(const std::string& s) {
  size_t b = s.find_first_not_of(" \t\r");
  if (b == std::string::npos) return std::string();
  size_t e = s.find_last_not_of(" \t\r");
  return s.substr(b, e - b + 1);
}

}  // namespace

SimulatedFpga& SimulatedFpga::Instance() {
  static SimulatedFpga fpga;
  return fpga;
}

SimulatedFpga::SimulatedFpga() { ResetLocked(); }

// The switches are read at each use, so a test may set them after the library was loaded.
std::string SimulatedFpga::EnvPath(const char* name) {
  // getenv returns null for an unset variable, which std::string must not be built from. Unset and
  // empty therefore both come out as an empty path, which switches the file off.
  const char* p = std::getenv(name);
  return p != nullptr ? std::string(p) : std::string();
}

// Clears injections, creation failures and the created and live counts along with the registers,
// even while objects still exist.
void SimulatedFpga::ResetLocked() {
  Registers r{};
  r.inputVoltageRaw = 1994;  // about 12.5 V at the converter's scale
  r.secondaryAlive = true;
  r.watchdogTimeoutMs = 250;
  r.hardwareVersion = 0x2023;
  r.hardwareRevision = (23u << 20) | (0u << 12) | 5u;
  const uint32_t hw[4] = {0x4B455354u, 0x52454C30u, 0x48415244u, 0x00000001u};
  const uint32_t sw[4] = {0x4B455354u, 0x52454C30u, 0x42495446u, 0x00000017u};
  std::memcpy(r.hardwareGuid, hw, sizeof hw);
  std::memcpy(r.softwareGuid, sw, sizeof sw);
  r.softwareVersion = 0x2023;
  r.softwareRevision = (23u << 20) | (0u << 12) | 5u;
  r.bitfileName = "KestrelMain_2023.bit";
  regs_ = r;
  lightWrites_.clear();
  // A fixed seed makes the challenge sequence repeat after each reset. It must not be zero,
  // because the xorshift steps would then yield zero forever.
  rng_ = 0x9E3779B97F4A7C15ull;
  NextChallengeLocked();
  // No real file has this stamp, so the next Create or BeginCall reads the control file again and
  // applies its settings over these defaults.
  controlStamp_[0] = controlStamp_[1] = controlStamp_[2] = -1;
}

void SimulatedFpga::Reset() {
  std::lock_guard<std::mutex> guard(lock_);
  ResetLocked();
  PublishStateLocked();
}

void SimulatedFpga::NextChallengeLocked() {
  rng_ ^= rng_ << 13;
  rng_ ^= rng_ >> 7;
  rng_ ^= rng_ << 17;
  regs_.challenge = static_cast<uint32_t>(rng_ >> 16);
}

bool SimulatedFpga::Create(Block block, int32_t* status) {
  std::lock_guard<std::mutex> guard(lock_);
  // Reloading first lets a create_status line just written to the control file decide this very
  // creation.
  ReloadControlFileLocked();
  int32_t fail = regs_.createStatus[Index(block)];
  if (fail < 0) {
    if (status != nullptr && *status >= 0) *status = fail;
    return false;
  }
  ++regs_.created[Index(block)];
  ++regs_.live[Index(block)];
  return true;
}

void SimulatedFpga::Destroy(Block block) {
  std::lock_guard<std::mutex> guard(lock_);
  // Objects made before a Reset may be deleted after it, when the count is already zero; the check
  // keeps the unsigned count from wrapping.
  if (regs_.live[Index(block)] > 0) --regs_.live[Index(block)];
}

void SimulatedFpga::BeginCall(Block block, int32_t* status) {
  std::lock_guard<std::mutex> guard(lock_);
  ReloadControlFileLocked();
  size_t i = Index(block);
  if (regs_.injectCalls[i] == 0) return;
  // The injection is used up even if status is null or already holds an error. With calls set to
  // 2, the block's next two calls each take one, and the third runs normally.
  --regs_.injectCalls[i];
  if (status != nullptr && *status >= 0) *status = regs_.injectStatus[i];
}

void SimulatedFpga::ExpireLocked() {
  WatchdogState& w = regs_.watchdog;
  if (!w.booted || regs_.watchdogTimeoutMs == 0) return;
  // Time runs from the last accepted boot or feed answer. At a limit of 250 ms, exactly 250 ms
  // still passes and anything longer expires.
  if ((NowSeconds() - regs_.lastFeed) * 1000.0 <= regs_.watchdogTimeoutMs) return;
  // Clearing booted also makes a timeout count once, since the check above returns early until the
  // next boot.
  w.booted = false;
  w.alive = false;
  regs_.pending = 0;
  ++w.expirations;
  PublishStateLocked();
}

uint32_t SimulatedFpga::WatchdogStatusWord() {
  std::lock_guard<std::mutex> guard(lock_);
  ExpireLocked();
  uint32_t run = regs_.watchdog.booted ? 2u : 1u;
  // The run state fills the top two bits, then come 15 bits of expirations and 15 of power faults.
  // Stopped with one expiration and no faults gives 0x40008000; a count of 32768 reads as 0.
  return (run << 30) | ((regs_.watchdog.expirations & 0x7FFFu) << 15) |
         (regs_.powerFaultCount & 0x7FFFu);
}

bool SimulatedFpga::WatchdogAlive() {
  std::lock_guard<std::mutex> guard(lock_);
  ExpireLocked();
  return regs_.watchdog.alive;
}


// Booting and feeding each take two writes: the request sets pending, and the next write must be
// the answer to the current challenge. Expiry is checked first, so a feed that comes too late
// finds the watchdog stopped.
void SimulatedFpga::WatchdogCommand(uint16_t command) {
  std::lock_guard<std::mutex> guard(lock_);
  ExpireLocked();
  WatchdogState& w = regs_.watchdog;
  w.lastCommand = command;
  switch (command) {
    case kWatchdogBoot:
      // A boot request while running, like a feed request while stopped, leaves nothing pending,
      // so the answer that follows counts as bad.
      regs_.pending = w.booted ? 0 : 1;
      break;
    case kWatchdogFeed:
      regs_.pending = w.booted ? 2 : 0;
      break;
    case kWatchdogKill:
      if (w.booted) ++w.kills;
      w.booted = false;
      w.alive = false;
      regs_.pending = 0;
      break;
    default: {
      // The sender picks the salt and carries it in bits 8 to 14 of the answer itself: 0x9234
      // gives 0x12.
      uint8_t salt = static_cast<uint8_t>((command >> 8) & 0x7F);
      bool match = command != 0 && command == WatchdogAnswer(regs_.challenge, salt);
      if (regs_.pending == 0 || !match) {
        ++w.badAnswers;
      } else {
        if (regs_.pending == 1) {
          // Booting alone does not set alive; that takes the first accepted feed.
          w.booted = true;
          ++w.boots;
        } else {
          w.alive = true;
          ++w.feeds;
        }
        // An accepted boot answer starts the timeout too, so the first feed is due within one
        // period of it.
        regs_.lastFeed = NowSeconds();
        // A new challenge is drawn only after success, so an accepted answer cannot simply be
        // repeated, while a failed one leaves the challenge as it was.
        NextChallengeLocked();
      }
      // Right or wrong, an answer ends the exchange; another try needs a new boot or feed request.
      regs_.pending = 0;
      break;
    }
  }
  PublishStateLocked();
}












void SimulatedFpga::NotifyReserve() {
  std::lock_guard<std::mutex> guard(lock_);
  ++regs_.reserveCount;
  PublishStateLocked();
}

bool SimulatedFpga::WriteLed(int which, int value) {
  std::lock_guard<std::mutex> guard(lock_);
  // The status light takes 0 or 1, the two LEDs 0 to 3. A refused value changes nothing and is not
  // logged.
  int limit = which == 2 ? 1 : 3;
  if (value < 0 || value > limit) return false;
  int* target = which == 0 ? &regs_.lights.commLed
                           : which == 1 ? &regs_.lights.modeLed : &regs_.lights.statusLight;
  // The log drops its oldest entry when full, so it stays bounded if no test collects it.
  if (lightWrites_.size() == kMaxLightWrites) lightWrites_.pop_front();
  lightWrites_.push_back(LightWrite{static_cast<Light>(which), value, NowSeconds()});
  // Repeated values are logged above, but the state file is rewritten only when the light changes.
  if (*target != value) {
    *target = value;
    PublishStateLocked();
  }
  return true;
}

std::vector<LightWrite> SimulatedFpga::TakeLightWrites() {
  std::lock_guard<std::mutex> guard(lock_);
  std::vector<LightWrite> taken(lightWrites_.begin(), lightWrites_.end());
  lightWrites_.clear();
  return taken;
}


void SimulatedFpga::SetCreateStatus(Block block, int32_t status) {
  std::lock_guard<std::mutex> guard(lock_);
  // Only negative codes make creation fail, so anything else is stored as 0, meaning success.
  regs_.createStatus[Index(block)] = status < 0 ? status : 0;
}

// Replaces whatever injection the block still had; zero calls cancels it.
void SimulatedFpga::InjectCallStatus(Block block, int32_t status, uint32_t calls) {
  std::lock_guard<std::mutex> guard(lock_);
  regs_.injectStatus[Index(block)] = status;
  regs_.injectCalls[Index(block)] = calls;
}

void SimulatedFpga::ReloadControlFileLocked() {
  std::string controlPath = EnvPath("KESTREL_FABRICLINK_CONTROL");
  if (controlPath.empty()) return;
  struct stat st{};
  if (stat(controlPath.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return;
  long long stamp[3] = {static_cast<long long>(st.st_mtim.tv_sec),
                        static_cast<long long>(st.st_mtim.tv_nsec),
                        static_cast<long long>(st.st_size)};
  // An unchanged file is not applied again, so values set through the test functions, and
  // injections already used up, are not overwritten on every call.
  if (std::memcmp(stamp, controlStamp_, sizeof stamp) == 0) return;
  std::memcpy(controlStamp_, stamp, sizeof stamp);
  std::ifstream in(controlPath);
  std::string line;
  size_t total = 0;
  // The limit is tested before each line, so the line that crosses it is still applied. Keys
  // missing from the file keep their present values.
  while (total < kMaxControlFileBytes && std::getline(in, line)) {
    total += line.size() + 1;
    size_t eq = line.find('=');
    if (eq == std::string::npos) continue;
    ApplyControlLocked(Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
  }
}

void SimulatedFpga::ApplyControlLocked(const std::string& key, const std::string& value) {
  // The position here indexes the same arrays as Index(block), so the order must match the values
  // of Block.
  static const char* const kBlocks[3] = {"global", "power", "watchdog"};
  for (size_t i = 0; i < 3; ++i) {
    // Handled before the single-number parse below because the value has two fields: "-5 3" makes
    // the next three calls report -5. With a field missing or malformed, the line is ignored.
    if (key == std::string("inject_status_") + kBlocks[i]) {
      std::istringstream fields(value);
      std::string code, calls;
      long long c = 0, n = 0;
      fields >> code >> calls;
      if (ParseNumber(code, &c) && ParseNumber(calls, &n) && n >= 0) {
        regs_.injectStatus[i] = static_cast<int32_t>(c);
        regs_.injectCalls[i] = static_cast<uint32_t>(n);
      }
      return;
    }
  }
  long long v = 0;
  if (!ParseNumber(value, &v)) return;
  for (size_t i = 0; i < 3; ++i) {
    if (key == std::string("create_status_") + kBlocks[i]) {
      regs_.createStatus[i] = v < 0 ? static_cast<int32_t>(v) : 0;
      return;
    }
  }
  if (key == "input_voltage_raw") regs_.inputVoltageRaw = static_cast<int32_t>(v);
  else if (key == "user_rail_faults") regs_.userRailFaults = static_cast<uint32_t>(v);
  else if (key == "user_rail_fault_deltas") regs_.userRailFaultDeltas = static_cast<uint32_t>(v);
  else if (key == "user_button") regs_.userButton = v != 0;
  else if (key == "secondary_alive") regs_.secondaryAlive = v != 0;
  else if (key == "watchdog_timeout_ms") regs_.watchdogTimeoutMs = static_cast<uint32_t>(v);
  else if (key == "hardware_version") regs_.hardwareVersion = static_cast<uint16_t>(v);
  else if (key == "hardware_revision") regs_.hardwareRevision = static_cast<uint32_t>(v);
}

void SimulatedFpga::PublishStateLocked() {
  std::string statePath = EnvPath("KESTREL_FABRICLINK_STATE");
  if (statePath.empty()) return;
  const WatchdogState& w = regs_.watchdog;
  std::ostringstream out;
  out << "comm_led=" << regs_.lights.commLed << "\n"
      << "mode_led=" << regs_.lights.modeLed << "\n"
      << "status_light=" << regs_.lights.statusLight << "\n"
      << "watchdog_booted=" << (w.booted ? 1 : 0) << "\n"
      << "watchdog_alive=" << (w.alive ? 1 : 0) << "\n"
      << "watchdog_boots=" << w.boots << "\n"
      << "watchdog_feeds=" << w.feeds << "\n"
      << "watchdog_kills=" << w.kills << "\n"
      << "watchdog_bad_answers=" << w.badAnswers << "\n"
      << "watchdog_expirations=" << w.expirations << "\n"
      << "reserve_count=" << regs_.reserveCount << "\n";
  std::string text = out.str();
  // Writing to a temporary file and renaming it means a reader finds either the old state or the
  // new one, never half of it. The process id keeps two processes from sharing a temporary file.
  std::string tmp = statePath + ".tmp." + std::to_string(getpid());
  FILE* f = std::fopen(tmp.c_str(), "w");
  if (f == nullptr) return;
  bool ok = std::fwrite(text.data(), 1, text.size(), f) == text.size();
  // fclose comes first in the expression so the file is closed even after a short write. Its
  // result matters because buffered data may only fail to reach the file here.
  ok = std::fclose(f) == 0 && ok;
  if (!ok || std::rename(tmp.c_str(), statePath.c_str()) != 0) std::remove(tmp.c_str());
}

}  // namespace fabriclink_sim
