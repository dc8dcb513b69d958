#pragma once
// What every span function draws through, and the call form of a span function.
#include <cstdint>

#include "framework/gl/clip_vertex.h"

namespace vell::gl {

// The target, texture and depth buffer of one draw, plus its opacity and blend mode. Plain
// data: it owns nothing and lives on the caller's stack for one draw.
struct SpanTarget {
  std::uint8_t* targetPixels = nullptr;         // pixel (0, 0) of the target
  std::int32_t targetStride = 0;                // bytes from one target row to the next (signed)
  std::int32_t targetWidth = 0;
  std::int32_t targetHeight = 0;
  const std::uint8_t* texturePixels = nullptr;  // texel (0, 0) of the texture
  std::int32_t textureStride = 0;
  std::int32_t textureWidth = 0;
  std::int32_t textureHeight = 0;
  std::int32_t* depthPixels = nullptr;          // depth cell (0, 0); null without a depth buffer
  std::int32_t depthStride = 0;                 // bytes between depth rows
  std::int32_t depthWidth = 0;
  std::int32_t depthHeight = 0;
  std::int32_t opacity = 255;                   // 0..255, 255 opaque
  std::int32_t blendMode = 0;                   // 0 is copy or alpha-over; others reach a blend operator

  SpanTarget() = default;
  SpanTarget(std::uint8_t* targetPixels_, std::int32_t targetStride_, std::int32_t targetWidth_,
             std::int32_t targetHeight_, const std::uint8_t* texturePixels_, std::int32_t textureStride_,
             std::int32_t textureWidth_, std::int32_t textureHeight_, std::int32_t* depthPixels_,
             std::int32_t depthStride_, std::int32_t depthWidth_, std::int32_t depthHeight_, std::int32_t opacity_,
             std::int32_t blendMode_)
      : targetPixels(targetPixels_),
        targetStride(targetStride_),
        targetWidth(targetWidth_),
        targetHeight(targetHeight_),
        texturePixels(texturePixels_),
        textureStride(textureStride_),
        textureWidth(textureWidth_),
        textureHeight(textureHeight_),
        depthPixels(depthPixels_),
        depthStride(depthStride_),
        depthWidth(depthWidth_),
        depthHeight(depthHeight_),
        opacity(opacity_),
        blendMode(blendMode_) {}
};

// Fills pixels xBegin .. xEnd - 1 of row y. left and right are the scanline's edge vertices
// after the divide by w.
using SpanFunction = void (*)(const SpanTarget* target, int y, int xBegin, int xEnd, const ClipVertex* left,
                              const ClipVertex* right);

}  // namespace vell::gl
