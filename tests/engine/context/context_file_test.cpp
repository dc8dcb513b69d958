// The game and system context file readers against files written by hand from the layout tables
// (tests/support/save_file_writer.h), and the engine's writer read back.
#include "engine/context/context_file.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "framework/image/image.h"
#include "framework/io/stream_memory.h"
#include "tests/support/save_file_writer.h"

namespace kiv {
namespace {

namespace sf = vell::testsupport::savefile;
using vell::testsupport::ByteVector;

// Builds save files field by field, gives them to the readers and checks what is accepted and what
// comes out; the engine's writers are then read back or compared byte for byte. Several tests
// start from plainFile() or richFile(), change it and call read(), whose request says which parts
// to parse and whose result stays in contents for the checks. The rules table changes a valid file
// in one respect per case. System files have a reader of their own, which returns the data block
// itself or null.
const std::u16string kHeader = u"KIV5 GAME CONTEXT FILE:Test:1";
const GuidBytes kGuid = {0x33, 0x22, 0x11, 0x00, 0x55, 0x44, 0x77, 0x66,
                         0x88, 0x99, 0xAA, 0xBB, 0xCC, 0xDD, 0xEE, 0xFF};

// An endless run of zero bytes, for lengths a test should not have to hold in a vector.
class ZeroStream : public vell::io::InputStream {
 public:
  explicit ZeroStream(ByteVector prefix) : prefix_(std::move(prefix)) {}
  // Gives the prefix first and zeros after it, and never reports an end: with 4 prefix bytes left,
  // a read of 10 copies 4, clears 6 and returns 10. The file's end is therefore known only from
  // the length passed to the reader.
  std::uint32_t read(void* buffer, std::uint32_t n) override {
    auto* out = static_cast<std::uint8_t*>(buffer);
    std::uint32_t i = 0;
    for (; i < n && at_ < prefix_.size(); ++i) out[i] = prefix_[at_++];
    std::memset(out + i, 0, n - i);
    return n;
  }
  int readByte() override {
    std::uint8_t b;
    read(&b, 1);
    return b;
  }

 private:
  ByteVector prefix_;
  std::size_t at_ = 0;
};

class ContextFileTest : public ::testing::Test {
 protected:
  // An item of a type the reader does not know is skipped, so these types must be registered
  // before a test can find them in the summary.
  void SetUp() override {
    ContextSummaryString::registerType();
    ContextSummaryDate::registerType();
    ContextSummaryImage::registerType();
  }
  // The cut length summed in ReadsWhatItIsAskedFor depends on this header text and the first two
  // items, so a change here has to be carried over there.
  static sf::GameFile plainFile() {
    sf::GameFile f;
    f.headerText = kHeader;
    f.items = {sf::dateItem("date", 1000), sf::stringItem("chapter", u"One"), sf::stringItem("comment", u"")};
    f.data = {1, 2, 3, 4, 5};
    return f;
  }
  static sf::GameFile richFile() {
    sf::GameFile f = plainFile();
    f.rich = sf::RichHeader{};
    std::memcpy(f.rich->guid.data(), kGuid.data(), 16);
    f.rich->title = u"Test";
    f.rich->chapter = u"One";
    return f;
  }
  static ContextFileRequest everything() {
    ContextFileRequest r;
    r.summary = r.data = r.queue = true;
    return r;
  }
  static ContextFileRequest summaryOnly() {
    ContextFileRequest r;
    r.summary = true;
    return r;
  }
  // Leaves the summary off: the items are then stepped over without decoding, so a thumbnail the
  // summary would refuse does not stop a load. The limit on their number still holds.
  static ContextFileRequest forLoading() {
    ContextFileRequest r;
    r.data = r.queue = true;
    return r;
  }
  // The format points to the local provider, which lives just long enough for the call. A null
  // provider means plain files, so a rich file is then refused, and the other way round.
  bool read(const ByteVector& bytes, const ContextFileRequest& request, bool rich, std::uint8_t key = 0,
            std::u16string title = u"Test") {
    ContextFileHeaderRich provider(kGuid, std::move(title), nullptr, nullptr, nullptr);
    ContextFileFormat format{kHeader, key, rich ? &provider : nullptr};
    vell::io::MemoryInputStream in(bytes.data(), bytes.data() + bytes.size());
    // Cleared first, so that after a refusal the checks see what this read left and not the result
    // of the one before.
    contents = {};
    return readContextFile(in, bytes.size(), format, request, contents);
  }
  std::vector<std::string> names() const {
    std::vector<std::string> out;
    if (contents.summary)
      for (const auto& e : contents.summary->entries()) out.push_back(e.name);
    return out;
  }

  ContextFileContents contents;
};

TEST_F(ContextFileTest, AcceptsAndRefusesByTheRules) {
  using Change = std::function<void(sf::GameFile&)>;
  const auto items = [](int n) {
    std::vector<sf::Item> v;
    for (int i = 0; i < n; ++i) v.push_back(sf::intItem("i" + std::to_string(i), i));
    return v;
  };
  ByteVector otherFold(kGuid.begin(), kGuid.end());
  // One flipped bit changes the fold, unlike the swap of two groups in the table, so this GUID
  // must be refused.
  otherFold[0] ^= 1;
  struct Case {
    const char* what;
    bool richFile;
    bool richReader;
    Change change;
    ContextFileRequest request;
    bool accepted;
  } const cases[] = {
      {"plain file, plain reader", false, false, {}, everything(), true},
      {"rich file, rich reader", true, true, {}, everything(), true},
      {"rich file, plain reader", true, false, {}, everything(), false},
      {"plain file, rich reader", false, true, {}, everything(), false},
      {"another GUID with the same fold", true, true,
       [](sf::GameFile& f) {
         // The last two groups of four swap places: the fold XORs them.
         std::swap_ranges(f.rich->guid.begin() + 8, f.rich->guid.begin() + 12, f.rich->guid.begin() + 12);
       },
       everything(), true},
      {"another GUID", true, true, [&](sf::GameFile& f) { std::copy(otherFold.begin(), otherFold.end(), f.rich->guid.begin()); },
       everything(), false},
      {"another title", true, true, [](sf::GameFile& f) { f.rich->title = u"Tests"; }, everything(), false},
      {"magic", true, true, [](sf::GameFile& f) { f.rich->magic = "QVLE"; }, everything(), false},
      {"version", true, true, [](sf::GameFile& f) { f.rich->version = 2; }, everything(), false},
      {"size", true, true, [](sf::GameFile& f) { f.rich->size = 8231; }, everything(), false},
      {"another header text", false, false, [](sf::GameFile& f) { f.headerText = u"KIV5 GAME CONTEXT FILE:Test:2"; },
       everything(), false},
      {"the header text as a prefix", false, false, [](sf::GameFile& f) { f.headerText = kHeader + u"0"; },
       summaryOnly(), false},
      {"the system header", false, false, [](sf::GameFile& f) { f.headerText = u"KIV5 SYSTEM CONTEXT FILE:Test:1"; },
       summaryOnly(), false},
      {"99 items", false, false, [&](sf::GameFile& f) { f.items = items(99); }, everything(), true},
      {"100 items, read", false, false, [&](sf::GameFile& f) { f.items = items(100); }, summaryOnly(), false},
      {"100 items, loaded", false, false, [&](sf::GameFile& f) { f.items = items(100); }, forLoading(), false},
      {"an item longer than the file", false, false,
       [](sf::GameFile& f) { f.items.push_back(sf::Item{"odd", "Odds", {1}, 0xFFFF}); }, summaryOnly(), false},
      {"data length 0", false, false, [](sf::GameFile& f) { f.data.clear(); }, forLoading(), false},
      {"fewer data bytes than the length", false, false, [](sf::GameFile& f) {
         // Five bytes are stored and six announced. The tail has to go, or its first byte would
         // serve as the sixth.
         f.dataLength = 6;
         f.tail.clear();
       }, forLoading(), false},
      {"ends after the data block", false, false, [](sf::GameFile& f) { f.tail.clear(); }, everything(), true},
      {"an empty queue", false, false, [](sf::GameFile& f) { f.queue = sf::GameFile::Queue{9, {}}; }, everything(), true},
      {"queue, then an unknown tag, loaded", false, false,
       [](sf::GameFile& f) {
         f.queue = sf::GameFile::Queue{9, {{7}}};
         f.tail = {'X', 'X', 'X', 'X'};
       },
       forLoading(), false},
      {"queue, then an unknown tag, summary", false, false,
       [](sf::GameFile& f) {
         // The same change as in the case before, but a summary request does not depend on the
         // queue or what follows it, so the file is accepted.
         f.queue = sf::GameFile::Queue{9, {{7}}};
         f.tail = {'X', 'X', 'X', 'X'};
       },
       summaryOnly(), true},
      {"a queued block of length 0", false, false, [](sf::GameFile& f) { f.queue = sf::GameFile::Queue{9, {{}}}; },
       forLoading(), false},
      {"a top-down thumbnail, read", false, false,
       [](sf::GameFile& f) {
         sf::BmpFields topDown;
         // In a bitmap header a negative height means that the rows run from the top down.
         topDown.height = -2;
         f.items.push_back(sf::imageItem("thumbnail", sf::bmp(2, 2, [](int, int) { return 0u; }, topDown)));
       },
       summaryOnly(), false},
      {"a top-down thumbnail, loaded", false, false,
       [](sf::GameFile& f) {
         sf::BmpFields topDown;
         topDown.height = -2;
         f.items.push_back(sf::imageItem("thumbnail", sf::bmp(2, 2, [](int, int) { return 0u; }, topDown)));
       },
       forLoading(), true},
      {"a 16-bit thumbnail", false, false,
       [](sf::GameFile& f) {
         sf::BmpFields sixteen;
         sixteen.bits = 16;
         f.items.push_back(sf::imageItem("thumbnail", sf::bmp(2, 2, [](int, int) { return 0u; }, sixteen)));
       },
       summaryOnly(), false},
      {"a thumbnail of 1025 pixels", false, false,
       [](sf::GameFile& f) { f.items.push_back(sf::imageItem("thumbnail", sf::bmp(1025, 1, [](int, int) { return 0u; }))); },
       summaryOnly(), false},
      {"a thumbnail of 1024 pixels", false, false,
       [](sf::GameFile& f) { f.items.push_back(sf::imageItem("thumbnail", sf::bmp(1024, 1, [](int, int) { return 0u; }))); },
       summaryOnly(), true},
      {"compressed", false, false,
       [](sf::GameFile& f) {
         sf::BmpFields rle;
         rle.compression = 1;
         f.items.push_back(sf::imageItem("thumbnail", sf::bmp(2, 2, [](int, int) { return 0u; }, rle)));
       },
       summaryOnly(), false},
      {"a colour table", false, false,
       [](sf::GameFile& f) {
         sf::BmpFields colours;
         colours.coloursUsed = 2;
         f.items.push_back(sf::imageItem("thumbnail", sf::bmp(2, 2, [](int, int) { return 0u; }, colours)));
       },
       summaryOnly(), false},
  };
  for (const Case& c : cases) {
    sf::GameFile f = c.richFile ? richFile() : plainFile();
    // Calling an empty std::function throws, and the cases that use the file unchanged have one.
    if (c.change) c.change(f);
    EXPECT_EQ(read(f.bytes(), c.request, c.richReader), c.accepted) << c.what;
    if (!c.accepted) {
      // A refusal can come late: where a bad thumbnail follows date, chapter and comment, those
      // three come before it in the file and still must not be handed out.
      EXPECT_FALSE(contents.summary) << c.what << ": nothing is handed out";
      EXPECT_FALSE(contents.data) << c.what;
    }
  }
}

TEST_F(ContextFileTest, ReadsWhatItIsAskedFor) {
  sf::GameFile f = plainFile();
  // The key covers the data, not the header or the lengths: read with key 0 below, the file is
  // still accepted and gives five bytes, only wrong ones.
  f.key = 0x5A;
  f.queue = sf::GameFile::Queue{12, {{9, 8}, {7}}};
  // An unknown type is skipped by its length and the items after it still read.
  f.items.insert(f.items.begin() + 1, sf::Item{"odd", "Odds", {1, 2, 3}, {}});
  const ByteVector bytes = f.bytes();

  ASSERT_TRUE(read(bytes, everything(), false, 0x5A));
  EXPECT_EQ(names(), (std::vector<std::string>{"date", "chapter", "comment"}));
  EXPECT_EQ(contents.summary->findAs<ContextSummaryDate>("date")->time(), 1000);
  EXPECT_EQ(contents.summary->findAs<ContextSummaryString>("chapter")->text(), u"One");
  ASSERT_TRUE(contents.data);
  EXPECT_EQ(*contents.data, (ByteVector{1, 2, 3, 4, 5}));
  EXPECT_EQ(contents.serial, 12u);
  ASSERT_EQ(contents.queue.size(), 2u);
  EXPECT_EQ(*contents.queue[0], (ByteVector{9, 8}));
  EXPECT_EQ(*contents.queue[1], (ByteVector{7}));

  // Without the key the data are other bytes of the same length.
  ASSERT_TRUE(read(bytes, forLoading(), false, 0));
  EXPECT_NE(*contents.data, (ByteVector{1, 2, 3, 4, 5}));
  EXPECT_EQ(contents.data->size(), 5u);

  // The wanted names limit the items; an empty list reads nothing.
  const std::vector<std::string> chapter{"chapter"}, none;
  ContextFileRequest wanted = summaryOnly();
  // Held by pointer, so the list must outlive the request. Left unset, as in summaryOnly(), it
  // means no limit, while an empty list asks for nothing.
  wanted.wantedItems = &chapter;
  ASSERT_TRUE(read(bytes, wanted, false, 0x5A));
  EXPECT_EQ(names(), (std::vector<std::string>{"chapter"}));
  wanted.wantedItems = &none;
  ASSERT_TRUE(read(bytes, wanted, false, 0x5A));
  EXPECT_TRUE(names().empty());
  // A file cut right after the wanted item is enough for it.
  ByteVector cut = plainFile().bytes();
  // Bytes up to the end of chapter: 29 header units and a terminator make 60, the item count 4. An
  // item is its name with a terminator, 8 bytes of type and length, then its data: date takes 5 +
  // 8 + 8 = 21 and chapter 8 + 8 + 8 = 24, as One with its terminator is four units. In all 109.
  cut.resize(2 * kHeader.size() + 2 + 4 + (5 + 8 + 8) + (8 + 8 + 8));
  wanted.wantedItems = &chapter;
  EXPECT_TRUE(read(cut, wanted, false));
  // Without a list the reader also wants comment, which the cut has removed.
  EXPECT_FALSE(read(cut, summaryOnly(), false));
}

TEST_F(ContextFileTest, DataLengthLimits) {
  // The length word sits after the summary; the file is as long as the length asks.
  sf::GameFile f = plainFile();
  // With no data and no tail the file ends in its length word, which the resize below drops so
  // that each case can append its own.
  f.data.clear();
  f.tail.clear();
  ByteVector head = f.bytes();
  head.resize(head.size() - 4);
  struct Case {
    std::uint32_t length;
    bool accepted;
  } const cases[] = {{0x0FFFFFFF, true}, {0x10000000, false}, {0xFFFFFFFF, false}};
  for (const Case& c : cases) {
    ByteVector prefix = head;
    for (int i = 0; i < 4; ++i) prefix.push_back(static_cast<std::uint8_t>(c.length >> (8 * i)));
    ZeroStream in(prefix);
    ContextFileFormat format{kHeader, 0, nullptr};
    ContextFileContents got;
    ContextFileRequest request;
    request.data = true;
    // The stated size has room for the data in each case, so only the limit can cause a refusal.
    // The sum is made in 64 bits, since 0xFFFFFFFF plus the prefix would not fit in 32.
    EXPECT_EQ(readContextFile(in, prefix.size() + std::uint64_t{c.length}, format, request, got), c.accepted)
        << std::hex << c.length;
    if (c.accepted) {
      // The block is really read: 268435455 bytes, which the test needs in memory.
      EXPECT_EQ(got.data->size(), c.length);
    }
  }
}

// The title field holds 1024 units: a longer title is written cut, and the file it is in still
// reads for the game that wrote it.
TEST_F(ContextFileTest, ALongTitleIsComparedAsStored) {
  const std::u16string longTitle(1100, u'x');
  sf::GameFile f = richFile();
  f.rich->title = longTitle;
  EXPECT_TRUE(read(f.bytes(), summaryOnly(), true, 0, longTitle));
  // One unit shorter than the stored 1024, so the last unit of the field has to count in the
  // comparison.
  EXPECT_FALSE(read(f.bytes(), summaryOnly(), true, 0, longTitle.substr(0, 1023)));

  // The engine's writer against its reader.
  ContextFileHeaderRich provider(kGuid, longTitle, nullptr, nullptr, nullptr);
  ContextFileFormat format{kHeader, 0, &provider};
  ContextSummary summary;
  vell::io::ByteArrayOutputStream out;
  // One data byte, because a block of length 0 is refused on reading. No queue is passed, and
  // everything() still has to accept the file.
  writeContextFile(out, format, summary, std::make_shared<const ByteVector>(ByteVector{1}), nullptr, 0);
  const ByteVector written(out.buffer(), out.buffer() + out.length());
  EXPECT_TRUE(read(written, everything(), true, 0, longTitle));
}

// The worked example: a 40-unit header text and the items date, chapter, comment, thumbnail.
TEST_F(ContextFileTest, TheThumbnailOffsetOfTheExample) {
  const std::u16string header(40, u'h');
  ContextSummary summary;
  summary.add("date", std::make_shared<ContextSummaryDate>(0));
  summary.add("chapter", std::make_shared<ContextSummaryString>(u""));
  summary.add("comment", std::make_shared<ContextSummaryString>(u""));
  summary.add("thumbnail", std::make_shared<ContextSummaryImage>(vell::image::ImageBRGB::create(240, 180, 4, true)));
  const ThumbnailPlace place = findThumbnail(header, summary, "thumbnail");
  // Counted from the start of the header text: 82 bytes of text with its terminator, 4 for the
  // item count, 21 for date, 18 each for chapter and comment (8 name, 8 type and length, 2 for the
  // empty text), then 18 for the thumbnail's own name, type and length. 82 + 4 + 21 + 36 + 18 =
  // 161.
  EXPECT_EQ(place.offset, 161u);
  // A 24-bit bitmap: 54 bytes of headers and 240 * 180 * 3 = 129600 pixel bytes. Rows of 720 bytes
  // need no padding.
  EXPECT_EQ(place.size, 129654u);
  EXPECT_EQ(findThumbnail(header, summary, "other").offset, 0u);

  // The header written with a thumbnail summarizer: offset and size at 12 and 20.
  struct Thumb : ContextSummarizer {
    const std::string& typeName() const override {
      static const std::string n = "thumbnail";
      return n;
    }
    ContextSummaryItemPtr summarize() override { return nullptr; }
  };
  ContextFileHeaderRich rich(kGuid, u"Test", nullptr, nullptr, std::make_shared<Thumb>());
  vell::io::ByteArrayOutputStream out;
  rich.write(out, summary, header);
  ASSERT_EQ(out.length(), 8232u);
  const std::uint8_t* h = out.buffer();
  // The same 161 as from findThumbnail, so the stored offset does not include the 8232 bytes of
  // this block. The value is put together lowest byte first.
  EXPECT_EQ(h[12] | h[13] << 8 | h[14] << 16 | h[15] << 24, 161);
  EXPECT_EQ(h[16] | h[17] | h[18] | h[19], 0);
  EXPECT_EQ(h[20] | h[21] << 8 | h[22] << 16 | h[23] << 24, 129654);
}

TEST_F(ContextFileTest, SystemFiles) {
  const std::u16string header = u"KIV5 SYSTEM CONTEXT FILE:Test:";
  const ByteVector data = {4, 3, 2, 1};
  struct Case {
    const char* what;
    ByteVector file;
    std::uint8_t key;
    bool accepted;
  } const cases[] = {
      {"plain", sf::systemFile(header, data), 0, true},
      {"keyed", sf::systemFile(header, data, 9), 9, true},
      {"another header", sf::systemFile(u"KIV5 SYSTEM CONTEXT FILE:Other:", data), 0, false},
      {"a game file", sf::systemFile(u"KIV5 GAME CONTEXT FILE:Test:", data), 0, false},
      {"no data", sf::systemFile(header, {}), 0, false},
      {"cut", [&] {
         ByteVector f = sf::systemFile(header, data);
         f.pop_back();
         return f;
       }(),
       0, false},
  };
  for (const Case& c : cases) {
    vell::io::MemoryInputStream in(c.file.data(), c.file.data() + c.file.size());
    // Null stands for a refusal, also when the file holds no data, so an empty block is not a
    // result to expect.
    const ContextBlock block = readSystemContextFile(in, c.file.size(), header, c.key);
    EXPECT_EQ(block != nullptr, c.accepted) << c.what;
    if (block) {
      EXPECT_EQ(*block, data) << c.what;
    }
  }
  // The engine's writer gives the same bytes.
  vell::io::ByteArrayOutputStream out;
  // Same header, data and key as the keyed case above, so the bytes compared here are ones the
  // reader accepts.
  writeSystemContextFile(out, header, 9, std::make_shared<const ByteVector>(data));
  EXPECT_EQ(ByteVector(out.buffer(), out.buffer() + out.length()), sf::systemFile(header, data, 9));
}

}  // namespace
}  // namespace kiv
