/*
 * The depth buffer is exercised over memory supplied by the caller and over memory it allocates
 * itself. Clearing sets cells to kFar, and the tests fill the cells with another value first, so
 * both missed and overrun cells show.
 */
#include <gtest/gtest.h>

#include <new>
#include <vector>

#include "framework/gl/depth_buffer.h"

namespace vell::gl {
namespace {

TEST(DepthBufferTest, ClearLeavesRowPaddingAlone) {
  // 3 cells per row, 5 cells of stride.
  std::vector<std::int32_t> cells(5 * 4, 42);
  // The stride is in bytes: 20 bytes are five 4-byte cells.
  DepthBuffer buffer(cells.data(), 20, 3, 4);
  buffer.clear();
  for (int r = 0; r < 4; ++r) {
    for (int c = 0; c < 5; ++c) EXPECT_EQ(cells[r * 5 + c], c < 3 ? DepthBuffer::kFar : 42) << r << "," << c;
  }
}

TEST(DepthBufferTest, OwnedBufferAndClearRect) {
  DepthBuffer buffer(4, 3);
  EXPECT_EQ(buffer.rowStride(), 16);
  EXPECT_EQ(buffer.width(), 4);
  EXPECT_EQ(buffer.height(), 3);
  for (int i = 0; i < 12; ++i) buffer.pixels()[i] = 5;
  buffer.clearRect(-1, 1, 3, 10);  // clips to columns 0..1 of rows 1..2
  for (int r = 0; r < 3; ++r) {
    for (int c = 0; c < 4; ++c) EXPECT_EQ(buffer.pixels()[r * 4 + c], (r >= 1 && c < 2) ? DepthBuffer::kFar : 5);
  }
  buffer.clearRect(4, 0, 5, 5);  // wholly outside
  buffer.clearRect(0, 0, 0, 3);
  EXPECT_EQ(buffer.pixels()[3], 5);
  buffer.clear();
  for (int i = 0; i < 12; ++i) EXPECT_EQ(buffer.pixels()[i], DepthBuffer::kFar);
}

TEST(DepthBufferTest, OversizedBufferFailsWithAllocationError) {
  // 2^15 * 2^15 cells of four bytes need 2^32 bytes. Negative sizes must fail the same way, while
  // the 0 by 0 buffer below is valid.
  EXPECT_THROW(DepthBuffer(1 << 15, 1 << 15), std::bad_alloc);
  EXPECT_THROW(DepthBuffer(-1, 4), std::bad_alloc);
  EXPECT_THROW(DepthBuffer(1 << 29, 1), std::bad_alloc);  // its stride would not fit
  DepthBuffer empty(0, 0);
  empty.clear();
}

}  // namespace
}  // namespace vell::gl
