// The TCP connection's thread class, a setting of each build of the decoder library: the support
// library's thread in the daemon, the Windows pieces' thread in the desktop library. The desktop one
// sits behind its own file, since the Windows headers and ACE's cannot share a translation unit.
#pragma once

#include <cstdint>

#if QMT_TCP_THREADS_WIN
#include <memory>

class TcpThread {
 public:
  TcpThread();
  virtual ~TcpThread();
  TcpThread(const TcpThread&) = delete;
  TcpThread& operator=(const TcpThread&) = delete;

  void Start(const char* name, uint32_t stackSize);
  // Waits for the thread (if one was started) and forgets it.
  void JoinAndReset();

 protected:
  virtual uint32_t Run() = 0;

 private:
  class Native;
  std::unique_ptr<Native> native_;
};
#else
#include "vq/zel/osdep/Thread.h"

using TcpThread = vq::zel::osdep::Thread;
#endif
