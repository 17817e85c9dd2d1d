/*
 * Implements copying, merging and flattening of status codes with optional messages and nested
 * items. Items and chains share one code-and-message form, so a chain is written as its own code
 * and message, a count, then each item through the item's Flatten. Sizes are computed with
 * saturating additions and checked against the room before writing. Reading goes into temporaries
 * that are committed only once everything has parsed.
 */
#include "vq/zel/StatusChain.h"

#include <utility>

#include "vq/zel/FlattenString.h"
#include "vq/zel/Flattening.h"
#include "vq/zel/ThrowSites.h"

namespace vq {
namespace zel {

namespace {

using flattening::LoadU32;
using flattening::RequireBytes;
using flattening::SaturatingAdd;
using flattening::StoreU32;

// The smallest flattened item: a code and a zero message word.
constexpr uint32_t kMinimumItemSize = 8;
// Counts above this cannot be sized in 32 bits.
constexpr uint32_t kMaximumNestedCount = 0x1FFFFFFFu;

// Deep copy in which null stays null, so copied items and chains never share a message or a list.
std::unique_ptr<WideString> CopyOf(const WideString* message) {
  return message == nullptr ? nullptr : std::unique_ptr<WideString>(new WideString(*message));
}

std::unique_ptr<Vector<StatusItem>> CopyOf(const Vector<StatusItem>* nested) {
  return nested == nullptr ? nullptr
                           : std::unique_ptr<Vector<StatusItem>>(new Vector<StatusItem>(*nested));
}

// ---- the code-and-message form shared by items and chains ----

uint32_t MessageSize(const WideString* message) {
  // An empty message is sized like a missing one: a single zero word. The difference is lost in
  // flattening, and both read back as null.
  return message == nullptr || message->IsEmpty() ? 4 : FlattenedSize(*message);
}

uint32_t CodeAndMessageSize(const WideString* message) {
  return SaturatingAdd(4, MessageSize(message));
}

// Writes at c; the caller has checked the room.
void WriteCodeAndMessage(int32_t code, const WideString* message, uint8_t*& c,
                         const uint8_t* end) {
  StoreU32(c, static_cast<uint32_t>(code));
  c += 4;
  if (message == nullptr || message->IsEmpty()) {
    StoreU32(c, 0);
    c += 4;
  } else {
    Flatten(*message, c, end);
  }
}

// Reads at c into code and message; c advances only on success.
void ReadCodeAndMessage(int32_t& code, std::unique_ptr<WideString>& message, const uint8_t*& c,
                        const uint8_t* end) {
  RequireBytes(c, end, 8);
  // The 8 bytes just checked cover the code and the message's first word, so both loads stay
  // inside the input.
  const int32_t readCode = static_cast<int32_t>(LoadU32(c));
  const uint8_t* p = c + 4;
  std::unique_ptr<WideString> readMessage;
  if (LoadU32(p) == 0) {
    p += 4;
  } else {
    // p still stands on the non-zero count word, because Unflatten reads that word itself as the
    // start of the string's form.
    readMessage.reset(new WideString());
    Unflatten(*readMessage, p, end);
  }
  // Nothing from here on can throw, so code, message and cursor change together or not at all.
  code = readCode;
  message = std::move(readMessage);
  c = p;
}

}  // namespace

// ---- StatusItem ----

StatusItem::StatusItem(int32_t code, const WideString* message)
    : code_(code), message_(CopyOf(message)) {}

StatusItem::StatusItem(const StatusItem& other)
    : code_(other.code_), message_(CopyOf(other.message_.get())) {}

StatusItem& StatusItem::operator=(const StatusItem& other) {
  if (this != &other) {
    // The message is copied first because the allocation may throw; the code is then still the old
    // one.
    message_ = CopyOf(other.message_.get());
    code_ = other.code_;
  }
  return *this;
}

StatusItem::~StatusItem() = default;

uint32_t StatusItem::FlattenedSize() const { return CodeAndMessageSize(message_.get()); }

void StatusItem::Flatten(uint8_t*& cursor, const uint8_t* bufferEnd) const {
  flattening::RequireRoom(cursor, bufferEnd, FlattenedSize());
  WriteCodeAndMessage(code_, message_.get(), cursor, bufferEnd);
}

void StatusItem::Unflatten(const uint8_t*& cursor, const uint8_t* bufferEnd) {
  ReadCodeAndMessage(code_, message_, cursor, bufferEnd);
}

// ---- StatusChain ----

StatusChain::StatusChain() noexcept : code_(kNotSet) {}

StatusChain::StatusChain(const StatusChain& other)
    : code_(other.code_),
      message_(CopyOf(other.message_.get())),
      nested_(CopyOf(other.nested_.get())) {}

StatusChain& StatusChain::operator=(const StatusChain& other) {
  if (this != &other) {
    // The copy does all the allocating; if it throws, this chain is untouched, and otherwise the
    // swap cannot fail.
    StatusChain copy(other);
    Swap(copy);
  }
  return *this;
}

StatusChain::~StatusChain() {
  ClearNested();
  ClearMessage();
}

void StatusChain::Swap(StatusChain& other) noexcept {
  std::swap(code_, other.code_);
  message_.swap(other.message_);
  nested_.swap(other.nested_);
}

WideString& StatusChain::CreateMessage(const wchar_t* text) {
  if (!message_) message_.reset(new WideString(text));
  return *message_;
}

void StatusChain::ClearMessage() noexcept { message_.reset(); }

Vector<StatusItem>& StatusChain::EnsureNested() {
  if (!nested_) nested_.reset(new Vector<StatusItem>());
  return *nested_;
}

void StatusChain::ClearNested() noexcept { nested_.reset(); }

void StatusChain::PushSelf() {
  // The copy is complete before the list is touched. It carries only code and message, not the
  // nested items already present.
  const StatusItem self(code_, message_.get());
  EnsureNested().PushBack(self);
}

void StatusChain::Merge(const StatusChain& other) {
  const int32_t a = other.code_;
  const int32_t b = code_;
  if (a == b) return;
  // kNotSet is negative itself, so without the first test a success or warning could not replace
  // it. Between two different errors, or two different warnings, other wins: a chain at 1 merged
  // with 2 becomes 2, while merging 0 into it changes nothing.
  if (b == kNotSet || a < 0 || (b >= 0 && a != 0)) *this = other;
}

uint32_t StatusChain::FlattenedSize() const {
  // A chain with no message and no nested items takes 4 + 4 + 4 = 12 bytes; each nested item
  // without a message adds 8.
  uint32_t size = SaturatingAdd(CodeAndMessageSize(message_.get()), 4);
  if (nested_) {
    for (const StatusItem* p = nested_->Begin(); p != nested_->End(); ++p) {
      size = SaturatingAdd(size, p->FlattenedSize());
    }
  }
  return size;
}

void StatusChain::Flatten(uint8_t*& cursor, const uint8_t* bufferEnd) const {
  // This covers the nested items too, so running out of room is found before the first byte is
  // written.
  flattening::RequireRoom(cursor, bufferEnd, FlattenedSize());
  uint8_t* c = cursor;
  WriteCodeAndMessage(code_, message_.get(), c, bufferEnd);
  const uint32_t count = nested_ ? nested_->Size() : 0;
  StoreU32(c, count);
  c += 4;
  for (uint32_t i = 0; i < count; ++i) (*nested_)[i].Flatten(c, bufferEnd);
  // The caller's cursor moves only after the last item is written.
  cursor = c;
}

void StatusChain::Unflatten(const uint8_t*& cursor, const uint8_t* bufferEnd) {
  // Everything is read into a new chain first, so a failure leaves this one and the cursor alone.
  StatusChain read;
  const uint8_t* c = cursor;
  ReadCodeAndMessage(read.code_, read.message_, c, bufferEnd);
  RequireBytes(c, bufferEnd, 4);
  const uint32_t count = LoadU32(c);
  c += 4;
  if (count != 0) {
    // 0x1FFFFFFF items of 8 bytes make 0xFFFFFFF8, which still fits 32 bits; one more would reach
    // 2^32. Testing this first gives such counts OutOfRange rather than DeserializationError.
    if (count > kMaximumNestedCount) {
      exception::Throw<exception::OutOfRange>(sites::kSafeIntegerMultiply);
    }
    // Every item takes at least 8 bytes: a count the rest of the input cannot hold is refused
    // before any memory is reserved for it.
    if (count > flattening::Room(c, bufferEnd) / kMinimumItemSize) {
      // With 20 bytes left the limit is 20 / 8 = 2, so a count of 3 ends here.
      exception::ThrowWithoutLocation<exception::DeserializationError>();
    }
    Vector<StatusItem>& nested = read.EnsureNested();
    for (uint32_t i = 0; i < count; ++i) {
      StatusItem item;
      // Items may be longer than 8 bytes, so each one still checks its own bounds as it advances
      // c.
      item.Unflatten(c, bufferEnd);
      nested.PushBack(item);
    }
  }
  // Swap cannot throw; the old contents move into read and are freed when it goes out of scope.
  Swap(read);
  cursor = c;
}

}  // namespace zel
}  // namespace vq
