#pragma once
// Zip files for the save-data tool's tests, written and read from the zip format's description
// with zlib for the deflate data alone, independent of the tool's minizip code: archives to
// restore (also broken ones: a wrong checksum, foreign names), and a reader that checks what
// the tool's back-up wrote.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace vell::testsupport {

// A local calendar time as a zip entry stores it (even seconds).
struct ZipStamp {
  int year = 2020;
  int month = 1;
  int day = 1;
  int hour = 0;
  int minute = 0;
  int second = 0;
  bool operator==(const ZipStamp&) const = default;
};

struct ZipFixtureEntry {
  std::string name;  // the stored bytes of the name
  std::string data;
  ZipStamp time{};
  bool deflate = true;                     // method 8, else 0 (stored)
  std::optional<std::uint32_t> storedCrc{};  // a checksum other than the data's
};

std::vector<std::uint8_t> writeZipFixture(const std::vector<ZipFixtureEntry>& entries);
void writeZipFixtureFile(const std::string& path, const std::vector<ZipFixtureEntry>& entries);

struct ZipReadEntry {
  std::string name;
  std::string data;  // inflated
  ZipStamp time{};
  std::uint16_t method = 0;
  bool crcMatches = false;
};
// The entries in central-directory order; nothing when the bytes are not a zip file this
// reader understands.
std::optional<std::vector<ZipReadEntry>> readZipFixture(const std::vector<std::uint8_t>& bytes);
std::optional<std::vector<ZipReadEntry>> readZipFixtureFile(const std::string& path);

}  // namespace vell::testsupport
