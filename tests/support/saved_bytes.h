#pragma once
// Saved blocks as byte vectors for the layer tests: what a writer puts out, and a reader run
// over given bytes. Expected blocks are written by hand with Bytes.
#include <cstdint>
#include <span>
#include <vector>

#include "framework/io/stream_memory.h"
#include "tests/support/sec_writer.h"

namespace layerstest {

using vell::testsupport::ByteVector;

template <class Write>
ByteVector bytesOf(Write write) {
  vell::io::ByteArrayOutputStream out;
  write(out);
  return ByteVector(out.buffer(), out.buffer() + out.length());
}

// Runs the reader over the bytes; answers what it answered and how many bytes it left.
template <class Read>
auto readFrom(const ByteVector& bytes, Read read, std::size_t* left = nullptr) {
  vell::io::MemoryInputStream in(std::span<const std::uint8_t>(bytes.data(), bytes.size()));
  auto result = read(in);
  if (left) {
    std::size_t n = 0;
    while (in.readByte() >= 0) ++n;
    *left = n;
  }
  return result;
}

using vell::testsupport::Bytes;

}  // namespace layerstest
