/*
 * Runs a helper thread that sleeps on the data and exit events and confirms its end through the
 * completion event. The owner sets exit, waits for completion, then calls Finish.
 */
#include "discovery/zdp/BrowseDataThread.h"

namespace zdp {

using vq::zel::osdep::NamedEvent;

zdpBrowseDataThread::zdpBrowseDataThread(const WideString& dataEventName, const WideString& completionEventName,
                                         BrowseContext* context)
    : context_(context) {
  data_ = std::make_unique<NamedEvent>(dataEventName, false, false);
  completion_ = std::make_unique<NamedEvent>(completionEventName, true, false);
  exit_ = std::make_unique<NamedEvent>(dataEventName + u"exit", true, false);
  // The name may open an event that already exists and is still set, which would end the new
  // thread at once.
  exit_->Reset();
  // Started last, because Run uses all three events immediately.
  Start("Browse-data", 0);
}

zdpBrowseDataThread::~zdpBrowseDataThread() {
  if (IsRunning() && exit_) exit_->Set();
  Finish();
}

void zdpBrowseDataThread::SignalData() { data_->Set(); }
void zdpBrowseDataThread::WaitData() { data_->Wait(); }
void zdpBrowseDataThread::SetExit() { exit_->Set(); }
void zdpBrowseDataThread::WaitCompletion() { completion_->Wait(); }

void zdpBrowseDataThread::Finish() {
  // Joins first, since Run still uses the events.
  Join();
  data_.reset();
  completion_.reset();
  exit_.reset();
}

uint32_t zdpBrowseDataThread::Run() {
  try {
    while (!exit_->IsSignalled()) {
      NamedEvent* events[2] = {data_.get(), exit_.get()};
      vq::zel::osdep::WaitForEvents(2, events, false, -1);
      // Exit is manual-reset, so it still reads as set after the wait.
      if (exit_->IsSignalled()) break;
    }
  } catch (...) {
    // A failed wait ends the thread; the browse must still see it complete.
  }
  completion_->Set();
  return 0;
}

}  // namespace zdp
