/*
 * Reads little-endian integers from a seekable stream, and wraps the framework's file handle so
 * that its IOException comes out as this namespace's own, with a fixed message. Code above it
 * therefore has one exception type to catch. Reads move the stream's position on, so callers must
 * take fields in file order or seek first.
 */
#include "framework/io/pux_stream.h"

#include <cstring>
#include <limits>

#include "framework/io/io_exception.h"
#include "framework/io/text_encoding.h"

namespace pux {

std::string narrowMessage(std::u16string_view text) { return vell::text::wideToBytes(text, 0); }

void fail(std::u16string_view text) { throw IOException(narrowMessage(text)); }

std::int64_t readInt64(InputStream& in) {
  std::uint8_t b[8];
  in.read(b, 8);
  std::uint64_t v = 0;
  // Starts at the highest byte so that b[0] ends up lowest; 64-bit unsigned arithmetic keeps the
  // shifts clear of a sign bit.
  for (int i = 7; i >= 0; --i) v = (v << 8) | b[i];
  return static_cast<std::int64_t>(v);
}

std::int32_t readInt32(InputStream& in) {
  std::uint8_t b[4];
  in.read(b, 4);
  // Widened before shifting, because b[3] << 24 as an int could reach the sign bit.
  return static_cast<std::int32_t>(std::uint32_t(b[0]) | std::uint32_t(b[1]) << 8 | std::uint32_t(b[2]) << 16 |
                                   std::uint32_t(b[3]) << 24);
}

std::uint16_t readUInt16(InputStream& in) {
  std::uint8_t b[2];
  in.read(b, 2);
  return static_cast<std::uint16_t>(b[0] | b[1] << 8);
}

BinaryFileStreamVell::~BinaryFileStreamVell() { close(); }

bool BinaryFileStreamVell::openRead(std::u16string_view path) {
  // Set before the open, so it tells the mode last asked for even when the open fails.
  readMode_ = true;
  return handle_.open(path, vell::io::FileHandle::kRead, vell::io::FileHandle::kShareByAccess);
}

bool BinaryFileStreamVell::openWrite(std::u16string_view path) {
  readMode_ = false;
  return handle_.open(path, vell::io::FileHandle::kWrite | vell::io::FileHandle::kCreateAlways,
                      vell::io::FileHandle::kShareByAccess);
}

void BinaryFileStreamVell::close() { handle_.close(); }

std::uint64_t BinaryFileStreamVell::size() {
  try {
    const std::int64_t n = handle_.getSize();
    // A negative size falls through to the same failure as an exception.
    if (n >= 0) return static_cast<std::uint64_t>(n);
  } catch (const vell::io::IOException&) {
  }
  fail(u"ファイルの読み込みに失敗しました。");
}

void BinaryFileStreamVell::seek(std::uint64_t position) {
  // Positions past the largest signed offset cannot be reached (SetFilePointer fails too).
  if (!handle_.isOpen() || position > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) {
    fail(u"ファイルのシークに失敗しました。");
  }
  try {
    handle_.seek(static_cast<std::int64_t>(position), vell::io::FileHandle::kBegin);
  } catch (const vell::io::IOException&) {
    fail(u"ファイルのシークに失敗しました。");
  }
}

void BinaryFileStreamVell::read(void* buffer, std::uint64_t size) {
  // The handle is given a 32-bit count, so a larger size would lose its upper bits in the cast
  // below.
  if (size >= 0xFFFFFFFFull) fail(u"読み取りサイズが大きすぎます。");
  if (!handle_.isOpen()) fail(u"開いていないストリームから読み込もうとしました。");
  try {
    handle_.readExactly(buffer, static_cast<std::uint32_t>(size));
  } catch (const vell::io::IOException&) {
    fail(u"ファイルの読み込みに失敗しました。");
  }
}

void BinaryFileStreamVell::write(const void* data, std::uint64_t size) {
  if (size >= 0xFFFFFFFFull) fail(u"書き込みサイズが大きすぎます。");
  if (!handle_.isOpen()) fail(u"ファイルの書き込みに失敗しました。");
  try {
    handle_.write(data, static_cast<std::uint32_t>(size));
  } catch (const vell::io::IOException&) {
    fail(u"ファイルの書き込みに失敗しました。");
  }
}

}  // namespace pux
