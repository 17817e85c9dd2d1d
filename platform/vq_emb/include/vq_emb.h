/* Stand-in for the maker's system-information library libvq_emb on a PC.
 *
 * The controller's daemon asks this library for the controller's product ID, the per-CPU load and the
 * disk space of its user partition. On a PC the stand-in answers from the host: /proc/stat for the
 * CPU load and statvfs for the disk. Tests steer it through vq_emb_sim.h (in-process) or through
 * environment variables (black-box):
 *   VQ_EMB_TARGET_ID   product ID that GetTargetID reports (decimal or 0x-hexadecimal);
 *   VQ_EMB_PROC_STAT   file read in place of /proc/stat;
 *   VQ_EMB_DISK_ROOT   directory that stands for the controller's "/c" partition (default "/").
 * All functions are thread-safe. */
#ifndef VQ_EMB_H
#define VQ_EMB_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Product ID reported when no override is set. */
#define VQ_EMB_DEFAULT_TARGET_ID 0x7A13u

/* One CPU's load since the previous GetCPULoad call (or since CPULoadMonitorInit), in percent of the
 * interval: user, nice, system, interrupt (hard and soft), idle, I/O wait, steal. 72 bytes: the CPU's
 * index, the seven figures, and a reserved field that is written as 0. */
typedef struct VqEmbCpuLoad {
  uint64_t cpuIndex;
  double percent[7];
  uint64_t reserved;
} VqEmbCpuLoad;

/* The product ID of the controller. *reserved must be 0 on entry and is left as it is. */
uint16_t GetTargetID(uint8_t* reserved);

/* Takes the baseline sample of the per-CPU counters. flags is reserved (0). Returns 0, or a negative
 * code when the counters cannot be read. Calling it again takes a new baseline. */
int32_t CPULoadMonitorInit(uint32_t flags);

/* Number of CPUs listed in the counters (at least 1). */
int32_t GetNumCPUs(void);

/* Fills records[0..count-1] with the load since the previous sample and takes a new sample.
 * Returns 0; -1 for a null records or a count outside 1..GetNumCPUs(); -2 when the counters cannot be
 * read. Without a previous sample the interval starts at the host's boot. */
int32_t GetCPULoad(VqEmbCpuLoad* records, int32_t count);

/* Size and free space, in bytes, of the file system that holds path; "/c" and paths below it name the
 * controller's user partition. Returns 0, or a negative errno value (with both outputs untouched). */
int32_t GetRTDiskSpaceInfo(const char* path, uint64_t* totalBytes, uint64_t* freeBytes);

#ifdef __cplusplus
}
#endif

#endif
