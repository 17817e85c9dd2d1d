// Builds current-generation control packets for the decoder tests: a 6-byte header and tagged
// records. Byte-exact fixtures in the tests check the builder's output where the layout matters.
#pragma once

#include <cstdint>
#include <initializer_list>
#include <vector>

class ControlPacketBuilder {
 public:
  explicit ControlPacketBuilder(uint16_t sequence, uint8_t control = 0, uint8_t request = 0,
                                uint8_t station = 0, uint8_t version = 1)
      : bytes_{static_cast<uint8_t>(sequence >> 8),
               static_cast<uint8_t>(sequence),
               version,
               control,
               request,
               station} {}

  // A record [size][id][data], size = data bytes + 1.
  ControlPacketBuilder& Record(uint8_t id, const std::vector<uint8_t>& data) {
    bytes_.push_back(static_cast<uint8_t>(data.size() + 1));
    bytes_.push_back(id);
    bytes_.insert(bytes_.end(), data.begin(), data.end());
    return *this;
  }

  ControlPacketBuilder& Raw(std::initializer_list<uint8_t> raw) {
    bytes_.insert(bytes_.end(), raw.begin(), raw.end());
    return *this;
  }

  // Data of a joystick record: axis count and axes, button count and button bytes, POV count and
  // big-endian POVs.
  static std::vector<uint8_t> Joystick(const std::vector<int8_t>& axes, uint8_t buttonCount,
                                       const std::vector<uint8_t>& buttonBytes,
                                       const std::vector<int16_t>& povs) {
    std::vector<uint8_t> d;
    d.push_back(static_cast<uint8_t>(axes.size()));
    for (int8_t a : axes) d.push_back(static_cast<uint8_t>(a));
    d.push_back(buttonCount);
    d.insert(d.end(), buttonBytes.begin(), buttonBytes.end());
    d.push_back(static_cast<uint8_t>(povs.size()));
    for (int16_t p : povs) {
      d.push_back(static_cast<uint8_t>(static_cast<uint16_t>(p) >> 8));
      d.push_back(static_cast<uint8_t>(p));
    }
    return d;
  }

  const std::vector<uint8_t>& Bytes() const { return bytes_; }
  const uint8_t* Data() const { return bytes_.data(); }
  int32_t Size() const { return static_cast<int32_t>(bytes_.size()); }

 private:
  std::vector<uint8_t> bytes_;
};
