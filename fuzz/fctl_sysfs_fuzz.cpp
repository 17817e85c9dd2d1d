// Fuzzes fctl's discovery of adapters in sysfs: a small tree of USB device entries is built on disk
// from the input in a fresh temporary directory for each run (removed again at its end), then read
// with DeviceList::Refresh and with ReadSysfsAttributeAt, IsAdapterUsbDeviceAt and
// ParseAdapterAttributesAt one entry at a time. The attribute reads are checked against what was
// written, the list against the entry-wise reads, and each serial text goes through the serial
// split, the status word, the version text and the hardware-address rule (HardwareAddressForSerial).
//
// Input: chunks (ChunkReader: a flags byte, a big-endian 2-byte length, the bytes). Flags bits 0-1
// pick one of four entries, bits 2-4 what the chunk does:
//   0-3: write idVendor, idProduct, serial or bcdDevice with the chunk's bytes (an entry starts
//        with idVendor "29ca\n" and idProduct "4481\n", so the parser is reached at once)
//   4:   write an attribute of another name (the first byte picks it) with the rest of the bytes
//   5:   make the attribute picked by the first byte (of the four above) a FIFO
//   6:   make the attribute picked by the first byte a directory
//   7:   make the entry a symbolic link to the entry the first byte picks, or with bit 5 of the
//        flags set, a plain file instead of a directory
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cctype>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "AdapterLink.h"
#include "ChunkReader.h"
#include "DeviceList.h"
#include "SysfsAttributes.h"
#include "TextUtilities.h"
#include "vq/zel/osdep/tests/TempDir.h"

namespace {

constexpr int kEntries = 4;
const char* const kAttributes[] = {"idVendor", "idProduct", "serial", "bcdDevice"};
const char* const kOtherAttributes[] = {"manufacturer", "product", "idvendor", "serial ", "bcdDevice.old"};

struct Attribute {
  enum Kind { kFile, kFifo, kDirectory } kind = kFile;
  std::string bytes;
};

struct Entry {
  bool used = false;
  int linkTo = -1;         // a symbolic link to that entry
  bool plainFile = false;  // a file where a directory would be
  std::map<std::string, Attribute> attributes;
};

std::string EntryName(int index) { return "1-" + std::to_string(index + 1); }

bool WriteFile(const std::string& path, const std::string& bytes) {
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
  if (fd < 0) return false;
  const bool whole = ::write(fd, bytes.data(), bytes.size()) == static_cast<ssize_t>(bytes.size());
  return ::close(fd) == 0 && whole;
}

bool Build(const std::string& root, const std::vector<Entry>& entries) {
  for (int i = 0; i < kEntries; ++i) {
    const Entry& e = entries[i];
    if (!e.used) continue;
    const std::string path = root + "/" + EntryName(i);
    if (e.linkTo >= 0) {
      if (::symlink(EntryName(e.linkTo).c_str(), path.c_str()) != 0) return false;
      continue;
    }
    if (e.plainFile) {
      if (!WriteFile(path, "not a directory\n")) return false;
      continue;
    }
    if (::mkdir(path.c_str(), 0755) != 0) return false;
    for (const auto& a : e.attributes) {
      const std::string file = path + "/" + a.first;
      const bool made = a.second.kind == Attribute::kFile   ? WriteFile(file, a.second.bytes)
                        : a.second.kind == Attribute::kFifo ? ::mkfifo(file.c_str(), 0600) == 0
                                                            : ::mkdir(file.c_str(), 0755) == 0;
      if (!made) return false;
    }
  }
  return true;
}

// What ReadSysfsAttribute must give for an attribute: the zeroed buffer with the first 127 bytes,
// cut at the first newline; false (and a zeroed buffer) when it is missing, not a regular file, or
// empty.
bool ExpectedRead(const Entry& e, const char* name, char (&buffer)[nFctl::kSysfsAttributeSize]) {
  std::memset(buffer, 0, sizeof buffer);
  auto it = e.attributes.find(name);
  if (it == e.attributes.end() || it->second.kind != Attribute::kFile || it->second.bytes.empty()) return false;
  const std::string& bytes = it->second.bytes;
  const size_t n = bytes.size() < sizeof buffer - 1 ? bytes.size() : sizeof buffer - 1;
  std::memcpy(buffer, bytes.data(), n);
  if (char* newline = static_cast<char*>(std::memchr(buffer, '\n', n))) std::memset(newline, 0, buffer + n - newline);
  return true;
}

bool Terminated(const char* field, size_t size) { return std::memchr(field, '\0', size) != nullptr; }

// The serial text through the split, the status word, the version text and the tokenizer, as the
// refresh applies them to one line.
void CheckSerialText(const char* line, uint8_t delimiter) {
  nFctl::DeviceRecord record;
  std::memset(&record, 0, sizeof record);
  char serial[nFctl::kSysfsAttributeSize] = {};
  nFctl::BoundedCopy(serial, line, sizeof serial);
  if (nFctl::SplitSerialAttribute(serial, record) == 0) {
    if (!Terminated(record.status, sizeof record.status) || !Terminated(record.serialNumber, sizeof record.serialNumber) ||
        record.name[0] == '\0' || !Terminated(record.name, sizeof record.name)) {
      std::abort();
    }
    nFctl::BoundedCopy(record.status, nFctl::StatusWordFor(record.status), sizeof record.status);
  }
  char raw[16];
  nFctl::BoundedCopy(raw, line, sizeof raw);
  nFctl::FormatVersion(raw, record.version);
  if (std::strlen(record.version) < 2) std::abort();

  char tokens[nFctl::kSysfsAttributeSize] = {};
  nFctl::BoundedCopy(tokens, line, sizeof tokens);
  const char delimiters[3] = {static_cast<char>(delimiter), '-', '\0'};
  char* cursor = tokens;
  for (int guard = 0; guard < 200; ++guard) {
    if (nFctl::NextToken(&cursor, delimiters) == nullptr) break;
  }
}

// The hardware address of a serial: whatever "%2hhx" makes of odd pairs, 32 plain hexadecimal
// characters must give the XOR of the halves and six zero bytes.
void CheckHardwareAddress(const std::string& serial) {
  nFctl::HardwareAddress address;
  const bool converted = nFctl::HardwareAddressForSerial(serial, address);
  if (serial.size() < 32) {
    if (converted) std::abort();
    return;
  }
  for (size_t i = 0; i < 32; ++i) {
    if (!std::isxdigit(static_cast<unsigned char>(serial[i]))) return;
  }
  if (!converted || address.family != nFctl::kHardwareFamilyCan) std::abort();
  auto byte = [&](size_t i) { return static_cast<uint8_t>(std::stoul(serial.substr(2 * i, 2), nullptr, 16)); };
  for (size_t i = 0; i < 8; ++i) {
    if (address.bytes[i] != static_cast<uint8_t>(byte(i) ^ byte(i + 8))) std::abort();
  }
  for (size_t i = 8; i < sizeof address.bytes; ++i) {
    if (address.bytes[i] != 0) std::abort();
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > 8192) return 0;
  std::vector<Entry> entries(kEntries);
  ChunkReader reader(data, size, 300);
  FuzzChunk chunk;
  int chunks = 0;
  while (reader.Next(chunk) && ++chunks <= 24) {
    Entry& e = entries[chunk.flags & 3];
    if (!e.used) {
      e.used = true;
      e.attributes["idVendor"].bytes = "29ca\n";
      e.attributes["idProduct"].bytes = "4481\n";
    }
    const std::string bytes(chunk.bytes.begin(), chunk.bytes.end());
    const uint8_t pick = chunk.bytes.empty() ? 0 : chunk.bytes[0];
    switch ((chunk.flags >> 2) & 7) {
      case 4:
        e.attributes[kOtherAttributes[pick % 5]] = {Attribute::kFile, bytes.substr(bytes.empty() ? 0 : 1)};
        break;
      case 5:
        e.attributes[kAttributes[pick % 4]].kind = Attribute::kFifo;
        break;
      case 6:
        e.attributes[kAttributes[pick % 4]].kind = Attribute::kDirectory;
        break;
      case 7:
        if ((chunk.flags & 0x20) != 0) {
          e.plainFile = true;
        } else if (static_cast<int>(pick % kEntries) != (chunk.flags & 3)) {
          e.linkTo = pick % kEntries;
        }
        break;
      default:
        e.attributes[kAttributes[(chunk.flags >> 2) & 3]] = {Attribute::kFile, bytes};
        break;
    }
  }
  // A link leads to a directory entry only; one to a link or a plain file is dropped.
  for (Entry& e : entries) {
    if (e.linkTo >= 0 && (entries[e.linkTo].linkTo >= 0 || !entries[e.linkTo].used)) e.linkTo = -1;
  }

  vq::zel::testing::TempDir root;  // removed with the tree when the run ends
  if (root.Path().empty() || !Build(root.Path(), entries)) return 0;

  const int rootFd = ::open(root.Path().c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (rootFd < 0) return 0;
  std::vector<nFctl::DeviceRecord> expected;  // what each adapter entry gives, in any order
  for (int i = 0; i < kEntries; ++i) {
    if (!entries[i].used) continue;
    // Build makes a link when one was asked for, whatever else the entry got.
    const Entry& e = entries[i].linkTo >= 0 ? entries[entries[i].linkTo] : entries[i];
    if (e.plainFile) continue;
    const std::string directory = EntryName(i) + "/";

    char got[nFctl::kSysfsAttributeSize], want[nFctl::kSysfsAttributeSize];
    for (const char* attribute : kAttributes) {
      std::memset(got, 'x', sizeof got);
      const bool read = nFctl::ReadSysfsAttributeAt(rootFd, directory.c_str(), attribute, got) == 0;
      if (read != ExpectedRead(e, attribute, want) || std::memcmp(got, want, sizeof got) != 0) std::abort();
    }
    char vendor[nFctl::kSysfsAttributeSize], product[nFctl::kSysfsAttributeSize];
    const bool adapter = ExpectedRead(e, "idVendor", vendor) && std::strcmp(vendor, "29ca") == 0 &&
                         ExpectedRead(e, "idProduct", product) && std::strcmp(product, "4481") == 0;
    if (nFctl::IsAdapterUsbDeviceAt(rootFd, directory.c_str()) != adapter) std::abort();

    char serial[nFctl::kSysfsAttributeSize];
    if (ExpectedRead(e, "serial", serial)) {
      CheckSerialText(serial, serial[0] == '\0' ? '-' : static_cast<uint8_t>(serial[0]));
      CheckHardwareAddress(serial);
    }
    nFctl::DeviceRecord record;
    std::memset(&record, 0, sizeof record);
    if (nFctl::ParseAdapterAttributesAt(rootFd, directory.c_str(), record) != 0 || !adapter) continue;
    char raw[sizeof record.version];
    std::memcpy(raw, record.version, sizeof raw);
    nFctl::BoundedCopy(record.status, nFctl::StatusWordFor(record.status), sizeof record.status);
    nFctl::FormatVersion(raw, record.version);
    expected.push_back(record);
  }
  ::close(rootFd);

  nFctl::DeviceList list(root.Path());
  if (list.Refresh() != 0) std::abort();
  const std::vector<nFctl::DeviceRecord> records = list.Snapshot();
  if (records.size() != expected.size()) std::abort();
  for (const nFctl::DeviceRecord& r : records) {
    if (!Terminated(r.status, sizeof r.status) || !Terminated(r.name, sizeof r.name) ||
        !Terminated(r.serialNumber, sizeof r.serialNumber) || !Terminated(r.version, sizeof r.version) ||
        r.discoveryStatus[0] != '\0') {
      std::abort();
    }
    const std::string status = r.status;
    if (status != "Application" && status != "Bootloader" && status != "Invalid" && status != "Unknown") std::abort();
    // Some entry gave exactly this record.
    bool matched = false;
    for (const nFctl::DeviceRecord& e : expected) matched = matched || std::memcmp(&e, &r, sizeof r) == 0;
    if (!matched) std::abort();
    CheckHardwareAddress(r.serialNumber);
    if (list.FindBySerial(r.serialNumber).found != true || list.FindByName(r.name).found != true) std::abort();
  }
  if (list.FindBySerial("*").found != !records.empty()) std::abort();
  return 0;
}
