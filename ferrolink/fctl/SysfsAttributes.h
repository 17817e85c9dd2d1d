// Reading an adapter's USB device attributes from its sysfs directory.
//
// An adapter's directory holds idVendor "29ca", idProduct "4481", bcdDevice (four characters) and
// serial "<status letter>-<serial number>-<name>", where the name may itself contain "-".
#pragma once

#include <cstddef>
#include <cstdint>

#include "DeviceRecord.h"

namespace nFctl {

constexpr size_t kSysfsAttributeSize = 128;

// Opens directoryPath + attribute (directoryPath ends in "/"), zeroes buffer and reads one line of at
// most 127 characters, cut at its first newline. 0, or -1 when the file does not open, is not a
// regular file (a FIFO is refused without waiting for a writer) or yields nothing. The file is
// closed either way.
int32_t ReadSysfsAttribute(const char* directoryPath, const char* attribute, char (&buffer)[kSysfsAttributeSize]);

// The same three with the directory path taken relative to an open directory (AT_FDCWD: as above),
// which spares the kernel the root's path on every file of a refresh.
int32_t ReadSysfsAttributeAt(int directoryFd, const char* directoryPath, const char* attribute,
                             char (&buffer)[kSysfsAttributeSize]);
bool IsAdapterUsbDeviceAt(int directoryFd, const char* directoryPath);
int32_t ParseAdapterAttributesAt(int directoryFd, const char* directoryPath, DeviceRecord& record);

// True when idVendor reads exactly "29ca" and idProduct "4481" (case-sensitive); an unreadable
// attribute gives false.
bool IsAdapterUsbDevice(const char* directoryPath);

// Splits the serial attribute text (modified in place) into status token, serial number and name;
// the name is the unsplit rest after the separators that follow the serial number. Each field gets
// at most 99 characters. -1 when a part is missing, else 0.
int32_t SplitSerialAttribute(char* text, DeviceRecord& record);

// Fills status token, serial number and name from "serial" and the raw version from "bcdDevice"
// (at most 15 characters). 0, or -1 when either does not read or the serial does not split.
int32_t ParseAdapterAttributes(const char* directoryPath, DeviceRecord& record);

// The status word for a status token: by its first character in upper case, 'A' "Application",
// 'B' "Bootloader", anything else "Invalid"; an empty token "Unknown".
const char* StatusWordFor(const char* token);

// "%s.%s.%s" of the first two characters, the third and the fourth of a raw version, within the
// 16-byte version field; missing pieces stay empty.
void FormatVersion(const char* raw, char (&version)[16]);

}  // namespace nFctl
