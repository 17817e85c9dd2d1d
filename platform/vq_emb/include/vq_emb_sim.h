// In-process test controls of the libvq_emb stand-in. Each setting takes precedence over the
// matching environment variable of vq_emb.h; the Clear forms fall back to it.
#pragma once

#include <cstdint>
#include <string>

namespace vq_emb_sim {

void SetTargetID(uint16_t id);
void ClearTargetID();

// File read in place of /proc/stat (same format); empty restores the default.
void SetProcStatPath(const std::string& path);

// Directory that stands for the controller's "/c"; empty restores the default.
void SetDiskRoot(const std::string& dir);

// Number of GetCPULoad calls so far and whether CPULoadMonitorInit was called.
uint32_t GetCpuLoadCalls();
bool MonitorInitialized();

// Forgets every setting, sample and counter.
void Reset();

}  // namespace vq_emb_sim
