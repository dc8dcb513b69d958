#pragma once
// The two byte streams under every reader and writer, and the little-endian and string helpers
// through which formats are read and written. Short data throws IOFormatException; a failed
// system call throws IOException (framework/io/io_exception.h).
//
// Implementations: framework/io/stream_file.h (files), stream_memory.h (caller's memory, an
// owned copy, a growing buffer), stream_limited.h (a window of another stream: archive entries),
// stream_scramble.h (the save files' byte scrambler).
//
// A length or count read from the data is never trusted with memory before the data is known to
// hold it: readExactly is the one read of "n bytes" where n comes from the data.
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "framework/io/io_exception.h"

namespace vell::io {

class InputStream {
 public:
  virtual ~InputStream() = default;
  // Copies up to n bytes into the buffer and answers how many; fewer than n only at the end of
  // the data. The base reads byte by byte with readByte.
  virtual std::uint32_t read(void* buffer, std::uint32_t n);
  // The next byte 0-255, or -1 at the end of the data.
  virtual int readByte() = 0;
  // Advances over up to n bytes and answers how many; fewer only at the end. The base reads
  // byte by byte.
  virtual std::uint64_t skip(std::uint64_t n);
  // The bytes left before the end, for the streams that know it (memory, files, windows and
  // the save scrambler over those); none where only reading can tell (the base).
  virtual std::optional<std::uint64_t> remaining() const { return std::nullopt; }
  // The base does nothing.
  virtual void close() {}
};

class OutputStream {
 public:
  virtual ~OutputStream() = default;
  // Writes n bytes; the base calls writeByte n times.
  virtual void write(const void* data, std::uint32_t n);
  virtual void writeByte(std::uint8_t byte) = 0;
  // The base does nothing.
  virtual void flush() {}
  virtual void close() {}
};

// Little-endian integers, each through one read that must deliver all its bytes.
std::int64_t readInt64(InputStream& in);
std::int32_t readInt32(InputStream& in);
std::int16_t readInt16(InputStream& in);
std::uint32_t readUInt32(InputStream& in);
// IEEE single and double precision, little-endian bit patterns.
float readFloat32(InputStream& in);
double readFloat64(InputStream& in);
// One byte through readByte; the end throws.
std::uint8_t readUInt8(InputStream& in);
// A flag in one byte: any byte but 0 is on.
bool readByteFlag(InputStream& in);
// Skips exactly n bytes; fewer throws.
void skipExactly(InputStream& in, std::uint64_t n);

// Exactly n bytes into the caller's buffer, through as many reads as the stream needs;
// IOFormatException when the data ends first (what was read is then in the buffer).
void readFully(InputStream& in, void* buffer, std::size_t n);
// Exactly n bytes into a buffer of their own, n taken from the data itself. When the stream knows
// what remains, an n beyond it throws IOFormatException before any memory is taken; otherwise the
// buffer grows with the bytes that arrive (pieces from 1 MiB up, doubling), so a huge n over short
// data fails after reading what is there instead of reserving n first. Short data throws
// IOFormatException; memory that cannot be had throws IOException. onPiece, when given, is
// handed the buffer piece by piece as the pieces land (at most 256 KiB each, in order), so that
// they can be decoded in place while they are still in the cache.
using PieceHandler = std::function<void(std::uint8_t* piece, std::size_t n)>;
std::vector<std::uint8_t> readExactly(InputStream& in, std::uint64_t n, const PieceHandler& onPiece = {});

// Exactly n bytes as a byte string (n = 0: empty, nothing read), bounded as readExactly.
std::string readBytesToString(InputStream& in, std::uint32_t n);
// A 32-bit length, then that many bytes; a length above max (unsigned) throws before any byte
// of the string is read.
std::string readString(InputStream& in, std::uint32_t max);
// Exactly n UTF-16 units (2n bytes, little-endian), bounded as readExactly.
std::u16string readWCharsToWString(InputStream& in, std::uint32_t n);
// A 32-bit count of UTF-16 units, then the units; a count above max (unsigned) throws first.
std::u16string readWString(InputStream& in, std::uint32_t max);
// Bytes up to a 0 byte (not stored); the end of the data first throws.
std::string readNulTerminatedString(InputStream& in);
// UTF-16 units up to a 0 unit; a short read throws.
std::u16string readNulTerminatedWString(InputStream& in);

// Little-endian integers with one write each.
void writeInt64(OutputStream& out, std::int64_t value);
void writeInt32(OutputStream& out, std::int32_t value);
void writeInt16(OutputStream& out, std::int16_t value);
void writeUInt32(OutputStream& out, std::uint32_t value);
void writeFloat32(OutputStream& out, float value);
void writeFloat64(OutputStream& out, double value);
// A flag as the byte 1 or 0.
void writeByteFlag(OutputStream& out, bool on);
// The forms readString and readWString read: a 32-bit length (bytes or UTF-16 units), then the
// data. A text too long for one 32-bit write throws IOFormatException.
void writeString(OutputStream& out, const std::string& text);
void writeWString(OutputStream& out, const std::u16string& text);

}  // namespace vell::io
