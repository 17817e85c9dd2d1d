/*
 * Judges sequence numbers, remembering out-of-window runs between calls.
 */
#include "netcomm/decoders/SequenceWindow.h"

bool SequenceWindow::passes(uint16_t last, uint16_t sequence) {
  int32_t s = sequence;
  if (inWindow(last, sequence)) {
    resyncProgress_ = 0;
    return true;
  }
  if (resyncProgress_ == 0) {
    lastOutOfWindow_ = s;
    resyncProgress_ = 1;
    return false;
  }
  if (s != lastOutOfWindow_ + 1) {
    // The breaking packet starts no new run: with last 100, the sequence 7, 9, 10, 11, 12 passes
    // at 12.
    resyncProgress_ = 0;
    return false;
  }
  lastOutOfWindow_ = s;
  if (++resyncProgress_ < kResyncCount) return false;
  resyncFlag_ = true;
  resyncProgress_ = 0;
  return true;
}
