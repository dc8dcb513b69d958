#pragma once
// Saved state for the layer-state fuzz targets: a read over the input that tells damaged data
// (IOException) apart, and what a writer puts out as bytes.
#include <cstddef>
#include <cstdint>

#include "framework/io/io_exception.h"
#include "framework/io/stream_memory.h"
#include "tests/support/saved_bytes.h"

namespace layerfuzz {

using layerstest::bytesOf;

// What the reader answered over the bytes, or `damaged` when it raised IOException.
template <class T, class Read>
T readOr(T damaged, const std::uint8_t* data, std::size_t size, Read read) {
  vell::io::MemoryInputStream in(data, data + size);
  try {
    return read(in);
  } catch (const vell::io::IOException&) {
    return damaged;
  }
}

}  // namespace layerfuzz
