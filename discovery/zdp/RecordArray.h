// An output array of the environment whose elements are records of 4-byte fields (string handles,
// then one int32 as the last field), laid out for the environment's x86 layout: a 32-bit count, then record k at
// byte 4 + k * record size.
//
// The exports fill their results through it. Size creates the caller's handle (DSNewHClr) or
// resizes it (DSSetHSzClr: new bytes zero, string handles of records that stay are reused). Records
// are written one at a time at index Kept() and counted by Commit. Finish shrinks the handle to the
// kept records plus room the caller asks for (the result of that resize is ignored) and stores the
// count. The destructor finishes an array that was sized but not finished (an export that threw),
// so the handle always ends with a count that matches whole records.
//
// String handles the environment can no longer reach are disposed: those of old records beyond the
// new size when Size shrinks the array, and those of records at or beyond the kept count when
// Finish shrinks it (their fields are cleared first, so no freed handle stays in the block).
#pragma once

#include <cstddef>
#include <cstdint>

#include "discovery/zdp/DiscoveryTypes.h"
#include "fbglue/Handles.h"

namespace zdp {

class RecordArray {
 public:
  // variable: the caller's handle variable (not null); recordBytes: a multiple of 4.
  RecordArray(fbglue::ArrayHandle* variable, size_t recordBytes) : variable_(variable), recordBytes_(recordBytes) {}
  ~RecordArray();
  RecordArray(const RecordArray&) = delete;
  RecordArray& operator=(const RecordArray&) = delete;

  // Room for count records; the run time's status (0 on success). With setCount the count is
  // stored at once, otherwise it is written by Finish.
  int32_t Size(int32_t count, bool setCount);

  int32_t Kept() const { return kept_; }
  // Stores text (its bytes as they are) in the string-handle field at offset of record Kept(),
  // reusing a handle already there. Throws FBErrorException when the handle cannot be sized.
  void SetString(size_t offset, const NarrowString& text);
  void SetInt32(size_t offset, int32_t value);
  // Counts record Kept() as written.
  void Commit() { ++kept_; }

  // Resizes to Kept() records plus extraBytes (result ignored) and stores the count.
  void Finish(size_t extraBytes);

 private:
  uint8_t* Record(int32_t k) const;
  void DisposeStrings(int32_t from, int32_t to, bool clearFields);

  fbglue::ArrayHandle* variable_;
  size_t recordBytes_;
  int32_t sized_ = -1;  // records the handle has room for; -1: not sized
  int32_t kept_ = 0;
  bool finished_ = false;
};

}  // namespace zdp
