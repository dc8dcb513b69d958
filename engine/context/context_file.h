#pragma once
// The save files: the game context file (slot, quick, resume, save-on-exit and back-up files,
// one saved game each) and the system context file ("persists.cfg"). Keep this description and
// the code in step: the save screens, the save-data tool and every earlier save depend on it.
//
// Game context file, all integers little-endian, tags as the four bytes shown:
//   rich header, only when the game has a header provider (ContextFileHeaderRich), 8232 bytes:
//      0  "QVLD"              4  u32 version 1        8  u32 size 8232
//     12  u64 offset of the thumbnail item's data, counted from the byte after the rich header
//         (0: no thumbnail)   20  u32 size of that data (0 with offset 0)
//     24  the game GUID (u32, u16, u16, 8 bytes)
//     40  the title, UTF-16LE, zero-filled or cut to 2048 bytes
//   2088  2048 zero bytes
//   4136  the "chapter" item's text, as the title (the previous save's text when it has none)
//   6184  the "comment" item's text, likewise
//   header text: UTF-16LE units and a 0 unit; "KIV5 GAME CONTEXT FILE:" title ":" version
//   summary: u32 item count N; N x {name bytes and a 0 byte, u32 data length L, u32 type code,
//            L data bytes} (item types: engine/context/summary.h)
//   data block: u32 length L, then L bytes: every game holder's output in registration order,
//               passed through EasyEncryptStream with the context key when the key is not 0
//   queue, when the game keeps it in files: "GCQI", u32 serial, u32 count M, M data blocks
//          (the queued save points, oldest first)
//   "EOGC"
// System context file: the system header text ("KIV5 SYSTEM CONTEXT FILE:" title ":" version)
// as above, then one data block of the system holders.
//
// A reader refuses a file (the asking operation fails, nothing is changed) when:
//   - the rich header is expected but short, its magic, version or size differ, the fold of its
//     GUID differs from the configured GUID's, or its title (up to the first 0 unit) differs from
//     the configured title cut to the 1024 units the field holds; or a rich header is not
//     expected and the file has one (its header text then does not match);
//   - the header text is not exactly the expected one;
//   - the summary counts 100 items or more, or an item it reads is short or malformed (an item
//     of an unknown type code is skipped by its length);
//   - a data block's length is 0 or above 0x0FFFFFFF, or fewer bytes follow;
//   - reading on after the data block (for the serial and the queue), a tag other than "GCQI"
//     and "EOGC" comes, or a queued block is refused. The end of the file ends reading there.
// Readers read no further than they are asked: a summary alone stops after the summary, or
// after the last wanted item.
#include <array>
#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

#include "engine/context/summary.h"

namespace vell::io {
class InputStream;
class OutputStream;
}  // namespace vell::io

namespace kiv {

// Every limit of the format, in one place.
struct ContextFileLimits {
  static constexpr std::uint32_t kRichHeaderSize = 8232;
  static constexpr std::uint32_t kRichHeaderVersion = 1;
  static constexpr std::uint32_t kTextFieldBytes = 2048;
  static constexpr std::uint32_t kTextFieldUnits = kTextFieldBytes / 2;
  // Readers take 0 to this many items.
  static constexpr std::uint32_t kMaxSummaryItems = 99;
  // Data blocks hold 1 to this many bytes.
  static constexpr std::uint32_t kMaxDataLength = 0x0FFFFFFF;
};

inline constexpr char kRichHeaderMagic[] = "QVLD";
inline constexpr char kQueueTag[] = "GCQI";
inline constexpr char kEndTag[] = "EOGC";

// The output of one capture of a context's holders: immutable and shared by the queue, a file
// being written and a load.
using ContextBlock = std::shared_ptr<const std::vector<std::uint8_t>>;

using GuidBytes = std::array<std::uint8_t, 16>;
// D1 ^ ((D2 << 16) | D3) ^ B1 ^ B2: the u32 and two u16 of bytes 0-7 (little-endian) and bytes
// 8-11 and 12-15 read as big-endian u32. Two GUIDs with one fold are the same game.
std::uint32_t foldGuid(const GuidBytes& guid);

// Writes and checks the optional rich header.
class ContextFileHeaderProvider {
 public:
  virtual ~ContextFileHeaderProvider() = default;
  // The header for a file whose header text and summary follow.
  virtual void write(vell::io::OutputStream& out, const ContextSummary& summary, const std::u16string& headerText) = 0;
  // False refuses the file; IOFormatException for short data.
  virtual bool read(vell::io::InputStream& in) = 0;
};

class ContextFileHeaderRich final : public ContextFileHeaderProvider {
 public:
  // The summarizers name the items whose texts and thumbnail the header shows.
  ContextFileHeaderRich(const GuidBytes& gameId, std::u16string title, std::shared_ptr<ContextSummarizer> chapter,
                        std::shared_ptr<ContextSummarizer> comment, std::shared_ptr<ContextSummarizer> thumbnail);
  void write(vell::io::OutputStream& out, const ContextSummary& summary, const std::u16string& headerText) override;
  bool read(vell::io::InputStream& in) override;

 private:
  GuidBytes gameId_;
  std::u16string title_;
  std::shared_ptr<ContextSummarizer> chapter_, comment_, thumbnail_;
  // The texts of the previous save of this run, for a summary that lacks them.
  std::u16string lastChapter_, lastComment_;
};

// Where the thumbnail item's data begins, counted from the byte after the rich header, and its
// size; {0, 0} when the summary has no item of that name.
struct ThumbnailPlace {
  std::uint64_t offset = 0;
  std::uint32_t size = 0;
};
ThumbnailPlace findThumbnail(const std::u16string& headerText, const ContextSummary& summary,
                             const std::string& thumbnailName);

// What a game context file is read and written with.
struct ContextFileFormat {
  std::u16string headerText;
  std::uint8_t key = 0;
  ContextFileHeaderProvider* headerProvider = nullptr;
};

// What a reader wants of a game context file.
struct ContextFileRequest {
  bool summary = false;
  // With the summary: the names of the items to read (null: every item).
  const std::vector<std::string>* wantedItems = nullptr;
  bool data = false;
  // The serial and the queue (read on after the data block).
  bool queue = false;
};

struct ContextFileContents {
  ContextSummaryPtr summary;
  ContextBlock data;
  std::uint32_t serial = 0;
  std::vector<ContextBlock> queue;
};

// The whole file; stream errors pass through. IOFormatException for an empty data block.
void writeContextFile(vell::io::OutputStream& out, const ContextFileFormat& format, const ContextSummary& summary,
                      const ContextBlock& data, const std::deque<ContextBlock>* queue, std::uint32_t serial);
// False when the file is refused; never throws. `size` is what the stream holds (no length
// read from the file is trusted beyond it).
bool readContextFile(vell::io::InputStream& in, std::uint64_t size, const ContextFileFormat& format,
                     const ContextFileRequest& request, ContextFileContents& out);

void writeSystemContextFile(vell::io::OutputStream& out, const std::u16string& headerText, std::uint8_t key,
                            const ContextBlock& data);
// The data block, or null when the file is refused; never throws.
ContextBlock readSystemContextFile(vell::io::InputStream& in, std::uint64_t size, const std::u16string& headerText,
                                   std::uint8_t key);

// The parts, for the readers and writers above and their tests.
void writeSummary(vell::io::OutputStream& out, const ContextSummary& summary);
void writeDataBlock(vell::io::OutputStream& out, const ContextBlock& data, std::uint8_t key);

}  // namespace kiv
