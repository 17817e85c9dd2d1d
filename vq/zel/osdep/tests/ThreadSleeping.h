// Whether a thread of this process sleeps now (state S in its stat line): tests set or fire only
// once the waiters they mean to wake are blocked in their waits.
#pragma once

#include <fstream>
#include <string>

inline bool ThreadSleeping(long tid) {
  std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/stat");
  std::string line;
  std::getline(in, line);
  // The name in parentheses may hold spaces; the state follows its closing parenthesis.
  const size_t end = line.rfind(')');
  return end != std::string::npos && end + 2 < line.size() && line[end + 2] == 'S';
}
