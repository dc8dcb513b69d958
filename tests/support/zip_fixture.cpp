/*
 * Builds zip archives in memory for the tests and reads such archives back into entries. The
 * writer fills two buffers in one pass, local headers with their data in one and the central
 * directory in the other, then joins them and adds the end record. The reader goes the opposite
 * way: it finds the end record from the back, walks the central directory and follows its offsets
 * to the data. Numbers go through little-endian helpers that do no bounds checks, so the reader
 * compares offsets with the buffer size before it reads.
 */
#include "tests/support/zip_fixture.h"

#include <zlib.h>

#include <fstream>
#include <iterator>

namespace vell::testsupport {
namespace {

void put16(std::vector<std::uint8_t>& out, std::uint32_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}

// Low half first, so the signature 0x04034b50 comes out as the bytes 50 4B 03 04.
void put32(std::vector<std::uint8_t>& out, std::uint32_t v) {
  put16(out, v & 0xFFFF);
  put16(out, v >> 16);
}

std::uint32_t get16(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | (b[at + 1] << 8));
}

std::uint32_t get32(const std::vector<std::uint8_t>& b, std::size_t at) { return get16(b, at) | (get16(b, at + 2) << 16); }

// Seconds are halved to fit five bits: 21:05:09 gives 43008 + 160 + 4 = 43172 and reads back as
// 21:05:08.
std::uint32_t dosTime(const ZipStamp& t) {
  return static_cast<std::uint32_t>((t.hour << 11) | (t.minute << 5) | (t.second / 2));
}

// 2020-01-01 packs as (40 << 9) + (1 << 5) + 1 = 20513; a year before 1980 has no encoding.
std::uint32_t dosDate(const ZipStamp& t) {
  return static_cast<std::uint32_t>(((t.year - 1980) << 9) | (t.month << 5) | t.day);
}

// The year and the hour need no mask because both arguments come from 16-bit fields.
ZipStamp fromDos(std::uint32_t time, std::uint32_t date) {
  return ZipStamp{static_cast<int>((date >> 9) + 1980), static_cast<int>((date >> 5) & 15), static_cast<int>(date & 31),
                  static_cast<int>(time >> 11),         static_cast<int>((time >> 5) & 63), static_cast<int>((time & 31) * 2)};
}

std::string rawDeflate(const std::string& data) {
  z_stream z{};
  // Negative window bits leave out the zlib header and trailer, as zip entries need. deflateBound
  // sizes the output so that a single Z_FINISH call completes the stream.
  deflateInit2(&z, Z_DEFAULT_COMPRESSION, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY);
  std::string out(deflateBound(&z, static_cast<uLong>(data.size())), '\0');
  z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  z.avail_in = static_cast<uInt>(data.size());
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  deflate(&z, Z_FINISH);
  out.resize(z.total_out);
  deflateEnd(&z);
  return out;
}

std::optional<std::string> rawInflate(const std::uint8_t* data, std::size_t size, std::size_t expected) {
  z_stream z{};
  if (inflateInit2(&z, -MAX_WBITS) != Z_OK) return std::nullopt;
  std::string out(expected, '\0');
  z.next_in = const_cast<Bytef*>(data);
  z.avail_in = static_cast<uInt>(size);
  z.next_out = reinterpret_cast<Bytef*>(out.data());
  z.avail_out = static_cast<uInt>(out.size());
  const int r = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  // A stream that inflates to more than `expected` bytes runs out of room before Z_STREAM_END, and
  // a shorter one fails the size comparison.
  if (r != Z_STREAM_END || z.total_out != expected) return std::nullopt;
  return out;
}

std::uint32_t crcOf(const std::string& data) {
  return static_cast<std::uint32_t>(crc32(0, reinterpret_cast<const Bytef*>(data.data()), static_cast<uInt>(data.size())));
}

}  // namespace

std::vector<std::uint8_t> writeZipFixture(const std::vector<ZipFixtureEntry>& entries) {
  std::vector<std::uint8_t> out;
  std::vector<std::uint8_t> central;
  for (const ZipFixtureEntry& e : entries) {
    const std::string stored = e.deflate ? rawDeflate(e.data) : e.data;
    // A storedCrc replaces the real checksum in both headers while the data stays intact, so the
    // reader still returns the entry, with crcMatches false.
    const std::uint32_t crc = e.storedCrc.value_or(crcOf(e.data));
    // Taken before the local header is written, because the central directory must point at the
    // header's first byte.
    const auto offset = static_cast<std::uint32_t>(out.size());
    const std::uint32_t method = e.deflate ? 8 : 0;
    put32(out, 0x04034b50);
    put16(out, 20);
    put16(out, 0);
    put16(out, method);
    put16(out, dosTime(e.time));
    put16(out, dosDate(e.time));
    put32(out, crc);
    put32(out, static_cast<std::uint32_t>(stored.size()));
    put32(out, static_cast<std::uint32_t>(e.data.size()));
    put16(out, static_cast<std::uint32_t>(e.name.size()));
    put16(out, 0);
    out.insert(out.end(), e.name.begin(), e.name.end());
    out.insert(out.end(), stored.begin(), stored.end());

    put32(central, 0x02014b50);
    put16(central, 20);
    put16(central, 20);
    put16(central, 0);
    put16(central, method);
    put16(central, dosTime(e.time));
    put16(central, dosDate(e.time));
    put32(central, crc);
    put32(central, static_cast<std::uint32_t>(stored.size()));
    put32(central, static_cast<std::uint32_t>(e.data.size()));
    put16(central, static_cast<std::uint32_t>(e.name.size()));
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put16(central, 0);
    put32(central, 0);
    put32(central, offset);
    central.insert(central.end(), e.name.begin(), e.name.end());
  }
  // Measured before the directory is appended, so it is the directory's own start.
  const auto centralOffset = static_cast<std::uint32_t>(out.size());
  out.insert(out.end(), central.begin(), central.end());
  put32(out, 0x06054b50);
  put16(out, 0);
  put16(out, 0);
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put16(out, static_cast<std::uint32_t>(entries.size()));
  put32(out, static_cast<std::uint32_t>(central.size()));
  put32(out, centralOffset);
  put16(out, 0);
  return out;
}

void writeZipFixtureFile(const std::string& path, const std::vector<ZipFixtureEntry>& entries) {
  const std::vector<std::uint8_t> bytes = writeZipFixture(entries);
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()),
                                              static_cast<std::streamsize>(bytes.size()));
}

std::optional<std::vector<ZipReadEntry>> readZipFixture(const std::vector<std::uint8_t>& b) {
  if (b.size() < 22) return std::nullopt;
  std::size_t end = b.size() - 22;
  // Searches backwards because an archive comment may follow the 22 fixed bytes; reaching offset 0
  // without the signature means no zip.
  while (get32(b, end) != 0x06054b50) {
    if (end == 0) return std::nullopt;
    --end;
  }
  const std::uint32_t count = get16(b, end + 10);
  std::size_t at = get32(b, end + 16);
  std::vector<ZipReadEntry> entries;
  for (std::uint32_t i = 0; i < count; ++i) {
    if (at + 46 > b.size() || get32(b, at) != 0x02014b50) return std::nullopt;
    ZipReadEntry e;
    e.method = static_cast<std::uint16_t>(get16(b, at + 10));
    e.time = fromDos(get16(b, at + 12), get16(b, at + 14));
    const std::uint32_t crc = get32(b, at + 16);
    const std::uint32_t packed = get32(b, at + 20);
    const std::uint32_t size = get32(b, at + 24);
    const std::uint32_t nameLength = get16(b, at + 28);
    const std::uint32_t skip = nameLength + get16(b, at + 30) + get16(b, at + 32);
    const std::size_t local = get32(b, at + 42);
    if (at + 46 + skip > b.size()) return std::nullopt;
    e.name.assign(b.begin() + static_cast<std::ptrdiff_t>(at + 46), b.begin() + static_cast<std::ptrdiff_t>(at + 46 + nameLength));
    at += 46 + skip;
    if (local + 30 > b.size() || get32(b, local) != 0x04034b50) return std::nullopt;
    // The name and extra lengths come from the local header, since its extra field may differ in
    // length from the directory's.
    const std::size_t data = local + 30 + get16(b, local + 26) + get16(b, local + 28);
    if (data + packed > b.size()) return std::nullopt;
    if (e.method == 8) {
      auto inflated = rawInflate(b.data() + data, packed, size);
      if (!inflated) return std::nullopt;
      e.data = std::move(*inflated);
    } else if (e.method == 0 && packed == size) {
      e.data.assign(b.begin() + static_cast<std::ptrdiff_t>(data), b.begin() + static_cast<std::ptrdiff_t>(data + size));
    } else {
      return std::nullopt;
    }
    // A wrong checksum is reported in the entry instead of failing the whole read.
    e.crcMatches = crcOf(e.data) == crc;
    entries.push_back(std::move(e));
  }
  return entries;
}

std::optional<std::vector<ZipReadEntry>> readZipFixtureFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  return readZipFixture(std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in), {}));
}

}  // namespace vell::testsupport
