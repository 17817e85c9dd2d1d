/*
 * Reads the small text attributes in a USB device's directory and fills a DeviceRecord from them.
 * The functions without a directory descriptor pass AT_FDCWD to their At counterparts, and file
 * access goes through ReadSysfsAttributeAt. The serial text is split in place before the same
 * buffer is reused for bcdDevice. The record receives the raw status token and version;
 * StatusWordFor and FormatVersion turn such strings into display text.
 */
#include "SysfsAttributes.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <climits>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <string>

#include "TextUtilities.h"

namespace nFctl {

int32_t ReadSysfsAttribute(const char* directoryPath, const char* attribute,
                           char (&buffer)[kSysfsAttributeSize]) {
  return ReadSysfsAttributeAt(AT_FDCWD, directoryPath, attribute, buffer);
}

int32_t ReadSysfsAttributeAt(int directoryFd, const char* directoryPath, const char* attribute,
                             char (&buffer)[kSysfsAttributeSize]) {
  char path[PATH_MAX];
  std::memset(buffer, 0, sizeof buffer);
  const size_t directoryLength = std::strlen(directoryPath), attributeLength = std::strlen(attribute);
  // Refusing a sum equal to the array size keeps one byte for the NUL that the second memcpy
  // copies along.
  if (directoryLength + attributeLength >= sizeof path) return -1;
  std::memcpy(path, directoryPath, directoryLength);
  std::memcpy(path + directoryLength, attribute, attributeLength + 1);
  // A FIFO in the tree would block a plain open for good: open without blocking, then take regular
  // files only (every real attribute is one; reads of them do not heed O_NONBLOCK).
  int fd;
  do {
    fd = ::openat(directoryFd, path, O_RDONLY | O_CLOEXEC | O_NONBLOCK);
  } while (fd < 0 && errno == EINTR);
  if (fd < 0) return -1;
  struct stat info;
  if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
    ::close(fd);
    return -1;
  }
  ssize_t got;
  do {
    // One byte is held back, so the zeroed buffer still ends in NUL after a full read of 127
    // bytes.
    got = ::read(fd, buffer, sizeof buffer - 1);
  } while (got < 0 && errno == EINTR);
  ::close(fd);
  if (got <= 0) {
    std::memset(buffer, 0, sizeof buffer);
    return -1;
  }
  char* newline = static_cast<char*>(std::memchr(buffer, '\n', static_cast<size_t>(got)));
  // Clears the newline and whatever was read after it: "29ca\n" gives 5 bytes and becomes "29ca",
  // which the exact strcmp checks on the ids need.
  if (newline != nullptr) std::memset(newline, 0, static_cast<size_t>(buffer + got - newline));
  return 0;
}

bool IsAdapterUsbDevice(const char* directoryPath) { return IsAdapterUsbDeviceAt(AT_FDCWD, directoryPath); }

bool IsAdapterUsbDeviceAt(int directoryFd, const char* directoryPath) {
  char value[kSysfsAttributeSize];
  if (ReadSysfsAttributeAt(directoryFd, directoryPath, "idVendor", value) != 0 || std::strcmp(value, "29ca") != 0) {
    return false;
  }
  return ReadSysfsAttributeAt(directoryFd, directoryPath, "idProduct", value) == 0 && std::strcmp(value, "4481") == 0;
}

int32_t SplitSerialAttribute(char* text, DeviceRecord& record) {
  char* cursor = text;
  // "A-0123-Left-Arm" gives status "A" and serial "0123", and leaves the cursor at "Left-Arm", so
  // the name keeps its own hyphen.
  const char* status = NextToken(&cursor, "-");
  const char* serial = NextToken(&cursor, "-");
  // "A-0123-" fails here: the text ends after the separator, so NextToken sets the cursor to null.
  // The record is still untouched at this point.
  if (status == nullptr || serial == nullptr || cursor == nullptr || *cursor == '\0') return -1;
  BoundedCopy(record.status, status, sizeof record.status);
  BoundedCopy(record.serialNumber, serial, sizeof record.serialNumber);
  BoundedCopy(record.name, cursor, sizeof record.name);
  return 0;
}

int32_t ParseAdapterAttributes(const char* directoryPath, DeviceRecord& record) {
  return ParseAdapterAttributesAt(AT_FDCWD, directoryPath, record);
}

int32_t ParseAdapterAttributesAt(int directoryFd, const char* directoryPath, DeviceRecord& record) {
  char value[kSysfsAttributeSize];
  if (ReadSysfsAttributeAt(directoryFd, directoryPath, "serial", value) != 0) return -1;
  if (SplitSerialAttribute(value, record) != 0) return -1;
  // A failure from here on returns -1 with status, serial number and name already written to the
  // record.
  if (ReadSysfsAttributeAt(directoryFd, directoryPath, "bcdDevice", value) != 0) return -1;
  BoundedCopy(record.version, value, sizeof record.version);
  return 0;
}

const char* StatusWordFor(const char* token) {
  if (token[0] == '\0') return "Unknown";
  switch (std::toupper(static_cast<unsigned char>(token[0]))) {
    case 'A':
      return "Application";
    case 'B':
      return "Bootloader";
    default:
      return "Invalid";
  }
}

void FormatVersion(const char* raw, char (&version)[16]) {
  char major[3] = {};
  char minor[2] = {};
  char patch[2] = {};
  // "0213" becomes "02.1.3", "02" becomes "02.." and an empty string "..".
  size_t length = strnlen(raw, 4);
  if (length > 0) major[0] = raw[0];
  if (length > 1) major[1] = raw[1];
  if (length > 2) minor[0] = raw[2];
  if (length > 3) patch[0] = raw[3];
  std::snprintf(version, sizeof version, "%s.%s.%s", major, minor, patch);
}

}  // namespace nFctl
