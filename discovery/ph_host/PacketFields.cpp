/*
 * Converts between strings and the fixed-width text and address fields of a packet, using bounded
 * memory copies and the platform's address functions.
 */
#include "discovery/ph_host/PacketFields.h"

#include <arpa/inet.h>

#include <algorithm>
#include <cstring>

namespace ph_host {
namespace fields {

void WriteText(uint8_t* field, size_t width, const std::string& text) {
  const size_t n = std::min(text.size(), width);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, width - n);
}

std::string ReadText(const uint8_t* field, size_t width) {
  const void* nul = std::memchr(field, 0, width);
  const size_t n = nul ? static_cast<size_t>(static_cast<const uint8_t*>(nul) - field) : width;
  return std::string(reinterpret_cast<const char*>(field), n);
}

void CopyBounded(uint8_t* field, size_t count, const std::string& text) {
  // Unlike WriteText, this stops at an embedded NUL: with room for all, the five bytes a, b, NUL,
  // c, d store two characters here and five there.
  const size_t n = std::min(std::strlen(text.c_str()), count);
  std::memcpy(field, text.data(), n);
  std::memset(field + n, 0, count - n);
}

uint32_t ParseAddress(const std::string& text) { return ntohl(inet_addr(text.c_str())); }

std::string FormatAddress(uint32_t address) {
  in_addr a{};
  a.s_addr = htonl(address);
  char out[INET_ADDRSTRLEN] = {};
  inet_ntop(AF_INET, &a, out, sizeof out);
  return out;
}

}  // namespace fields
}  // namespace ph_host
