// The "Browse-data" thread that stands beside a browse and learns through named events when
// results arrive (the data event) and when the browse has ended (the exit event); it then sets the
// completion event, which the browse waits for before it joins the thread.
//
// Events, named after the browse context's address:
//   data:       "DiscoveredDeviceEvent_%p", auto-reset, initially clear;
//   completion: "DiscoveredDeviceCallbackEvent_%p", manual-reset, initially clear;
//   exit:       the data event's name followed by "exit", manual-reset, reset once more after
//               creation.
// A second thread made for a context at the same address while the first lives opens the same
// events. The thread touches nothing of the browse's results (there is no snapshot hook here).
#pragma once

#include <memory>

#include "discovery/winzel/NamedEvent.h"
#include "discovery/winzel/WinThread.h"
#include "discovery/zdp/BrowseContext.h"

namespace zdp {

class zdpDataThread : public vq::zel::osdep::win::Thread {
 public:
  virtual void SignalData() = 0;
  virtual void WaitData() = 0;
};

class zdpBrowseDataThread final : public zdpDataThread {
 public:
  // Creates the three events (a failure throws WinError; what was created is closed) and starts the
  // thread, named "Browse-data", with the default stack size.
  zdpBrowseDataThread(const WideString& dataEventName, const WideString& completionEventName,
                      BrowseContext* context);
  // Sets the exit event when the thread still runs (so that it always ends), joins it and closes
  // the events.
  ~zdpBrowseDataThread() override;

  void SignalData() override;
  void WaitData() override;
  void SetExit();
  // Waits without time-out until the thread has seen the exit event.
  void WaitCompletion();
  // Joins the thread and closes the events.
  void Finish();

  BrowseContext* Context() const { return context_; }

 protected:
  uint32_t Run() override;

 private:
  BrowseContext* context_;
  std::unique_ptr<vq::zel::osdep::NamedEvent> data_;
  std::unique_ptr<vq::zel::osdep::NamedEvent> completion_;
  std::unique_ptr<vq::zel::osdep::NamedEvent> exit_;
};

}  // namespace zdp
