// The figures read from /proc: free memory from a meminfo file (StatusFigures::ReadFreeKiB) and
// the per-CPU times of a stat file (the system-information stand-in's GetNumCPUs and GetCPULoad).
// The first byte splits the rest into two stat snapshots, written in turn to one temporary file,
// which is removed after every input; the whole rest is also read as a meminfo file. Checked: the
// CPU count is the number of "cpu<digit>" lines; every load figure is a number from 0 to 100 (within rounding), and
// one CPU's seven figures add up to 100 (or are all 0 when its times did not move); a free-memory
// figure is only found after a line break.
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "netcomm/link/StatusFigures.h"
#include "vq_emb.h"
#include "vq_emb_sim.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// A temporary file of this input; removed with the object.
class TempFile {
 public:
  TempFile() {
    // Memory-backed when possible: creating and removing a file on a busy disk costs milliseconds.
    const char* dir = std::getenv("TMPDIR");
    struct stat st;
    const bool shm = ::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0;
    path_ = std::string(dir != nullptr && *dir != '\0' ? dir : shm ? "/dev/shm" : "/tmp") + "/procfuzz-XXXXXX";
    const int fd = ::mkstemp(&path_[0]);
    Check(fd >= 0);
    ::close(fd);
  }
  ~TempFile() { ::unlink(path_.c_str()); }
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;

  const std::string& path() const { return path_; }
  void Write(const uint8_t* data, size_t size) const {
    const int fd = ::open(path_.c_str(), O_WRONLY | O_TRUNC | O_CLOEXEC);
    Check(fd >= 0);
    for (size_t done = 0; done < size;) {
      const ssize_t n = ::write(fd, data + done, size - done);
      Check(n > 0);
      done += static_cast<size_t>(n);
    }
    ::close(fd);
  }

 private:
  std::string path_;
};

// Lines as the stand-in reads them (std::getline): a last line without a line break counts.
size_t CpuLines(const uint8_t* data, size_t size) {
  size_t n = 0;
  for (size_t start = 0; start < size;) {
    const uint8_t* end = static_cast<const uint8_t*>(std::memchr(data + start, '\n', size - start));
    const size_t length = end != nullptr ? static_cast<size_t>(end - (data + start)) : size - start;
    const uint8_t* line = data + start;
    n += length >= 4 && std::memcmp(line, "cpu", 3) == 0 && line[3] >= '0' && line[3] <= '9';
    start += length + 1;
  }
  return n;
}

void CheckLoads(int32_t cpus) {
  std::vector<VqEmbCpuLoad> records(static_cast<size_t>(cpus));
  Check(GetCPULoad(records.data(), cpus) == 0);
  for (int32_t i = 0; i < cpus; ++i) {
    const VqEmbCpuLoad& r = records[static_cast<size_t>(i)];
    Check(r.cpuIndex == static_cast<uint64_t>(i));
    double sum = 0;
    // Within rounding: one busy figure of 11 jiffies is 100 / 11 * 11, a hair above 100.
    for (int k = 0; k < 7; ++k) {
      Check(std::isfinite(r.percent[k]) && r.percent[k] >= 0 && r.percent[k] <= 100 + 1e-9);
      sum += r.percent[k];
    }
    Check(sum == 0 || std::fabs(sum - 100) < 1e-6);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0 || size > (1u << 16)) return 0;
  const size_t split = 1 + data[0] * (size - 1) / 255;
  const uint8_t* rest = data + 1;
  const size_t restSize = size - 1;
  TempFile file;

  file.Write(rest, restSize);
  unsigned long long kib = 0;
  if (StatusFigures::ReadFreeKiB(file.path(), &kib)) {
    Check(std::memchr(rest, '\n', restSize) != nullptr);
  }

  vq_emb_sim::Reset();
  vq_emb_sim::SetProcStatPath(file.path());
  // The first snapshot against none (all times from zero), then the second against the first.
  const uint8_t* first = data + 1;
  const size_t firstSize = split - 1;
  const uint8_t* second = data + split;
  const size_t secondSize = size - split;
  file.Write(first, firstSize);
  const size_t lines = CpuLines(first, firstSize);
  const int32_t cpus = GetNumCPUs();
  Check(cpus == (lines == 0 ? 1 : static_cast<int32_t>(lines)));
  if (lines > 0) CheckLoads(cpus);
  file.Write(second, secondSize);
  const size_t secondLines = CpuLines(second, secondSize);
  Check(GetNumCPUs() == (secondLines == 0 ? 1 : static_cast<int32_t>(secondLines)));
  if (secondLines > 0) CheckLoads(static_cast<int32_t>(secondLines));
  vq_emb_sim::Reset();
  return 0;
}
