/*
 * Reads and writes numbers, strings and byte blocks in little-endian order over the abstract
 * streams. Most readers end in readFully, which turns an early end of data into a format error, so
 * callers never get a partly read value. Counted strings check their length prefix against the
 * caller's maximum and then go through readExactlyInto, which guards memory against false counts.
 * The writers mirror this layout: numbers pass through writeLittleEndian, and strings put their
 * count before their contents.
 */
#include "framework/io/stream.h"

#include <algorithm>
#include <bit>
#include <new>
#include <stdexcept>

namespace vell::io {

void throwFormatError() { throw IOFormatException(); }

// An early end is no error here: the count returned is just smaller than `n`, and 0 once nothing
// is left. Callers that need all the bytes use readFully.
std::uint32_t InputStream::read(void* buffer, std::uint32_t n) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  std::uint32_t done = 0;
  while (done < n) {
    const int b = readByte();
    if (b < 0) break;
    out[done++] = static_cast<std::uint8_t>(b);
  }
  return done;
}

// The count is tested before a byte is taken, so nothing past the `n` bytes is consumed.
std::uint64_t InputStream::skip(std::uint64_t n) {
  std::uint64_t done = 0;
  while (done < n && readByte() >= 0) ++done;
  return done;
}

void OutputStream::write(const void* data, std::uint32_t n) {
  const auto* in = static_cast<const std::uint8_t*>(data);
  for (std::uint32_t i = 0; i < n; ++i) writeByte(in[i]);
}

namespace {

template <typename T, std::size_t N>
T littleEndian(const std::uint8_t (&bytes)[N]) {
  std::uint64_t v = 0;
  // Goes from the last byte to the first: 34 12 gives 0x12, then 0x1234. `i-- > 0` tests before it
  // decrements, which lets the unsigned index stop after 0.
  for (std::size_t i = N; i-- > 0;) v = (v << 8) | bytes[i];
  return static_cast<T>(v);  // modular conversion: two's complement for the signed types
}

template <std::size_t N>
void writeLittleEndian(OutputStream& out, std::uint64_t v) {
  std::uint8_t bytes[N];
  // Shifting the value instead of copying its memory makes the output independent of the host's
  // byte order: 0x1234 gives 34, 12.
  for (std::size_t i = 0; i < N; ++i) bytes[i] = static_cast<std::uint8_t>(v >> (8 * i));
  out.write(bytes, N);
}

// A count from the data that the stream cannot check is read in pieces that start at this size
// and double, so memory follows the bytes that actually arrive.
constexpr std::uint64_t kFirstPiece = 1u << 20;
// The most one read is asked for.
constexpr std::size_t kMaxRead = 1u << 30;
// The pieces a PieceHandler is handed.
constexpr std::size_t kCachePiece = 256u << 10;

// With a handler, each piece is handed over only once it has been read completely: 600 KiB arrive
// as 256, 256 and 88. Without one, a single readFully does it all.
void readPieces(InputStream& in, std::uint8_t* at, std::size_t n, const PieceHandler& onPiece) {
  if (!onPiece) return readFully(in, at, n);
  for (std::size_t done = 0; done < n;) {
    const std::size_t piece = std::min(n - done, kCachePiece);
    readFully(in, at + done, piece);
    onPiece(at + done, piece);
    done += piece;
  }
}

template <class Bytes>
Bytes readExactlyInto(InputStream& in, std::uint64_t n, const PieceHandler& onPiece = {}) {
  Bytes out;
  try {
    if (const std::optional<std::uint64_t> left = in.remaining()) {
      // Must stay ahead of the resize, so that a false count fails before memory is taken for it.
      if (n > *left) throwFormatError();
      out.resize(static_cast<std::size_t>(n));
      readPieces(in, reinterpret_cast<std::uint8_t*>(out.data()), out.size(), onPiece);
      return out;
    }
    std::uint64_t done = 0;
    while (done < n) {
      // Each piece is as large as all that came before, but at least 1 MiB: 5 MiB are read as 1,
      // 1, 2 and 1. A false count thus costs at most about twice the data that really came, or the
      // first piece.
      const std::uint64_t piece = std::min(n - done, std::max(done, kFirstPiece));
      out.resize(static_cast<std::size_t>(done + piece));
      // `out.data()` is fetched anew each round because the resize may have moved the buffer; a
      // pointer given to `onPiece` is therefore good only during that call.
      readPieces(in, reinterpret_cast<std::uint8_t*>(out.data()) + done, static_cast<std::size_t>(piece), onPiece);
      done += piece;
    }
  } catch (const std::bad_alloc&) {
    throw IOException();
  } catch (const std::length_error&) {
    // resize throws length_error for a count above the container's max_size, before it tries to
    // allocate.
    throw IOException();
  }
  return out;
}

std::u16string unitsFromBytes(const std::string& bytes) {
  std::u16string out(bytes.size() / 2, u'\0');
  for (std::size_t i = 0; i < out.size(); ++i) {
    // The casts to uint8_t stop sign extension: where char is signed, the bytes E9 00 would
    // otherwise give 0xFFE9 instead of 0x00E9.
    out[i] = static_cast<char16_t>(static_cast<std::uint8_t>(bytes[2 * i]) |
                                   (static_cast<std::uint8_t>(bytes[2 * i + 1]) << 8));
  }
  return out;
}

}  // namespace

std::int64_t readInt64(InputStream& in) {
  std::uint8_t b[8];
  readFully(in, b, sizeof b);
  return littleEndian<std::int64_t>(b);
}

std::int32_t readInt32(InputStream& in) {
  std::uint8_t b[4];
  readFully(in, b, sizeof b);
  return littleEndian<std::int32_t>(b);
}

std::int16_t readInt16(InputStream& in) {
  std::uint8_t b[2];
  readFully(in, b, sizeof b);
  return littleEndian<std::int16_t>(b);
}

std::uint32_t readUInt32(InputStream& in) {
  std::uint8_t b[4];
  readFully(in, b, sizeof b);
  return littleEndian<std::uint32_t>(b);
}

float readFloat32(InputStream& in) { return std::bit_cast<float>(readUInt32(in)); }

double readFloat64(InputStream& in) { return std::bit_cast<double>(readInt64(in)); }

std::uint8_t readUInt8(InputStream& in) {
  const int b = in.readByte();
  if (b < 0) throwFormatError();
  return static_cast<std::uint8_t>(b);
}

// Any nonzero byte counts as true, though writeByteFlag only writes 0 or 1.
bool readByteFlag(InputStream& in) { return readUInt8(in) != 0; }

void skipExactly(InputStream& in, std::uint64_t n) {
  if (in.skip(n) != n) throwFormatError();
}

void readFully(InputStream& in, void* buffer, std::size_t n) {
  auto* out = static_cast<std::uint8_t*>(buffer);
  while (n > 0) {
    // The cap keeps the cast to 32 bits from losing part of a large `n`. A read may deliver less
    // than asked; the loop then asks for the rest.
    const std::uint32_t got = in.read(out, static_cast<std::uint32_t>(std::min(n, kMaxRead)));
    // At least one byte was asked for, so 0 means that the data ended early.
    if (got == 0) throwFormatError();
    out += got;
    n -= got;
  }
}

std::vector<std::uint8_t> readExactly(InputStream& in, std::uint64_t n, const PieceHandler& onPiece) {
  return readExactlyInto<std::vector<std::uint8_t>>(in, n, onPiece);
}

std::string readBytesToString(InputStream& in, std::uint32_t n) {
  if (n == 0) return {};
  return readExactlyInto<std::string>(in, n);
}

std::string readString(InputStream& in, std::uint32_t max) {
  const std::uint32_t n = readUInt32(in);
  if (n > max) throwFormatError();
  return readBytesToString(in, n);
}

std::u16string readWCharsToWString(InputStream& in, std::uint32_t n) {
  if (n == 0) return {};
  // Widened before doubling: in 32 bits, 0x80000000 units would wrap to 0 bytes.
  return unitsFromBytes(readExactlyInto<std::string>(in, 2 * static_cast<std::uint64_t>(n)));
}

std::u16string readWString(InputStream& in, std::uint32_t max) {
  const std::uint32_t n = readUInt32(in);
  // The prefix and `max` count UTF-16 units here, not bytes as in readString.
  if (n > max) throwFormatError();
  return readWCharsToWString(in, n);
}

std::string readNulTerminatedString(InputStream& in) {
  std::string out;
  for (;;) {
    const int b = in.readByte();
    if (b < 0) throwFormatError();
    // The terminator is consumed but not returned, so the next read starts behind it.
    if (b == 0) return out;
    out.push_back(static_cast<char>(b));
  }
}

std::u16string readNulTerminatedWString(InputStream& in) {
  std::u16string out;
  for (;;) {
    std::uint8_t b[2];
    // Takes whole units, since one zero byte does not end the text: 0x0100 is stored as 00 01.
    readFully(in, b, sizeof b);
    const auto unit = littleEndian<char16_t>(b);
    if (unit == 0) return out;
    out.push_back(unit);
  }
}

void writeInt64(OutputStream& out, std::int64_t value) {
  writeLittleEndian<8>(out, static_cast<std::uint64_t>(value));
}

void writeFloat32(OutputStream& out, float value) { writeUInt32(out, std::bit_cast<std::uint32_t>(value)); }

void writeFloat64(OutputStream& out, double value) { writeInt64(out, std::bit_cast<std::int64_t>(value)); }

void writeByteFlag(OutputStream& out, bool on) { out.writeByte(on ? 1 : 0); }

void writeInt32(OutputStream& out, std::int32_t value) {
  writeLittleEndian<4>(out, static_cast<std::uint32_t>(value));
}

void writeInt16(OutputStream& out, std::int16_t value) {
  writeLittleEndian<2>(out, static_cast<std::uint16_t>(value));
}

void writeUInt32(OutputStream& out, std::uint32_t value) { writeLittleEndian<4>(out, value); }

void writeString(OutputStream& out, const std::string& text) {
  // Tested before anything is written, so a text too long for the prefix leaves the stream
  // untouched.
  if (text.size() > UINT32_MAX) throwFormatError();
  writeUInt32(out, static_cast<std::uint32_t>(text.size()));
  if (!text.empty()) out.write(text.data(), static_cast<std::uint32_t>(text.size()));
}

void writeWString(OutputStream& out, const std::u16string& text) {
  // Half the range, because the byte count must fit 32 bits as well: 2147483647 units make
  // 4294967294 bytes.
  if (text.size() > UINT32_MAX / 2) throwFormatError();
  writeUInt32(out, static_cast<std::uint32_t>(text.size()));
  std::string bytes(text.size() * 2, '\0');
  for (std::size_t i = 0; i < text.size(); ++i) {
    bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
    bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
  }
  if (!bytes.empty()) out.write(bytes.data(), static_cast<std::uint32_t>(bytes.size()));
}

}  // namespace vell::io
