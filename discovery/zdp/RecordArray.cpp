/*
 * Builds an array of records inside a caller's handle and keeps ownership of the string handles in
 * it straight. The order of calls is Size, then field writes and Commit for each record, then
 * Finish. The destructor steps in when Finish was not reached.
 */
#include "discovery/zdp/RecordArray.h"

#include <new>
#include <vector>

#include "discovery/winzel/fb/StringHandles.h"
#include "fbglue/HandleFields.h"

namespace zdp {

RecordArray::~RecordArray() {
  if (sized_ >= 0 && !finished_) Finish(0);
}

uint8_t* RecordArray::Record(int32_t k) const {
  return fbglue::BlockOf(*variable_) + 4 + recordBytes_ * static_cast<size_t>(k);
}

void RecordArray::DisposeStrings(int32_t from, int32_t to, bool clearFields) {
  for (int32_t k = from; k < to; ++k) {
    // Every field but the last (an int32) is a string handle in the records of this library.
    for (size_t offset = 0; offset + 4 < recordBytes_; offset += 4) {
      uint8_t* field = Record(k) + offset;
      void** handle = fbglue::LoadHandleField(field);
      if (handle == nullptr) continue;
      // Clearing comes before disposal so that the block does not refer to a freed handle.
      if (clearFields) fbglue::StoreHandleField(field, nullptr);
      DSDisposeHandle(handle);
    }
  }
}

int32_t RecordArray::Size(int32_t count, bool setCount) {
  // Three records of 16 bytes need 3 * 16 + 4 = 52 bytes.
  const size_t bytes = recordBytes_ * static_cast<size_t>(count) + 4;
  // Handles of old records beyond the new size leave the block with the resize.
  std::vector<void**> leaving;
  if (*variable_ != nullptr) {
    int32_t old = fbglue::DimensionSize(*variable_);
    for (int32_t k = count; k < old; ++k) {
      for (size_t offset = 0; offset + 4 < recordBytes_; offset += 4) {
        void** handle = fbglue::LoadHandleField(Record(k) + offset);
        if (handle != nullptr) leaving.push_back(handle);
      }
    }
  }
  int32_t status = fbglue::SizeHandleVariable(variable_, bytes);
  if (status != 0) return status;
  // Disposal waits until the resize has succeeded. On failure the old block still holds these
  // handles, and they must stay valid.
  for (void** handle : leaving) DSDisposeHandle(handle);
  if (setCount) fbglue::StoreField<int32_t>(fbglue::BlockOf(*variable_), count);
  sized_ = count;
  return 0;
}

void RecordArray::SetString(size_t offset, const NarrowString& text) {
  // The field may hold a handle from the caller's earlier array. Conversion can change the handle
  // variable, hence the store back afterwards.
  fbglue::StringHandle handle = reinterpret_cast<fbglue::StringHandle>(fbglue::LoadHandleField(Record(kept_) + offset));
  vq::zel::fb::StringToStringHandle(text, &handle);
  if (!fbglue::StoreHandleField(Record(kept_) + offset, fbglue::AsUHandle(handle))) {
    // The record did not take the handle, so nothing else would free it.
    DSDisposeHandle(fbglue::AsUHandle(handle));
    throw std::bad_alloc();
  }
}

void RecordArray::SetInt32(size_t offset, int32_t value) { fbglue::StoreField<int32_t>(Record(kept_) + offset, value); }

void RecordArray::Finish(size_t extraBytes) {
  finished_ = true;
  // This must precede the resize, while the dropped records are still in the block. With 5 sized
  // and 2 kept, records 2 to 4 are emptied.
  DisposeStrings(kept_, sized_, true);
  DSSetHSzClr(fbglue::AsUHandle(*variable_), recordBytes_ * static_cast<size_t>(kept_) + 4 + extraBytes);
  fbglue::StoreField<int32_t>(fbglue::BlockOf(*variable_), kept_);
}

}  // namespace zdp
