/*
 * Joins TcpThread to the Windows thread class: the nested Native passes its Run on to the owner's
 * Run, while Start and JoinAndReset act on that Native.
 */
#include "netcomm/decoders/TcpThread.h"

#include "discovery/winzel/WinThread.h"

class TcpThread::Native : public vq::zel::osdep::win::Thread {
 public:
  explicit Native(TcpThread* owner) : owner_(owner) {}
  ~Native() override { Join(); }

 protected:
  uint32_t Run() override { return owner_->Run(); }

 private:
  TcpThread* owner_;
};

TcpThread::TcpThread() : native_(std::make_unique<Native>(this)) {}

TcpThread::~TcpThread() = default;

void TcpThread::Start(const char* name, uint32_t stackSize) { native_->Start(name, stackSize); }

void TcpThread::JoinAndReset() { native_->Join(); }
