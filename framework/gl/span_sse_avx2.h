#pragma once
// The AVX2 forms of the SIMD span fillers (internal). Compiled for AVX2 by function attributes
// only; callers test image::haveAvx2() first. Every form gives the bytes of the SSE2 form that
// it replaces.
#include <cstdint>

namespace vell::gl::sse::avx2 {

// What a gathered run of 3-byte texels becomes: copied to a 3-byte target, copied to a 4-byte
// target with alpha 255, or mixed into a 3-byte target by the 256-step mix with weight op.
enum class RowOp { kCopy, kCopyOpaque, kMix };

// The inside run of a nearest single-row span over 3-byte texels that steps 0 < du <= one
// texel: positions pos + k * du (15.17, all in [0, limit]). Four pixels a step take their
// texels from one 16-byte window of the row, so only runs whose windows lie inside the row
// (first column of the four at most maxWindowColumn) are drawn. Answers the number of pixels
// drawn, a multiple of four; the caller draws the rest. With depth cells (not null), a group
// is drawn only when all its pixels pass the test against the span's one depth value, whose
// cells it then stores; the first group that does not stops the run.
std::uint32_t gatherRow3(std::uint8_t* dst, const std::uint8_t* row, std::int32_t pos, std::int32_t du,
                         std::uint32_t count, std::int32_t maxWindowColumn, RowOp op, int opacity,
                         std::uint8_t* cells, std::int32_t depth);

// gatherRow3 sixteen pixels a step from 64-byte windows (first column of the sixteen at most
// maxWindowColumn); answers a multiple of sixteen. Callers test image::haveAvx512Vbmi() first.
std::uint32_t gatherRow3Wide(std::uint8_t* dst, const std::uint8_t* row, std::int32_t pos, std::int32_t du,
                             std::uint32_t count, std::int32_t maxWindowColumn, RowOp op, int opacity,
                             std::uint8_t* cells, std::int32_t depth);

// A nearest perspective span of 3-byte texels copied to a 3-byte target or to a 4-byte one with
// alpha 255, for copySpanWide: start and step of u, v and w.
struct CopySpan {
  std::uint8_t* dst;
  std::uint8_t* cells;  // the depth cell of the first pixel, or null without depth test
  std::int32_t depth, depthStep;
  const std::uint8_t* tex;
  std::int32_t texStride, width, height;  // within the 16-bit address forms
  std::int32_t wordLimit;                 // the largest texel offset at which four bytes can be read
  float start[3], step[3];
};
// Draws the span sixteen pixels a step, bit for bit as the one-pixel form; n at least 1. Callers
// test image::haveAvx512() first.
void copySpanWide(const CopySpan& s, std::uint32_t n, bool argbTarget);

}  // namespace vell::gl::sse::avx2
