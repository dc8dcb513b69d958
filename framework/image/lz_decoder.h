#pragma once
// The LZ code of the image archives (QTF pixel data, IAR palettes and pixels): 16-bit
// little-endian flag words read least significant bit first, interleaved with the data bytes
// where the decoding reaches them; literals, matches of length 2 at offsets up to 2303, matches
// of length 3 to 272 at offsets up to 8192 in five offset classes, and an end code.
#include <cstddef>
#include <cstdint>

namespace vell::image {

enum class LzResult {
  kOk,            // the end code was reached
  kInputEnded,    // the input ran out before the end code (inside a code, a match or a literal)
  kOutputFull,    // a literal or a match would write past the destination
  kBadOffset,     // a match would read before the start of the output
};

// Decodes one stream up to its end code into `destination`. Nothing is written outside
// [destination, destination + destinationSize) and nothing is read outside the source; bytes of
// the destination past the ones written may have changed (copies run in blocks). The optional
// outputs receive the bytes written and the input bytes consumed, also on failure (up to the
// failing code).
LzResult lzDecompress(const std::uint8_t* source, std::size_t sourceSize, std::uint8_t* destination,
                      std::size_t destinationSize, std::size_t* written = nullptr,
                      std::size_t* consumed = nullptr);

// The most output a stream of `sourceSize` bytes can produce (its densest code is a match of 272
// bytes in 26 bits), so a block declared larger can be refused before it is allocated.
constexpr std::uint64_t lzMaxOutput(std::uint64_t sourceSize) { return sourceSize * 84 + 272; }

}  // namespace vell::image
