// The adapter firmware's answers to service requests (UDS convention: reply id = service id + 0x40,
// negative reply 0x7F, service id, code).
#include <cstring>

#include "Simulator.h"

namespace ferrolink_sim {
namespace detail {

namespace {

constexpr uint8_t kServiceNotSupported = 17;
constexpr uint8_t kInvalidLength = 246;
constexpr uint8_t kNotAllowed = 244;  // bootloader services while the application runs
constexpr uint8_t kInvalidParameter = 250;
constexpr uint8_t kApplicationOnly = 252;

std::vector<uint8_t> Negative(uint8_t service, uint8_t code) { return {0x7F, service, code}; }

// Stores byte by byte, so the target may be unaligned and the host's byte order does not matter.
void StoreLE16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v);
  p[1] = static_cast<uint8_t>(v >> 8);
}

void StoreLE32(uint8_t* p, uint32_t v) {
  for (int i = 0; i < 4; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

void StoreLEFloat(uint8_t* p, float f) {
  uint32_t bits;
  std::memcpy(&bits, &f, sizeof bits);
  StoreLE32(p, bits);
}

// Builds the fixed 99-byte layout. The application version is split: its first two parts stand at
// 1 and 2, the last two at 23 and 24. The option flags fill the last two bytes, 97 and 98.
std::vector<uint8_t> InformationReply(const InfoBlock& info) {
  std::vector<uint8_t> r(99, 0);
  r[0] = 0xF0;
  r[1] = info.applicationVersion[0];
  r[2] = info.applicationVersion[1];
  r[23] = info.applicationVersion[2];
  r[24] = info.applicationVersion[3];
  r[3] = info.bootloaderVersion[0];
  r[4] = info.bootloaderVersion[1];
  for (int i = 5; i <= 12; ++i) r[i] = static_cast<uint8_t>(0xA0 + i);  // carried, not shown
  for (int i = 25; i <= 32; ++i) r[i] = static_cast<uint8_t>(0xB0 + i);
  r[13] = info.day;
  r[14] = info.month;
  // Low byte first at the odd offset 15, so 2024 is stored as 0xE8 0x07.
  StoreLE16(&r[15], info.year);
  r[17] = info.revision[0];
  r[18] = info.revision[1];
  r[20] = 0x5A;
  StoreLE16(&r[97], info.optionFlags);
  return r;
}

// The three four-byte values start at 4, 8 and 12 and fill the reply to its end at 16 bytes. Byte
// 3 stays 0.
std::vector<uint8_t> StatusReply(const StatusBlock& status) {
  std::vector<uint8_t> r(16, 0);
  r[0] = 0x06;
  r[1] = static_cast<uint8_t>(status.busUtilisation);
  r[2] = status.canEnabled ? 1 : 0;
  StoreLEFloat(&r[4], status.supply5V);
  StoreLEFloat(&r[8], status.supplyVPlus);
  StoreLE32(&r[12], status.resetFlags);
  return r;
}

// Continues from the hash passed in, so one checksum can run over many write requests and depends
// on their order. The multiplication wraps modulo 2^64, as the FNV-1a algorithm expects.
uint64_t Fnv1a(uint64_t hash, const uint8_t* data, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    hash ^= data[i];
    hash *= 1099511628211ull;
  }
  return hash;
}

// The second byte selects the setting and the third is its switch. The mode is checked before the
// length, so the bootloader refuses even a malformed request with kApplicationOnly.
std::vector<uint8_t> Configure(Adapter& a, const uint8_t* p, size_t n) {
  if (a.spec.mode != Mode::kApplication) return Negative(0xC6, kApplicationOnly);
  if (n < 2) return Negative(0xC6, kInvalidLength);
  // A request without the third byte counts as switched off.
  const bool on = n > 2 && p[2] != 0;
  switch (p[1]) {
    case 7:
      return StatusReply(a.status);
    case 3:
      // Bit 0 is stored inverted: switching on clears it and switching off sets it, so flags of 5
      // become 4 when on.
      a.info.optionFlags = static_cast<uint16_t>(on ? a.info.optionFlags & ~1u : a.info.optionFlags | 1u);
      break;
    case 5:
      // Clears bits 1 and 2 together and then sets bit 1 when on, so flags of 7 become 3 when on
      // and 1 when off.
      a.info.optionFlags = static_cast<uint16_t>((a.info.optionFlags & ~6u) | (on ? 2u : 0u));
      break;
    case 10:
      a.status.canEnabled = on;
      break;
    case 11:
      a.shortCircuitDetection = on;
      break;
    case 12:
      return {0x06, static_cast<uint8_t>(a.shortCircuitDetection ? 1 : 0)};
    case 1: {
      // The first test makes sure that p[3], the number of UTF-16 units, may be read by the
      // second. Three units need 4 + 6 = 10 bytes.
      if (n < 4 || n < 4 + 2u * p[3]) return Negative(0xC6, kInvalidLength);
      a.pendingName.clear();
      for (size_t i = 0; i < p[3]; ++i) {
        a.pendingName.push_back(static_cast<char16_t>(p[4 + 2 * i] | (p[5 + 2 * i] << 8)));
      }
      // The adapter keeps its present name until ReenumerateLocked applies the pending one.
      a.namePending = true;
      break;
    }
    default:
      return Negative(0xC6, kServiceNotSupported);
  }
  return {0x06};
}

}  // namespace

// Changes counters, settings and flash data directly, but just asks for a re-enumeration in the
// result. ServeServiceRequest performs it once the reply has been delivered.
FirmwareReply HandleFirmwareRequest(Adapter& a, const uint8_t* p, size_t n) {
  FirmwareReply out;
  if (n == 0) {
    out.payload = Negative(0, kInvalidLength);
    return out;
  }
  const uint8_t service = p[0];
  const bool application = a.spec.mode == Mode::kApplication;
  switch (service) {
    case 0x3E:
      out.payload = {0x7E};
      break;
    case 0xBB:
      out.payload = {0xFB, static_cast<uint8_t>(application ? 1 : 0), 0};
      break;
    case 0xB0:
      out.payload = InformationReply(a.info);
      break;
    case 0xC6:
      out.payload = Configure(a, p, n);
      break;
    case 0xBD:
      ++a.blinks;
      a.lastBlinkLength = static_cast<uint32_t>(n);
      out.payload = {0xFD};
      break;
    case 0xBC:
      ++a.resets;
      out.payload = {0xFC};
      // A reset re-enumerates from either mode and ends in the application.
      out.reenumerate = true;
      out.mode = Mode::kApplication;
      break;
    case 0xB9:
      out.payload = {0xF9};
      // In the bootloader the request is acknowledged and nothing else happens. The service below
      // mirrors this for the way back to the application.
      out.reenumerate = application;
      out.mode = Mode::kBootloader;
      break;
    case 0xB8:
      out.payload = {0xF8};
      out.reenumerate = !application;
      out.mode = Mode::kApplication;
      break;
    case 0xB7:
      if (application) {
        out.payload = Negative(service, kNotAllowed);
      } else if (n < 3) {
        out.payload = Negative(service, kInvalidLength);
      } else {
        ++a.flash.eraseRequests;
        // High byte first, unlike the settings above: 0x01 0x00 means 256 sectors. Each erase also
        // starts the write count, the highest address and the checksum afresh.
        a.flash.erasedSectors = static_cast<uint32_t>(p[1] << 8 | p[2]);
        a.flash.sectorsWritten = 0;
        a.flash.highestAddress = 0;
        a.flash.checksum = 1469598103934665603ull;
        out.payload = {0xF7};
      }
      break;
    case 0xB1: {
      if (application) {
        out.payload = Negative(service, kNotAllowed);
        break;
      }
      if (n < 5) {
        out.payload = Negative(service, kInvalidLength);
        break;
      }
      // Four bytes, high byte first. The casts come before the shifts so that a first byte of 0x80
      // or more does not overflow a signed int.
      uint32_t address = static_cast<uint32_t>(p[1]) << 24 | static_cast<uint32_t>(p[2]) << 16 |
                         static_cast<uint32_t>(p[3]) << 8 | p[4];
      // The address counts sectors and must lie in the erased range: after erasing 256, addresses
      // 0 to 255 are accepted. A refused write leaves the checksum and the counters alone.
      if (address >= a.flash.erasedSectors) {
        out.payload = Negative(service, kInvalidParameter);
        break;
      }
      // Covers the address bytes as well as the data, leaving out just the service id, so the same
      // data written to another sector gives another checksum.
      a.flash.checksum = Fnv1a(a.flash.checksum, p + 1, n - 1);
      if (a.flash.sectorsWritten == 0 || address > a.flash.highestAddress) a.flash.highestAddress = address;
      ++a.flash.sectorsWritten;
      out.payload = {0xF1};
      break;
    }
    case 0xB5: {
      // A validateReply of 0 or more forces the answer. Otherwise the application counts as valid
      // if nothing was ever erased or if a sector has been written since the last erase.
      int valid = a.validateReply >= 0 ? a.validateReply
                                       : (a.flash.eraseRequests == 0 || a.flash.sectorsWritten > 0 ? 1 : 0);
      out.payload = {0xF5, static_cast<uint8_t>(valid)};
      break;
    }
    default:
      out.payload = Negative(service, kServiceNotSupported);
      break;
  }
  return out;
}

std::string Utf16ToUtf8(const std::u16string& units) {
  std::string out;
  for (size_t i = 0; i < units.size(); ++i) {
    uint32_t c = units[i];
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units.size() && units[i + 1] >= 0xDC00 && units[i + 1] <= 0xDFFF) {
      // Joins a surrogate pair: 0xD83D and 0xDE00 give 0x10000 + 0xF400 + 0x200 = 0x1F600, written
      // as F0 9F 98 80. The second unit is then skipped.
      c = 0x10000 + ((c - 0xD800) << 10) + (units[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form, so the replacement character stands in
      // and the output stays valid.
      c = 0xFFFD;
    }
    // The size of the code point decides between one and four bytes: 0xE9 takes two and becomes C3
    // A9.
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

}  // namespace detail
}  // namespace ferrolink_sim
