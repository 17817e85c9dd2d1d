// The byte-buffer readers that take outside bytes: the flattened form, ring items and sized blocks
// read from a file. Whatever they accept must write back to the same bytes; whatever they refuse
// must leave the buffer as it was.
#include <sys/mman.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "vq/zel/AutoBuffer.h"
#include "vq/zel/exception.h"
#include "vq/zel/osdep/BinaryFile.h"

using vq::zel::AutoBuffer;

namespace {

void Check(bool ok) {
  if (!ok) __builtin_trap();
}

void Flattened(const uint8_t* data, size_t size) {
  // Starts with known content, so a refused read that changed the buffer is noticed.
  AutoBuffer b("keep", 4);
  const uint8_t* cursor = data;
  try {
    b.Unflatten(cursor, data + size);
  } catch (const vq::zel::exception::DeserializationError&) {
    Check(cursor == data && b == AutoBuffer("keep", 4));
    return;
  }
  const size_t used = static_cast<size_t>(cursor - data);
  // The cursor must have moved by exactly the size that writing the value back takes.
  Check(used == b.FlattenedSize());
  std::vector<uint8_t> out(used);
  uint8_t* w = out.data();
  b.Flatten(w, out.data() + out.size());
  Check(std::memcmp(out.data(), data, used) == 0);
}

void Ring(const uint8_t* data, size_t size, uint8_t start) {
  // Must come before the remainder below, which would divide by zero.
  if (size == 0) return;
  const uint8_t* cursor = data + start % size;
  AutoBuffer b;
  try {
    b.ReadRingItem(data, data + size, cursor);
  } catch (const vq::zel::exception::DeserializationError&) {
    Check(b.Size() == 0);
    return;
  }
  // Writing the item back over a copy of the whole ring also shows a write outside the item, since
  // every byte is compared.
  std::vector<uint8_t> copy(data, data + size);
  uint8_t* w = copy.data() + start % size;
  b.WriteRingItem(copy.data(), copy.data() + copy.size(), w);
  Check(std::memcmp(copy.data(), data, size) == 0);
  // Compared as offsets because the two cursors point into different buffers.
  Check(w - copy.data() == cursor - data);
}

void SizedBlock(const uint8_t* data, size_t size, bool reversed) {
  const int fd = memfd_create("sized-block", MFD_CLOEXEC);
  if (fd < 0) return;
  if (size != 0 && write(fd, data, size) != static_cast<ssize_t>(size)) {
    close(fd);
    return;
  }
  lseek(fd, 0, SEEK_SET);
  vq::zel::osdep::BinaryFile f;
  // The reader opens files by path, so the memory file is reached through its descriptor, which
  // must stay open until then.
  const std::string path = "/proc/self/fd/" + std::to_string(fd);
  if (f.OpenNoThrow(vq::zel::WideString(path.c_str()), vq::zel::osdep::BinaryFile::kRead) == 0) {
    AutoBuffer b("x", 1);
    const int32_t n = f.ReadSizedBlock(b, reversed);
    // A refusal must leave both the buffer and the file position as they were.
    if (n < 0) {
      Check(b == AutoBuffer("x", 1) && f.Seek(0, SEEK_CUR) == 0);
    } else {
      // The count includes the 4-byte length prefix, and the block is appended after the byte
      // already there: a count of 9 means 5 block bytes and a buffer of 6.
      Check(static_cast<size_t>(n) <= size && b.Size() == static_cast<uint32_t>(n) - 4 + 1);
      Check(std::memcmp(b.Data() + 1, data + 4, b.Size() - 1) == 0);
    }
  }
  close(fd);
}

}  // namespace

// The first byte picks the reader by its remainder, so 7 gives 3, the reversed sized block. The
// second byte is used only as the ring's start.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint8_t* body = data + 2;
  const size_t n = size - 2;
  switch (data[0] % 4) {
    case 0: Flattened(body, n); break;
    case 1: Ring(body, n, data[1]); break;
    case 2: SizedBlock(body, n, false); break;
    default: SizedBlock(body, n, true); break;
  }
  return 0;
}
