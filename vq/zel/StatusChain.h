// StatusChain: the status object passed across library boundaries (factory functions of shared
// libraries, the portable registry's operations).
//
// A 32-bit status code in the HRESULT style (negative = error, positive = warning, 0 = success),
// an optional wide-text message, and an optional list of nested statuses (StatusItem) with further
// detail. A new chain holds 0x80004005, meaning "not yet set". Chains merge by severity and have a
// flattened form (see Flattening.h for the convention):
//   StatusItem   code (4 bytes), then the message's flattened WideString form (its non-zero UTF-8
//                byte count and bytes), or a 32-bit 0 when there is no message or it is empty
//   StatusChain  its own code and message as a StatusItem, then a 32-bit count of nested items and
//                each item's form (0 when there are none)
// A chain belongs to one thread at a time.
#pragma once

#include <cstdint>
#include <memory>

#include "vq/zel/StringBase.h"
#include "vq/zel/Vector.h"

namespace vq {
namespace zel {

class StatusItem {
 public:
  StatusItem() noexcept = default;
  StatusItem(int32_t code, const WideString* message);
  StatusItem(const StatusItem& other);
  StatusItem& operator=(const StatusItem& other);
  ~StatusItem();

  int32_t GetCode() const noexcept { return code_; }
  void SetCode(int32_t code) noexcept { code_ = code; }
  // Null when there is none.
  const WideString* GetMessage() const noexcept { return message_.get(); }

  uint32_t FlattenedSize() const;
  void Flatten(uint8_t*& cursor, const uint8_t* bufferEnd) const;
  // Replaces the item by the one read at cursor; on a throw the item and the cursor are unchanged.
  void Unflatten(const uint8_t*& cursor, const uint8_t* bufferEnd);

 private:
  int32_t code_ = 0;
  std::unique_ptr<WideString> message_;
};

class StatusChain {
 public:
  static constexpr int32_t kNotSet = static_cast<int32_t>(0x80004005u);

  // Code 0x80004005, no message, no nested statuses.
  StatusChain() noexcept;
  StatusChain(const StatusChain& other);
  // Copies code, message (or none) and nested statuses (or none).
  StatusChain& operator=(const StatusChain& other);
  ~StatusChain();

  int32_t GetCode() const noexcept { return code_; }
  void SetCode(int32_t code) noexcept { code_ = code; }

  // Null when there is none.
  const WideString* GetMessage() const noexcept { return message_.get(); }
  // Creates the message as a copy of text (empty for null) when the chain has none, and returns
  // the message; an existing message stays as it is.
  WideString& CreateMessage(const wchar_t* text = nullptr);
  void ClearMessage() noexcept;

  // Null when there are none.
  const Vector<StatusItem>* GetNested() const noexcept { return nested_.get(); }
  // The nested list, created empty when there is none.
  Vector<StatusItem>& EnsureNested();
  void ClearNested() noexcept;
  // Appends a copy of the chain's own code and message to its nested list.
  void PushSelf();

  // Severity merge: when other's code differs from this chain's and this one is not yet set, or
  // other's is an error, or this one is not an error and other's is a warning, this chain becomes a
  // copy of other. Success never replaces a warning or an error, a warning never an error, and an
  // equal code changes nothing.
  void Merge(const StatusChain& other);

  // Bytes Flatten writes (held at 0xFFFFFFFF instead of wrapping).
  uint32_t FlattenedSize() const;
  // BufferOverflow (no location), with nothing written, when the form does not fit.
  void Flatten(uint8_t*& cursor, const uint8_t* bufferEnd) const;
  // Replaces the chain by the one read at cursor. Too few bytes throw DeserializationError (no
  // location), a nested count above 0x1FFFFFFF OutOfRange, a count that the remaining bytes cannot
  // hold DeserializationError, a bad UTF-8 message InvalidSequence. On every failure the chain and
  // the cursor are left exactly as they were.
  void Unflatten(const uint8_t*& cursor, const uint8_t* bufferEnd);

  void Swap(StatusChain& other) noexcept;

 private:
  int32_t code_;
  std::unique_ptr<WideString> message_;
  std::unique_ptr<Vector<StatusItem>> nested_;
};

}  // namespace zel
}  // namespace vq
