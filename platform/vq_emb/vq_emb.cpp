/*
 * Answers the product ID, CPU load and disk space queries from the host, with one process-wide
 * State holding the overrides, the last counter sample and the call tally. A lookup tries the
 * in-process setting first, then the environment variable, then a built-in default, and does so at
 * each call, so a change takes effect at once. GetCPULoad turns the difference between two
 * cumulative samples into percentages and keeps the newer one as the next base. One mutex guards
 * the State, and the disk query drops it before calling statvfs.
 */
#include "vq_emb.h"

#include <sys/statvfs.h>

#include <cerrno>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string>
#include <vector>

#include "vq_emb_sim.h"

namespace {

// Tested before each line is read, so the line that crosses the limit is still used.
constexpr size_t kMaxStatBytes = 1 << 20;

// Cumulative jiffies of one CPU: user, nice, system, idle, iowait, irq, softirq, steal.
struct CpuTimes {
  unsigned long long t[8] = {};
};

struct State {
  std::mutex lock;
  bool haveTargetId = false;
  uint16_t targetId = 0;
  std::string procStatPath;
  std::string diskRoot;
  bool monitorInitialized = false;
  std::vector<CpuTimes> previous;
  uint32_t loadCalls = 0;
};

// Built on first use, so calls made during another file's static initialisation find a ready
// State.
State& S() {
  static State state;
  return state;
}

// A variable that is set but empty counts as unset.
std::string EnvOr(const char* name, const std::string& fallback) {
  const char* v = std::getenv(name);
  return (v != nullptr && *v != '\0') ? std::string(v) : fallback;
}

// Reads the per-CPU lines ("cpu0 ...", "cpu1 ..."); false when the file cannot be read or has none.
bool ReadCpuTimes(const std::string& overridePath, std::vector<CpuTimes>* out) {
  std::string path = overridePath.empty() ? EnvOr("VQ_EMB_PROC_STAT", "/proc/stat") : overridePath;
  std::ifstream in(path);
  if (!in) return false;
  // Cleared after the file has opened, so a failed open in CPULoadMonitorInit keeps the earlier
  // sample.
  out->clear();
  std::string line;
  size_t total = 0;
  while (total < kMaxStatBytes && std::getline(in, line)) {
    total += line.size() + 1;
    if (line.size() < 4 || line.compare(0, 3, "cpu") != 0 || line[3] < '0' || line[3] > '9') continue;
    std::istringstream fields(line);
    std::string name;
    fields >> name;
    CpuTimes c;
    for (auto& v : c.t) {
      // A failed read leaves the stream failed, so a short line such as "cpu0 5 6" gives 5, 6 and
      // six zeros.
      if (!(fields >> v)) v = 0;
    }
    out->push_back(c);
  }
  return !out->empty();
}

}  // namespace

extern "C" {

uint16_t GetTargetID(uint8_t* /*reserved*/) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  if (s.haveTargetId) return s.targetId;
  if (const char* v = std::getenv("VQ_EMB_TARGET_ID")) {
    char* end = nullptr;
    // Base 0 also reads a leading 0 as octal, so "010" is 8. Text such as "12x" stops before its
    // end and falls through to the default.
    unsigned long id = std::strtoul(v, &end, 0);
    if (end != v && *end == '\0' && id <= 0xFFFF) return static_cast<uint16_t>(id);
  }
  return VQ_EMB_DEFAULT_TARGET_ID;
}

int32_t CPULoadMonitorInit(uint32_t /*flags*/) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  s.monitorInitialized = true;
  return ReadCpuTimes(s.procStatPath, &s.previous) ? 0 : -2;
}

int32_t GetNumCPUs(void) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  std::vector<CpuTimes> now;
  // This read leaves the stored sample alone, so asking for the count does not shorten the next
  // load interval.
  if (!ReadCpuTimes(s.procStatPath, &now)) return 1;
  return static_cast<int32_t>(now.size());
}

int32_t GetCPULoad(VqEmbCpuLoad* records, int32_t count) {
  State& s = S();
  std::lock_guard<std::mutex> guard(s.lock);
  // Counted before the checks, so refused calls are included.
  ++s.loadCalls;
  std::vector<CpuTimes> now;
  // The limit for count comes from the file, so reading goes first; when both the file and the
  // arguments are bad, the result is -2.
  if (!ReadCpuTimes(s.procStatPath, &now)) return -2;
  if (records == nullptr || count < 1 || static_cast<size_t>(count) > now.size()) return -1;
  for (int32_t i = 0; i < count; ++i) {
    CpuTimes base = static_cast<size_t>(i) < s.previous.size() ? s.previous[i] : CpuTimes{};
    double d[8];
    double total = 0;
    for (int k = 0; k < 8; ++k) {
      unsigned long long a = now[i].t[k], b = base.t[k];
      d[k] = a >= b ? static_cast<double>(a - b) : 0.0;  // a counter that went back counts as idle time
      total += d[k];
    }
    VqEmbCpuLoad& r = records[i];
    r.cpuIndex = static_cast<uint64_t>(i);
    // Differences adding up to 200 give a scale of 0.5, so a difference of 60 becomes 30 percent.
    // When no counter moved, the zero scale avoids a division by zero.
    double scale = total > 0 ? 100.0 / total : 0.0;
    r.percent[0] = d[0] * scale;           // user
    r.percent[1] = d[1] * scale;           // nice
    r.percent[2] = d[2] * scale;           // system
    r.percent[3] = (d[5] + d[6]) * scale;  // irq + softirq
    r.percent[4] = d[3] * scale;           // idle
    r.percent[5] = d[4] * scale;           // iowait
    r.percent[6] = d[7] * scale;           // steal
    r.reserved = 0;
  }
  // The whole sample is stored even when count is smaller, so the interval restarts for the CPUs
  // left out too. Failed calls return earlier and keep the old base.
  s.previous = now;
  return 0;
}

int32_t GetRTDiskSpaceInfo(const char* path, uint64_t* totalBytes, uint64_t* freeBytes) {
  if (path == nullptr) return -EINVAL;
  std::string p(path);
  {
    State& s = S();
    std::lock_guard<std::mutex> guard(s.lock);
    // The slash in the second test keeps a path such as "/cache" from being taken for the
    // partition.
    if (p == "/c" || p.compare(0, 3, "/c/") == 0) {
      std::string root = s.diskRoot.empty() ? EnvOr("VQ_EMB_DISK_ROOT", "/") : s.diskRoot;
      // With root "/tmp/x", "/c/data" becomes "/tmp/x/data" and "/c" becomes the root itself.
      p = root + (p.size() > 2 ? p.substr(2) : std::string());
    }
  }
  struct statvfs st{};
  int rc;
  do {
    rc = statvfs(p.c_str(), &st);
  } while (rc != 0 && errno == EINTR);
  if (rc != 0) return -errno;
  if (totalBytes != nullptr) *totalBytes = static_cast<uint64_t>(st.f_blocks) * st.f_frsize;
  // f_bavail leaves out blocks reserved for privileged users, so this can be less than all the
  // unused space.
  if (freeBytes != nullptr) *freeBytes = static_cast<uint64_t>(st.f_bavail) * st.f_frsize;
  return 0;
}

}  // extern "C"

namespace vq_emb_sim {

void SetTargetID(uint16_t id) {
  std::lock_guard<std::mutex> guard(S().lock);
  S().haveTargetId = true;
  S().targetId = id;
}

void ClearTargetID() {
  std::lock_guard<std::mutex> guard(S().lock);
  S().haveTargetId = false;
}

void SetProcStatPath(const std::string& path) {
  std::lock_guard<std::mutex> guard(S().lock);
  S().procStatPath = path;
}

void SetDiskRoot(const std::string& dir) {
  std::lock_guard<std::mutex> guard(S().lock);
  S().diskRoot = dir;
}

uint32_t GetCpuLoadCalls() {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().loadCalls;
}

bool MonitorInitialized() {
  std::lock_guard<std::mutex> guard(S().lock);
  return S().monitorInitialized;
}

void Reset() {
  std::lock_guard<std::mutex> guard(S().lock);
  // The fields are cleared one by one because State holds the mutex locked here and cannot be
  // assigned as a whole.
  State& s = S();
  s.haveTargetId = false;
  s.targetId = 0;
  s.procStatPath.clear();
  s.diskRoot.clear();
  s.monitorInitialized = false;
  s.previous.clear();
  s.loadCalls = 0;
}

}  // namespace vq_emb_sim
