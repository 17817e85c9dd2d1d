// QMT_DuvEzarIdadez: the robot communication daemon. Takes no arguments and reads no configuration;
// diagnostics go to standard output.
#include <ace/OS_main.h>

#include <cstdio>

#include "netcomm/daemon/DaemonMain.h"

// ACE's managed main sets up and tears down ACE's singletons around the daemon.
int ACE_TMAIN(int /*argc*/, ACE_TCHAR* /*argv*/[]) {
  // Line-buffered even into a pipe or file, so that the lines of all threads appear in order.
  std::setvbuf(stdout, nullptr, _IOLBF, 0);
  return DaemonMain();
}
