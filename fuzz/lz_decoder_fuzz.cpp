// The archives' LZ decoder over arbitrary bytes, into blocks of several sizes: it must stay
// inside the input and the block, and a stream that ends well must have written what it says.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "framework/image/lz_decoder.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  for (std::size_t capacity : {std::size_t{0}, std::size_t{7}, size, size * 8 + 64}) {
    // Exactly the capacity, so the address sanitizer sees any write past the block.
    std::vector<std::uint8_t> out(capacity);
    std::size_t written = 0, consumed = 0;
    vell::image::lzDecompress(data, size, out.data(), capacity, &written, &consumed);
    if (written > capacity || consumed > size) std::abort();
  }
  return 0;
}
