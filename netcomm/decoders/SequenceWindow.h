// The sequence window of the driver-station decoders.
//
// A control packet numbered s is taken when it lies just above the last accepted number L
// (L < s <= L + 5, plain integers, no wrap-around at 65535). After the driver station's count jumps (a
// restart, or the wrap from 65535 to 0), the third packet of a consecutive run outside the window is
// taken and the window moves there; the resync flag then reports the jump to the link object.
//
// Any accept ends a resync run. Otherwise a run counted on from an old resync could pass the resync
// count without ever equalling it, and the window would stay stuck for as long as the driver station
// kept counting. Not locked: the network thread is its only user.
#pragma once

#include <cstdint>

class SequenceWindow {
 public:
  static constexpr int32_t kWindow = 5;
  static constexpr int32_t kResyncCount = 3;

  // Whether sequence lies in the window above last (no state involved).
  static bool inWindow(uint16_t last, uint16_t sequence) {
    return sequence > last && static_cast<int32_t>(sequence) <= last + kWindow;
  }

  // Whether a packet numbered sequence passes, given the last accepted number: in the window, or as
  // the end of a resync run, which also raises the resync flag.
  bool passes(uint16_t last, uint16_t sequence);

  void raiseResyncFlag() { resyncFlag_ = true; }
  // Returns the resync flag and clears it.
  bool takeResyncFlag() {
    bool flag = resyncFlag_;
    resyncFlag_ = false;
    return flag;
  }

 private:
  int32_t lastOutOfWindow_ = 0;
  int32_t resyncProgress_ = 0;
  bool resyncFlag_ = false;
};
