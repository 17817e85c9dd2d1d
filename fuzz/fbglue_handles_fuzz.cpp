// The handle writers under arbitrary sequences of writes, both layouts, and run-time failures
// injected at arbitrary calls. After every write: a successful write reads back as written; a failed
// resize left the block as it was; no count exceeds its block; every element of a string array is
// null or a live handle. At the end everything is disposed and no handle may remain.
//
// Input: chunks (ChunkReader). Flags: bits 0-2 the writer, bits 3-4 the target, bit 5 exact copy,
// bit 6 DSSetHSzClr, bit 7 the controller layout. The chunk's first byte plans the failures (bits 0-2
// calls that succeed first, bits 3-4 calls that fail then); the rest is the payload.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <string_view>
#include <vector>

#include "ChunkReader.h"
#include "fbglue/Handles.h"
#include "fbrt_sim.h"

namespace {

using namespace fbglue;

// Traps rather than returning an error, so the process stops at the broken condition with the
// handles still as the write left them.
void Require(bool condition) {
  if (!condition) __builtin_trap();
}

fbrt_sim::Runtime& Rt() { return fbrt_sim::Default(); }

// Copies the block at its full reported size, not just the counted part. Comparing two snapshots
// therefore catches a changed size as well as a changed byte.
std::vector<uint8_t> Snapshot(void** h) {
  const uint8_t* block = BlockOf(h);
  return std::vector<uint8_t>(block, block + Rt().BlockSize(h));
}

size_t Capacity(void** h) { return static_cast<size_t>(Rt().BlockSize(h)); }

// The count comes from the array itself, so the block is checked against it before the loop reads
// an element.
template <class L>
void CheckArrString(ArrStringHandle array) {
  int32_t count = DimensionSize(array);
  Require(Capacity(AsUHandle(array)) >= BlockSize<L>(kHandleElement, count));
  for (int32_t i = 0; i < count; ++i) {
    StringHandle e = ArrStringElement(array, i);
    if (e == nullptr) continue;
    // Checked before the cast in Capacity: a negative size would become a huge size_t and pass the
    // comparison below.
    Require(Rt().BlockSize(AsUHandle(e)) >= 0);
    Require(Capacity(AsUHandle(e)) >= 4 + static_cast<size_t>(DimensionSize(e)));
  }
}

// What a string should read back as. A bounded copy keeps the full length but zeroes everything
// from the first NUL on: the five bytes "ab\0cd" are expected as "ab\0\0\0". An exact copy keeps
// them all.
std::string Expected(const uint8_t* bytes, size_t n, TextCopy copy) {
  std::string s(reinterpret_cast<const char*>(bytes), n);
  if (copy == TextCopy::kBoundedCString) {
    size_t zero = s.find('\0');
    if (zero != std::string::npos) std::fill(s.begin() + static_cast<long>(zero), s.end(), '\0');
  }
  return s;
}

// The targets live through the whole input, so a later write meets the sizes and contents earlier
// ones left. The pointers are unset until the entry point fills them.
struct Handles {
  StringHandle strings[4];
  ArrayHandle arrays[4];
  Array2DHandle matrices[4];
  ArrStringHandle stringArrays[4];
};

// Performs one write and checks it. With flags 0x58, bits 0-2 give writer 0 (a string), bits 3-4
// give target 3, bit 5 is clear for a bounded copy and bit 6 selects kSetHSzClr.
template <class L>
void Apply(Handles& h, uint8_t flags, const uint8_t* payload, size_t size) {
  const unsigned target = (flags >> 3) & 3;
  const TextCopy copy = (flags & 0x20) ? TextCopy::kExact : TextCopy::kBoundedCString;
  const Resize how = (flags & 0x40) ? Resize::kSetHSzClr : Resize::kSetHandleSize;
  switch (flags & 7) {
    case 0: case 1: {
      void** handle = AsUHandle(h.strings[target]);
      // Taken before the write, because a resize may move or change the block and nothing else
      // keeps the old contents.
      std::vector<uint8_t> before = Snapshot(handle);
      int32_t status = WriteBytes<L>(h.strings[target], payload, static_cast<int32_t>(size), copy, how);
      if (status != 0) {
        Require(before == Snapshot(handle));
      } else {
        Require(std::string(ReadBytes(h.strings[target])) == Expected(payload, size, copy));
        Require(Capacity(handle) >= BlockSize<L>(kByteElement, static_cast<int64_t>(size)));
      }
      break;
    }
    case 2: case 3: {
      void** handle = AsUHandle(h.arrays[target]);
      std::vector<uint8_t> before = Snapshot(handle);
      // Whole doubles only; up to seven trailing bytes are dropped.
      std::vector<double> values(size / 8);
      if (!values.empty()) std::memcpy(values.data(), payload, values.size() * 8);
      int32_t status = WriteArray<L>(h.arrays[target], values.data(), static_cast<int32_t>(values.size()), how);
      if (status != 0) {
        Require(before == Snapshot(handle));
      } else {
        Require(DimensionSize(h.arrays[target]) == static_cast<int32_t>(values.size()));
        Require(Capacity(handle) >= BlockSize<L>(ElementOf<double>(), static_cast<int64_t>(values.size())));
        for (size_t i = 0; i < values.size(); ++i) {
          double got = ReadElement<double, L>(h.arrays[target], static_cast<int32_t>(i));
          // Compares bits, not values: a NaN from the payload would never equal itself, and a
          // changed sign of zero would go unnoticed.
          Require(std::memcmp(&got, &values[i], 8) == 0);
        }
      }
      break;
    }
    case 4: {
      void** handle = AsUHandle(h.matrices[target]);
      std::vector<uint8_t> before = Snapshot(handle);
      // Between 1 and 4, so the division below is never by zero. With 26 bytes and a first byte of
      // 6, columns is 3, the 6 whole floats make 2 rows, and the last 2 bytes go unused.
      int32_t columns = size > 0 ? 1 + payload[0] % 4 : 1;
      int32_t rows = static_cast<int32_t>(size / 4) / columns;
      std::vector<float> values(static_cast<size_t>(rows * columns));
      if (!values.empty()) std::memcpy(values.data(), payload, values.size() * 4);
      if (WriteArray2D<L>(h.matrices[target], values.data(), rows, columns, how) != 0) {
        Require(before == Snapshot(handle));
      } else {
        Require(DimensionSize(h.matrices[target], 0) == rows && DimensionSize(h.matrices[target], 1) == columns);
        Require(Capacity(handle) >= BlockSize<L>(ElementOf<float>(), rows * columns, 2));
      }
      break;
    }
    default: {
      // Strings cut from the payload at each 0xFF byte; their number is the count.
      std::vector<std::string_view> parts;
      size_t start = 0;
      // Runs one step past the end to close the last piece: "a", 0xFF, 0xFF, "b" gives "a", "" and
      // "b". The views point into the payload, which must outlive the write.
      for (size_t i = 0; i <= size; ++i) {
        if (i == size || payload[i] == 0xFF) {
          parts.emplace_back(reinterpret_cast<const char*>(payload) + start, i - start);
          start = i + 1;
        }
      }
      // The loop makes one empty string from an empty payload; clearing it lets a count of zero be
      // tried.
      if (size == 0) parts.clear();
      ArrStringHandle array = h.stringArrays[target];
      std::vector<uint8_t> before = Snapshot(AsUHandle(array));
      int32_t status = FillArrString<L>(array, static_cast<int32_t>(parts.size()),
                                        [&](int32_t i) { return parts[static_cast<size_t>(i)]; }, copy);
      // Runs whatever the status, since a fill that failed midway must still leave elements that
      // can be read and disposed.
      CheckArrString<L>(array);
      if (status == 0) {
        Require(DimensionSize(array) == static_cast<int32_t>(parts.size()));
        for (size_t i = 0; i < parts.size(); ++i) {
          Require(std::string(ReadArrStringElement(array, static_cast<int32_t>(i))) ==
                  Expected(reinterpret_cast<const uint8_t*>(parts[i].data()), parts[i].size(), copy));
        }
      }
      break;
    }
  }
}

// Elements go first, because the array's block holds the only pointers to them.
void DisposeArrString(ArrStringHandle array) {
  for (int32_t i = 0; i < DimensionSize(array); ++i) {
    if (ArrStringElement(array, i) != nullptr) DSDisposeHandle(AsUHandle(ArrStringElement(array, i)));
  }
  DSDisposeHandle(AsUHandle(array));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The baseline for the leak check, taken before the first handle is created.
  const size_t liveBefore = Rt().LiveHandles();
  Handles h;
  for (int i = 0; i < 4; ++i) {
    // Cleared blocks just big enough for the counts, so everything starts empty; a matrix needs 8
    // bytes for its two dimensions.
    h.strings[i] = reinterpret_cast<StringHandle>(DSNewHClr(4));
    h.arrays[i] = reinterpret_cast<ArrayHandle>(DSNewHClr(4));
    h.matrices[i] = reinterpret_cast<Array2DHandle>(DSNewHClr(8));
    h.stringArrays[i] = reinterpret_cast<ArrStringHandle>(DSNewHClr(4));
  }
  ChunkReader reader(data, size, 4096);
  FuzzChunk chunk;
  while (reader.Next(chunk)) {
    // A plan of 0x8A lets 2 calls succeed, then fails 1, and its bit 7 turns on SetAlwaysMove. An
    // empty chunk plans no failure and has an empty payload.
    uint8_t plan = chunk.bytes.empty() ? 0 : chunk.bytes[0];
    const uint8_t* payload = chunk.bytes.empty() ? nullptr : chunk.bytes.data() + 1;
    size_t n = chunk.bytes.empty() ? 0 : chunk.bytes.size() - 1;
    std::vector<uint8_t> own(payload, payload + n);  // exact size, so ASan sees reads past it
    Rt().SetAlwaysMove((plan & 0x80) != 0);
    Rt().InjectFailures(plan & 7, (plan >> 3) & 3);
    // The layout is chosen per chunk while the handles stay, so a block written in one layout may
    // be rewritten in the other.
    if (chunk.flags & 0x80) {
      Apply<ControllerLayout>(h, chunk.flags, own.data(), own.size());
    } else {
      Apply<X86Layout>(h, chunk.flags, own.data(), own.size());
    }
    // Drops failures the write did not use up, so they cannot hit a later call.
    Rt().InjectFailures(0, 0);
  }
  Rt().SetAlwaysMove(false);
  for (int i = 0; i < 4; ++i) {
    DSDisposeHandle(AsUHandle(h.strings[i]));
    DSDisposeHandle(AsUHandle(h.arrays[i]));
    DSDisposeHandle(AsUHandle(h.matrices[i]));
    DisposeArrString(h.stringArrays[i]);
  }
  // Also catches string elements that a shrinking or failed fill dropped without disposing them.
  Require(Rt().LiveHandles() == liveBefore);
  return 0;
}
