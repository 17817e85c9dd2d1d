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

// ---- vq/zel/StringBase (flattened forms) ----
// A flattened narrow string whose last byte is not its NUL.
constexpr ThrowSite kStringUnflattenNoNul{1652, "vq/zel/StringBase"};

// ---- ./vq/zel/Vector (header) ----
constexpr ThrowSite kVectorAt{782, "./vq/zel/Vector"};

// ---- vq/zel/osdep/IntegerToString ----
constexpr ThrowSite kIntegerToStringBadRadix{33, "vq/zel/osdep/IntegerToString"};  // 1, above 36
constexpr ThrowSite kIntegerToStringZeroRadix{53, "vq/zel/osdep/IntegerToString"};
constexpr ThrowSite kIntegerToStringBufferExhausted{64, "vq/zel/osdep/IntegerToString"};

// ---- vq/zel/osdep/StringToInteger ----
constexpr ThrowSite kStringToIntegerBadRadix{88, "vq/zel/osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerMultiplyOverflow{110, "vq/zel/osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerAddOverflow{113, "vq/zel/osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerNotADigit{120, "vq/zel/osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerNoDigits{127, "vq/zel/osdep/StringToInteger"};
constexpr ThrowSite kStringToIntegerSignedRange{154, "vq/zel/osdep/StringToInteger"};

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
// This tree's own checks: a shrink past the held bytes, and a ring cursor outside its ring, are
// refused instead of wrapping or writing out of bounds.
constexpr ThrowSite kAutoBufferShrink{312, "vq/zel/AutoBuffer"};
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

// ---- vq/zel/osdep/path ----
constexpr ThrowSite kPathChangeDirectory{185, "vq/zel/osdep/path"};
constexpr ThrowSite kPathAddTrailingSeparatorEmpty{500, "vq/zel/osdep/path"};
constexpr ThrowSite kPathMakeDirectoryExists{514, "vq/zel/osdep/path"};
constexpr ThrowSite kPathMakeDirectoryMissing{516, "vq/zel/osdep/path"};
constexpr ThrowSite kPathMakeDirectoryFailed{519, "vq/zel/osdep/path"};
constexpr ThrowSite kPathRemoveDirectoryFailed{528, "vq/zel/osdep/path"};
constexpr ThrowSite kPathMakeDirectoryRelative{586, "vq/zel/osdep/path"};
constexpr ThrowSite kPathMakeDirectoryEmpty{613, "vq/zel/osdep/path"};
constexpr ThrowSite kPathMakeSymbolicLink{791, "vq/zel/osdep/path"};
constexpr ThrowSite kPathReadSymbolicLinkNotLink{878, "vq/zel/osdep/path"};
constexpr ThrowSite kPathReadSymbolicLinkStat{884, "vq/zel/osdep/path"};
constexpr ThrowSite kPathReadSymbolicLinkRead{890, "vq/zel/osdep/path"};
constexpr ThrowSite kPathRemoveEmptyDirectoryMissing{919, "vq/zel/osdep/path"};
constexpr ThrowSite kPathRemoveTreeMissing{936, "vq/zel/osdep/path"};
constexpr ThrowSite kPathRemoveTreeRelative{948, "vq/zel/osdep/path"};
constexpr ThrowSite kPathIsRegularFileRelative{980, "vq/zel/osdep/path"};
constexpr ThrowSite kPathIsRegularFileStat{1021, "vq/zel/osdep/path"};
constexpr ThrowSite kPathRemoveFileRelative{1038, "vq/zel/osdep/path"};
constexpr ThrowSite kPathRemoveFileFailed{1071, "vq/zel/osdep/path"};
constexpr ThrowSite kPathCopyRelative{1100, "vq/zel/osdep/path"};
constexpr ThrowSite kPathCopyTargetExists{1103, "vq/zel/osdep/path"};
constexpr ThrowSite kPathCopyWriteFailed{1134, "vq/zel/osdep/path"};
constexpr ThrowSite kPathCopyReadFailed{1137, "vq/zel/osdep/path"};
constexpr ThrowSite kPathCopyTreeRelative{1143, "vq/zel/osdep/path"};
constexpr ThrowSite kPathCopyTreeSourceMissing{1146, "vq/zel/osdep/path"};
constexpr ThrowSite kPathRenameRelative{1226, "vq/zel/osdep/path"};
constexpr ThrowSite kPathRenameFailed{1249, "vq/zel/osdep/path"};
constexpr ThrowSite kPathTempEmptyPrefix{1269, "vq/zel/osdep/path"};
constexpr ThrowSite kPathTempRelativeDirectory{1273, "vq/zel/osdep/path"};
constexpr ThrowSite kPathTempMissingDirectory{1275, "vq/zel/osdep/path"};
constexpr ThrowSite kPathTempCreate{1286, "vq/zel/osdep/path"};
// This tree's own checks. A path (or a name read from the file system) that the locale's code set
// cannot hold is refused instead of being turned into another path with '?'; so is a path with an
// embedded NUL, which the system would cut short.
constexpr ThrowSite kPathNotConvertible{1300, "vq/zel/osdep/path"};
constexpr ThrowSite kPathEmbeddedNul{1301, "vq/zel/osdep/path"};
// getcwd failed (the current directory was removed, or is too long).
constexpr ThrowSite kPathCurrentDirectory{1302, "vq/zel/osdep/path"};
// A temporary-file prefix holding '/' would place the file outside the directory asked for.
constexpr ThrowSite kPathTempPrefixSeparator{1303, "vq/zel/osdep/path"};
// Opening the target of a copy, and the close that reports whether its data were written.
constexpr ThrowSite kPathCopyOpenTarget{1304, "vq/zel/osdep/path"};
constexpr ThrowSite kPathCopyCloseTarget{1305, "vq/zel/osdep/path"};
// A tree operation that could not open, list or create an entry below its root.
constexpr ThrowSite kPathTreeOpen{1306, "vq/zel/osdep/path"};
constexpr ThrowSite kPathTreeLink{1307, "vq/zel/osdep/path"};
// No home directory for the application-data directory (HOME unset and no password entry).
constexpr ThrowSite kPathNoHomeDirectory{1308, "vq/zel/osdep/path"};

// ---- vq/zel/osdep/FindFiles ----
constexpr ThrowSite kFindFilesGlob{410, "vq/zel/osdep/FindFiles"};

// ---- vq/zel/osdep/CreateSharedUnixDir ----
constexpr ThrowSite kSharedDirNotDirectory{30, "vq/zel/osdep/CreateSharedUnixDir"};
constexpr ThrowSite kSharedDirChmod{37, "vq/zel/osdep/CreateSharedUnixDir"};
// This tree's own check: a shared file name that is not one plain component ("..", "a/b", empty)
// would place the file outside its shared directory.
constexpr ThrowSite kSharedFileBadName{45, "vq/zel/osdep/CreateSharedUnixDir"};

// ---- vq/zel/osdep/CreateSharedUnixFile ----
constexpr ThrowSite kSharedFileOpen{58, "vq/zel/osdep/CreateSharedUnixFile"};
constexpr ThrowSite kSharedFileChmod{68, "vq/zel/osdep/CreateSharedUnixFile"};
// This tree's own check: a lock file that is not a plain regular file with one link (a planted
// FIFO, device or hard link to another file) is refused before it is made world-writable.
constexpr ThrowSite kSharedFileNotPlain{72, "vq/zel/osdep/CreateSharedUnixFile"};

// ---- vq/zel/osdep/Mutex (named mutex) ----
constexpr ThrowSite kNamedMutexLock{369, "vq/zel/osdep/Mutex"};

// ---- vq/zel/osdep/SharedLibrary ----
constexpr ThrowSite kSharedLibraryNotLoaded{303, "vq/zel/osdep/SharedLibrary"};
constexpr ThrowSite kSharedLibrarySymbol{309, "vq/zel/osdep/SharedLibrary"};
constexpr ThrowSite kSharedLibraryLoadFromWithPath{581, "vq/zel/osdep/SharedLibrary"};
// This tree's own check: a symbol name the locale's code set cannot hold names no symbol.
constexpr ThrowSite kSharedLibrarySymbolName{310, "vq/zel/osdep/SharedLibrary"};
// ---- vq/zel/osdep/AbsTimeToString ----
constexpr ThrowSite kAbsTimeLocalTm{71, "vq/zel/osdep/AbsTimeToString"};
constexpr ThrowSite kAbsTimeUtcTm{90, "vq/zel/osdep/AbsTimeToString"};
constexpr ThrowSite kAbsTimeTooManyDigits{474, "vq/zel/osdep/AbsTimeToString"};

// ---- vq/zel/osdep/HostLookup ----
constexpr ThrowSite kHostLookupNotResolved{305, "vq/zel/osdep/HostLookup"};

// ---- vq/zel/osdep/IPAddress ----
constexpr ThrowSite kIPAddressBadFamily{247, "vq/zel/osdep/IPAddress"};
constexpr ThrowSite kIPAddressBadLength{251, "vq/zel/osdep/IPAddress"};
constexpr ThrowSite kIPAddressShortSockaddrIn{266, "vq/zel/osdep/IPAddress"};
constexpr ThrowSite kIPAddressShortSockaddrIn6{277, "vq/zel/osdep/IPAddress"};
// Also a socket address too short to hold its own family field.
constexpr ThrowSite kIPAddressBadSockaddrFamily{295, "vq/zel/osdep/IPAddress"};
constexpr ThrowSite kIPAddressParse{302, "vq/zel/osdep/IPAddress"};
constexpr ThrowSite kIPAddressNotIPv4{579, "vq/zel/osdep/IPAddress"};
constexpr ThrowSite kIPAddressRoomSockaddrIn{592, "vq/zel/osdep/IPAddress"};
constexpr ThrowSite kIPAddressRoomSockaddrIn6{604, "vq/zel/osdep/IPAddress"};
constexpr ThrowSite kIPAddressRoomSockaddrEmpty{621, "vq/zel/osdep/IPAddress"};

// ---- vq/zel/Guid ----
constexpr ThrowSite kGuidParseLength{222, "vq/zel/Guid"};
constexpr ThrowSite kGuidParseFormat{245, "vq/zel/Guid"};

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

// ---- vq/zel/osdep/ExternalApplication ----
constexpr ThrowSite kExternalApplicationRealTimeKernel{91, "vq/zel/osdep/ExternalApplication"};
constexpr ThrowSite kExternalApplicationStartState{141, "vq/zel/osdep/ExternalApplication"};
constexpr ThrowSite kExternalApplicationSpawn{281, "vq/zel/osdep/ExternalApplication"};
constexpr ThrowSite kExternalApplicationWaitPid{68, "vq/zel/osdep/ExternalApplication"};
constexpr ThrowSite kExternalApplicationTimeout{406, "vq/zel/osdep/ExternalApplication"};

// ---- vq/zel/osdep/KillProcess ----
constexpr ThrowSite kKillProcess{104, "vq/zel/osdep/KillProcess"};

}  // namespace sites
}  // namespace zel
}  // namespace vq
