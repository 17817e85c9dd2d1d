// The recorded source line and file of every throw site of the support library.
//
// Logs and peers see these fixed pairs, which do not follow this tree's own line numbers, so each
// check throws through vq::zel::exception::Throw with its constant from here. Sections by source;
// add a new check's constant to its source's section.
#pragma once

#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace sites {

using exception::ThrowSite;

// ---- ./vq/zel/SafeInteger (header) ----
constexpr ThrowSite kSafeIntegerAdd{125, "./vq/zel/SafeInteger"};
constexpr ThrowSite kSafeIntegerMultiply{163, "./vq/zel/SafeInteger"};
constexpr ThrowSite kSafeIntegerToSigned{194, "./vq/zel/SafeInteger"};

// ---- vq/zel/StringBase (header) ----
constexpr ThrowSite kStringConstructOffset{691, "vq/zel/StringBase"};
// Append (other, pos, count) checks its start like the (other, pos, count) constructor and records
// the same location: a start past the end of other used to read outside its buffer.
constexpr ThrowSite kStringAppendOffset{691, "vq/zel/StringBase"};
// SubString refuses a start past the end with the same check and location, instead of reading
// outside the string.
constexpr ThrowSite kStringSubStringOffset{691, "vq/zel/StringBase"};
constexpr ThrowSite kStringCopyOffset{1175, "vq/zel/StringBase"};
constexpr ThrowSite kStringEraseOffset{1347, "vq/zel/StringBase"};
constexpr ThrowSite kStringReplaceOffset{1383, "vq/zel/StringBase"};
constexpr ThrowSite kStringReplaceTooLarge{1389, "vq/zel/StringBase"};

// ---- vq/zel/Utf8ToWide ----
constexpr ThrowSite kUtf8Bad2Byte{62, "vq/zel/Utf8ToWide"};
constexpr ThrowSite kUtf8Bad3Byte{76, "vq/zel/Utf8ToWide"};
constexpr ThrowSite kUtf8Bad4Byte{95, "vq/zel/Utf8ToWide"};
// The 5-byte form shares the location of the 6-byte form: both are the long forms past 0x1FFFFF.
constexpr ThrowSite kUtf8Bad5Byte{137, "vq/zel/Utf8ToWide"};
constexpr ThrowSite kUtf8Bad6Byte{137, "vq/zel/Utf8ToWide"};
constexpr ThrowSite kUtf8BadFirstByte{151, "vq/zel/Utf8ToWide"};
// A sequence that runs past the end of the input, in the counting and bulk decoders.
constexpr ThrowSite kUtf8TruncatedInCount{172, "vq/zel/Utf8ToWide"};
constexpr ThrowSite kUtf8ArrayNotConsumed{248, "vq/zel/Utf8ToWide"};
constexpr ThrowSite kUtf8BadOutputBuffer{277, "vq/zel/Utf8ToWide"};
constexpr ThrowSite kUtf8BufferNotConsumed{303, "vq/zel/Utf8ToWide"};
constexpr ThrowSite kUtf8TruncatedChar{327, "vq/zel/Utf8ToWide"};

// ---- vq/zel/WideToUtf8 ----
constexpr ThrowSite kWideToUtf8ArrayNotConsumed{209, "vq/zel/WideToUtf8"};
constexpr ThrowSite kWideToUtf8BadOutputBuffer{235, "vq/zel/WideToUtf8"};
constexpr ThrowSite kWideToUtf8BufferNotConsumed{267, "vq/zel/WideToUtf8"};

// ---- vq/zel/osdep/IConv ----
constexpr ThrowSite kIConvOpen{60, "vq/zel/osdep/IConv"};

// ---- vq/zel/osdep/CharacterAttributes ----
constexpr ThrowSite kCharacterAttributesLocale{110, "vq/zel/osdep/CharacterAttributes"};

// ---- vq/zel/osdep/Mutex ----
// The mutex checks are this tree's own: a failed lock or mutex creation is reported instead of
// ignored.
constexpr ThrowSite kMutexCreate{58, "vq/zel/osdep/Mutex"};
constexpr ThrowSite kMutexRecursionLimit{81, "vq/zel/osdep/Mutex"};
constexpr ThrowSite kMutexLock{86, "vq/zel/osdep/Mutex"};
constexpr ThrowSite kMutexTryLock{104, "vq/zel/osdep/Mutex"};

// ---- vq/zel/osdep/TickCounter ----
// This tree's own check: a unit of 0 would divide by zero.
constexpr ThrowSite kTickCounterZeroUnit{52, "vq/zel/osdep/TickCounter"};

// ---- vq/zel/osdep/Event ----
// This tree's own check: the event's mutex or condition variable could not be created.
constexpr ThrowSite kEventCreate{32, "vq/zel/osdep/Event"};

// ---- vq/zel/AutoBuffer ----
constexpr ThrowSite kAutoBufferRingWriteRoom{508, "vq/zel/AutoBuffer"};
constexpr ThrowSite kAutoBufferRingReadRoom{551, "vq/zel/AutoBuffer"};
constexpr ThrowSite kAutoBufferRingReadLength{583, "vq/zel/AutoBuffer"};
// This tree's own checks: a shrink or write past the held bytes, and a ring cursor outside its
// ring, are refused instead of wrapping or writing out of bounds.
constexpr ThrowSite kAutoBufferShrink{312, "vq/zel/AutoBuffer"};
constexpr ThrowSite kAutoBufferWriteAt{268, "vq/zel/AutoBuffer"};
constexpr ThrowSite kAutoBufferRingWriteCursor{512, "vq/zel/AutoBuffer"};
constexpr ThrowSite kAutoBufferRingReadCursor{579, "vq/zel/AutoBuffer"};
constexpr ThrowSite kAutoBufferRangeSize{96, "vq/zel/AutoBuffer"};

// ---- vq/zel/osdep/TextFile ----
constexpr ThrowSite kTextFileOpen{120, "vq/zel/osdep/TextFile"};

// ---- vq/zel/osdep/BinaryFile ----
constexpr ThrowSite kBinaryFileOpen{239, "vq/zel/osdep/BinaryFile"};
constexpr ThrowSite kBinaryFileFlush{444, "vq/zel/osdep/BinaryFile"};
constexpr ThrowSite kBinaryFileTruncate{467, "vq/zel/osdep/BinaryFile"};
// A byte count that cannot be reported as int32 (the numeric-cast check).
constexpr ThrowSite kBinaryFileCountCast{112, "vq/zel/NumericCast"};

// ---- vq/zel/osdep/Thread ----
constexpr ThrowSite kThreadRelativePriority{255, "vq/zel/osdep/Thread"};
constexpr ThrowSite kThreadPriorityLevel{265, "vq/zel/osdep/Thread"};
constexpr ThrowSite kThreadSetScheduling{319, "vq/zel/osdep/Thread"};
constexpr ThrowSite kThreadGetScheduling{337, "vq/zel/osdep/Thread"};
constexpr ThrowSite kThreadGetAffinity{350, "vq/zel/osdep/Thread"};
constexpr ThrowSite kThreadSetAffinity{357, "vq/zel/osdep/Thread"};
constexpr ThrowSite kThreadSetAffinityAll{366, "vq/zel/osdep/Thread"};
constexpr ThrowSite kThreadStackSize{448, "vq/zel/osdep/Thread"};
constexpr ThrowSite kThreadCreate{472, "vq/zel/osdep/Thread"};
// This tree's own checks: a second Start of a running thread, and a failed join.
constexpr ThrowSite kThreadStartTwice{430, "vq/zel/osdep/Thread"};
constexpr ThrowSite kThreadJoin{500, "vq/zel/osdep/Thread"};

// ---- netcomm/daemon/TCPConnection ----
// This tree's own check: the pipe that wakes the connection's threads could not be created.
constexpr ThrowSite kTCPConnectionStopPipe{140, "netcomm/daemon/TCPConnection"};

}  // namespace sites
}  // namespace zel
}  // namespace vq
