/*
 * Reads three of five bytes, then asks for three more, to show that a failed read moves neither
 * cursor nor output.
 */
#include "vq/zel/ReadFlattenedBytes.h"

#include <gtest/gtest.h>

#include "vq/zel/exception.h"

namespace vq {
namespace zel {
namespace {

TEST(ReadFlattenedBytesTest, CopiesAndAdvancesOrLeavesAllAlone) {
  const uint8_t input[] = {1, 2, 3, 4, 5};
  uint8_t out[4] = {9, 9, 9, 9};
  const uint8_t* cursor = input;
  ReadFlattenedBytes(3, out, cursor, input + 5);
  EXPECT_EQ(cursor, input + 3);
  EXPECT_EQ(out[2], 3);
  // Only two bytes are left here.
  EXPECT_THROW(ReadFlattenedBytes(3, out, cursor, input + 5), exception::DeserializationError);
  EXPECT_EQ(cursor, input + 3);
  EXPECT_EQ(out[0], 1);
}

}  // namespace
}  // namespace zel
}  // namespace vq
