// Whether a thread of this process carries a given name, read from /proc.
#pragma once

#include <dirent.h>

#include <fstream>
#include <string>

inline bool ProcessHasThreadNamed(const std::string& name) {
  DIR* dir = ::opendir("/proc/self/task");
  if (dir == nullptr) return false;
  bool found = false;
  while (dirent* entry = ::readdir(dir)) {
    if (entry->d_name[0] == '.') continue;
    std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
    std::string line;
    if (std::getline(comm, line) && line == name) found = true;
  }
  ::closedir(dir);
  return found;
}
