/*
 * Checks the byte streams and the helpers that read and write numbers, strings and blocks through
 * them. A typical case fills a vector or a ByteArrayOutputStream, lays an input stream over those
 * bytes and reads them back, checking the values and how far the source has moved. Small recording
 * streams show the sizes a caller asks for. Two kinds of source are kept apart: one that knows its
 * remaining() refuses too long a count before taking a byte, while one that cannot tell is read
 * until it runs dry and fails then. The last part runs the scrambling streams in both directions.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "framework/io/stream.h"
#include "framework/io/stream_buffered.h"
#include "framework/io/stream_file.h"
#include "framework/io/stream_limited.h"
#include "framework/io/stream_memory.h"
#include "framework/io/stream_scramble.h"
#include "tests/support/temp_folder.h"

namespace vell::io {
namespace {

// Takes ints so that a list can mix characters and values such as 0xFF without casts; each is cut
// to its low 8 bits.
std::vector<std::uint8_t> bytes(std::initializer_list<int> list) {
  std::vector<std::uint8_t> out;
  for (int b : list) out.push_back(static_cast<std::uint8_t>(b));
  return out;
}

std::vector<std::uint8_t> written(const ByteArrayOutputStream& out) {
  return std::vector<std::uint8_t>(out.buffer(), out.buffer() + out.length());
}

// An input stream that records the size of every read its user asks for.
class RecordingInput : public InputStream {
 public:
  // memory_ is built from the member data_, because the parameter has been moved from by then.
  // This needs data_ to stay declared before memory_, as members are initialised in the order of
  // declaration.
  explicit RecordingInput(std::vector<std::uint8_t> data) : data_(std::move(data)), memory_(data_) {}
  std::uint32_t read(void* buffer, std::uint32_t n) override {
    asked.push_back(n);
    return memory_.read(buffer, n);
  }
  int readByte() override { return memory_.readByte(); }
  std::optional<std::uint64_t> remaining() const override { return memory_.remaining(); }
  std::vector<std::uint32_t> asked;

 private:
  std::vector<std::uint8_t> data_;
  MemoryInputStream memory_;
};

// A stream that cannot tell what remains and gives at most 7 bytes a read, recording the largest
// read it was asked for.
class TrickleInput : public InputStream {
 public:
  explicit TrickleInput(std::vector<std::uint8_t> data) : data_(std::move(data)), memory_(data_) {}
  std::uint32_t read(void* buffer, std::uint32_t n) override {
    // Noted before the cut to 7, so largestAsk shows how much the caller wanted at once, not how
    // much it got.
    largestAsk = std::max(largestAsk, n);
    return memory_.read(buffer, std::min(n, 7u));
  }
  int readByte() override { return memory_.readByte(); }
  std::uint32_t largestAsk = 0;

 private:
  std::vector<std::uint8_t> data_;
  MemoryInputStream memory_;
};

class RecordingOutput : public ByteArrayOutputStream {
 public:
  void write(const void* data, std::uint32_t n) override {
    sizes.push_back(n);
    ByteArrayOutputStream::write(data, n);
  }
  std::vector<std::uint32_t> sizes;
};

TEST(StreamHelpers, LittleEndianIntegersRoundTrip) {
  ByteArrayOutputStream out;
  writeInt64(out, -2);
  writeInt32(out, -123456789);
  writeInt16(out, -3);
  writeUInt32(out, 0xFEDCBA98u);
  // The 64-bit value fills bytes 0 to 7, so the 32-bit one starts at index 8. Together the four
  // take 8 + 4 + 2 + 4 = 18 bytes, and the last read below finds nothing left.
  EXPECT_EQ(written(out)[0], 0xFE);
  EXPECT_EQ(written(out)[8], 0xEB);  // -123456789 = 0xF8A432EB, low byte first
  MemoryInputStream in(out.buffer(), out.buffer() + out.length());
  EXPECT_EQ(readInt64(in), -2);
  EXPECT_EQ(readInt32(in), -123456789);
  EXPECT_EQ(readInt16(in), -3);
  EXPECT_EQ(readUInt32(in), 0xFEDCBA98u);
  EXPECT_THROW(readInt16(in), IOFormatException);
}

TEST(StreamHelpers, AByteFlagIsOneOrZeroAndAnyOtherByteReadsAsOn) {
  ByteArrayOutputStream out;
  writeByteFlag(out, true);
  writeByteFlag(out, false);
  EXPECT_EQ(written(out), bytes({1, 0}));
  const auto data = bytes({1, 0, 2, 0xFF});
  MemoryInputStream in(data.data(), data.data() + data.size());
  EXPECT_TRUE(readByteFlag(in));
  EXPECT_FALSE(readByteFlag(in));
  EXPECT_TRUE(readByteFlag(in));
  EXPECT_TRUE(readByteFlag(in));
  EXPECT_THROW(readByteFlag(in), IOFormatException);
}

TEST(StreamHelpers, ShortDataThrowsFormatErrors) {
  const auto three = bytes({1, 2, 3});
  {
    MemoryInputStream in(three);
    EXPECT_THROW(readInt32(in), IOFormatException);
  }
  {
    MemoryInputStream in(three);
    EXPECT_THROW(skipExactly(in, 4), IOFormatException);
  }
  {
    MemoryInputStream in(three);
    skipExactly(in, 3);
    EXPECT_EQ(in.readByte(), -1);
    EXPECT_THROW(readUInt8(in), IOFormatException);
  }
  {
    MemoryInputStream in(three);
    EXPECT_EQ(readUInt8(in), 1);
    EXPECT_THROW(readBytesToString(in, 3), IOFormatException);
  }
  {
    const auto unterminated = bytes({'a', 'b'});
    MemoryInputStream in(unterminated);
    EXPECT_THROW(readNulTerminatedString(in), IOFormatException);
    // Three bytes make one 16-bit unit, 0x0201, and half of another, so no zero unit is found.
    MemoryInputStream odd(three);
    EXPECT_THROW(readNulTerminatedWString(odd), IOFormatException);
  }
}

TEST(StreamHelpers, ReadStringChecksTheLengthBeforeReadingTheBytes) {
  // The prefix is the length 17 in four bytes, low byte first. A limit of 16 refuses it after
  // those four, while a limit of 17 accepts it.
  auto data = bytes({17, 0, 0, 0});
  data.resize(4 + 17, 'x');
  RecordingInput in(data);
  EXPECT_THROW(readString(in, 16), IOFormatException);
  EXPECT_EQ(in.remaining(), 17u);  // only the length was taken

  RecordingInput exact(data);
  EXPECT_EQ(readString(exact, 17), std::string(17, 'x'));

  const auto empty = bytes({0, 0, 0, 0, 'z'});
  RecordingInput zero(empty);
  EXPECT_EQ(readString(zero, 0), "");
  EXPECT_EQ(zero.asked, std::vector<std::uint32_t>{4});  // no read for the empty string
}

TEST(StreamHelpers, HugeLengthOnShortDataFailsWithoutReservingIt) {
  // The length is 0xFFFFFFF0 and the limit lets it pass, so the 100 bytes present have to be what
  // refuses it. For the wide string the count is in 2-byte units, and the size in bytes,
  // 0x1FFFFFFE0, no longer fits in 32 bits.
  auto data = bytes({0xF0, 0xFF, 0xFF, 0xFF});
  data.resize(4 + 100, 'x');
  MemoryInputStream in(data);
  EXPECT_THROW(readString(in, 0xFFFFFFFFu), IOFormatException);
  MemoryInputStream wide(data);
  EXPECT_THROW(readWString(wide, 0xFFFFFFFFu), IOFormatException);
}

TEST(StreamHelpers, StringsRoundTripThroughTheirWriters) {
  ByteArrayOutputStream out;
  writeString(out, std::string("ab\0c", 4));
  writeWString(out, u"\u3042z\xD800");  // an unpaired surrogate is kept as it is
  // Counted by hand: 5 bytes are the text and one zero, and the 4 below are the unit for w and a
  // zero unit.
  out.write("text\0", 5);
  out.write("w\0\0\0", 4);
  MemoryInputStream in(out.buffer(), out.buffer() + out.length());
  EXPECT_EQ(readString(in, 4), std::string("ab\0c", 4));
  EXPECT_EQ(readWString(in, 3), std::u16string(u"\u3042z\xD800"));
  EXPECT_EQ(readNulTerminatedString(in), "text");
  EXPECT_EQ(readNulTerminatedWString(in), u"w");
  EXPECT_EQ(in.readByte(), -1);

  // The limit for wide strings counts units, not bytes: the prefix says 3 where 2 are allowed.
  const auto countTooBig = bytes({3, 0, 0, 0, 'a', 0, 'b', 0, 'c', 0});
  MemoryInputStream big(countTooBig);
  EXPECT_THROW(readWString(big, 2), IOFormatException);
  MemoryInputStream units(countTooBig);
  skipExactly(units, 4);
  EXPECT_EQ(readWCharsToWString(units, 3), u"abc");
}

TEST(MemoryStreams, MemoryInputStreamReadsSkipsAndCloses) {
  const auto data = bytes({1, 2, 3, 4, 5});
  MemoryInputStream in(data);
  std::uint8_t buf[8] = {};
  EXPECT_EQ(in.read(buf, 2), 2u);
  EXPECT_EQ(buf[1], 2);
  // Of 5 bytes 2 are read and 2 skipped, so a skip of 10 moves by the 1 that is left and says so.
  // Running out is no error at this level: read gives 0 and readByte gives -1, also after close().
  EXPECT_EQ(in.skip(2), 2u);
  EXPECT_EQ(in.skip(10), 1u);
  EXPECT_EQ(in.read(buf, 8), 0u);
  EXPECT_EQ(in.readByte(), -1);
  MemoryInputStream closed(data);
  closed.close();
  EXPECT_EQ(closed.readByte(), -1);
  EXPECT_EQ(closed.read(buf, 1), 0u);
}

TEST(MemoryStreams, MemoryBufferInputStreamCopiesExactlyN) {
  const auto data = bytes({9, 8, 7, 6});
  MemoryInputStream source(data);
  // The constructor takes its 3 bytes from the source at once and leaves the fourth there. A
  // source with fewer bytes than asked makes it throw instead of giving a shorter copy.
  MemoryBufferInputStream copy(source, 3);
  EXPECT_EQ(source.remaining(), 1u);
  EXPECT_EQ(copy.readByte(), 9);
  EXPECT_EQ(copy.skip(5), 2u);
  EXPECT_EQ(copy.readByte(), -1);

  MemoryInputStream shortSource(data);
  EXPECT_THROW(MemoryBufferInputStream(shortSource, 5), IOFormatException);
}

TEST(MemoryStreams, ByteArrayOutputStreamGrowsByNeedPlus32K) {
  ByteArrayOutputStream out;
  out.writeByte(0x41);
  // Growth goes to the needed length plus 32768: 1 + 32768 at first, then 40001 + 32768 = 72769.
  // The 100 bytes after that need 40101 and fit.
  EXPECT_EQ(out.capacity(), 32769u);
  EXPECT_EQ(out.length(), 1u);
  std::vector<std::uint8_t> block(40000, 0x42);
  out.write(block.data(), static_cast<std::uint32_t>(block.size()));
  EXPECT_EQ(out.capacity(), 1u + 40000u + 32768u);
  EXPECT_EQ(out.buffer()[0], 0x41);
  EXPECT_EQ(out.buffer()[40000], 0x42);
  out.write(block.data(), 100);  // fits: no growth
  EXPECT_EQ(out.capacity(), 1u + 40000u + 32768u);
  out.reserve(10);  // never shrinks
  EXPECT_EQ(out.capacity(), 1u + 40000u + 32768u);
  out.close();
  EXPECT_EQ(out.capacity(), 0u);
  EXPECT_EQ(out.length(), 0u);
  EXPECT_EQ(out.buffer(), nullptr);
}

TEST(LimitedStreams, AnswersAtMostItsLimitThenTheEnd) {
  std::vector<std::uint8_t> data(100);
  for (int i = 0; i < 100; ++i) data[i] = static_cast<std::uint8_t>(i);
  auto inner = std::make_shared<MemoryInputStream>(data);
  // Each byte equals its offset. The window starts where the inner stream stands, at 5, so its 10
  // bytes are 5 to 14 and leave 100 - 15 = 85. The next window starts at 15: three are skipped, 18
  // is read, and the inner stream goes on at 19.
  inner->skip(5);
  LimitedSizeInputStream limited(inner, 10);
  std::uint8_t buf[100];
  EXPECT_EQ(limited.read(buf, 100), 10u);
  EXPECT_EQ(buf[0], 5);
  EXPECT_EQ(buf[9], 14);
  EXPECT_EQ(limited.readByte(), -1);
  EXPECT_EQ(limited.read(buf, 1), 0u);
  EXPECT_EQ(inner->remaining(), 85u);  // the inner stream is not read past the window

  LimitedSizeInputStream skipping(inner, 4);
  EXPECT_EQ(skipping.skip(3), 3u);
  EXPECT_EQ(skipping.readByte(), 18);
  EXPECT_EQ(skipping.skip(1), 0u);
  EXPECT_EQ(readUInt8(*inner), 19);

  // A window longer than the data ends with the data, and says so.
  auto shortInner = std::make_shared<MemoryInputStream>(data);
  LimitedSizeInputStream longer(shortInner, 1000);
  EXPECT_EQ(longer.remaining(), 100u);
  EXPECT_EQ(longer.skip(2000), 100u);
  EXPECT_EQ(longer.remaining(), 0u);
  longer.close();
  EXPECT_EQ(shortInner->readByte(), -1);
}

TEST(BoundedReads, EveryStreamThatKnowsWhatRemainsRefusesALongerCountUntouched) {
  std::vector<std::uint8_t> data(100);
  for (int i = 0; i < 100; ++i) data[i] = static_cast<std::uint8_t>(i);
  testing::TempFolder dir;
  dir.writeFile("data", std::string(data.begin(), data.end()));
  ByteArrayOutputStream scrambled;
  EasyEncryptStream(scrambled, 7).write(data.data(), 100);
  // Taken after the write, since the buffer may move while it grows.
  const std::span<const std::uint8_t> scrambledBytes(scrambled.buffer(), scrambled.length());

  using Open = std::function<std::shared_ptr<InputStream>()>;
  struct Case {
    const char* name;
    Open open;
    std::optional<std::uint64_t> remaining;  // after the first 10 bytes were skipped
  };
  const Open memory = [&] { return std::make_shared<MemoryInputStream>(data); };
  const Open file = [&] { return std::make_shared<FileInputStream>(dir.wide("data")); };
  // The source ends with this function, so the copy has to hold its own bytes to be usable
  // afterwards.
  const Open copy = [&] {
    MemoryInputStream source(data);
    return std::make_shared<MemoryBufferInputStream>(source, 100);
  };
  const Open decrypting = [&] {
    // The decrypting stream refers to its source, which the deleter keeps alive.
    auto source = std::make_shared<MemoryInputStream>(scrambledBytes);
    return std::shared_ptr<InputStream>(new EasyDecryptStream(*source, 7), [source](InputStream* p) { delete p; });
  };
  // Blocks of 16, so the buffer holds some of what remains.
  const auto buffered = [](std::shared_ptr<InputStream> inner) {
    // remaining() has to count the buffer as well: with 16 bytes fetched and 10 of them used, 6 +
    // 84 gives 90. The deleter's capture keeps the inner stream alive here too.
    return std::shared_ptr<InputStream>(new BufferedInputStream(*inner, 16), [inner](InputStream* p) { delete p; });
  };
  // 100 bytes less the 10 skipped give 90. The window of 60 gives 50, while one of 1000 is held to
  // the data it lies over.
  const Case cases[] = {
      {"memory", memory, 90},
      {"buffered", [&] { return buffered(memory()); }, 90},
      {"buffered over one that cannot tell", [&] { return buffered(std::make_shared<TrickleInput>(data)); }, std::nullopt},
      {"file", file, 90},
      {"window", [&] { return std::make_shared<LimitedSizeInputStream>(memory(), 60); }, 50},
      {"window past the data", [&] { return std::make_shared<LimitedSizeInputStream>(memory(), 1000); }, 90},
      {"window of a file", [&] { return std::make_shared<LimitedSizeInputStream>(file(), 1000); }, 90},
      {"copy", copy, 90},
      {"scrambled", decrypting, 90},
      {"one that cannot tell", [&] { return std::make_shared<TrickleInput>(data); }, std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<InputStream> in = c.open();
    skipExactly(*in, 10);
    EXPECT_EQ(in->remaining(), c.remaining);
    EXPECT_EQ(readExactly(*in, 5), (std::vector<std::uint8_t>{10, 11, 12, 13, 14}));
    EXPECT_EQ(readExactly(*in, 0), std::vector<std::uint8_t>{});
    // A stream without an answer cannot refuse ahead of reading, so the rest is for the others.
    // After 5 more bytes the first case has 85 left and is asked for 86.
    if (!c.remaining) continue;
    EXPECT_THROW(readExactly(*in, *c.remaining - 5 + 1), IOFormatException);
    EXPECT_EQ(in->remaining(), *c.remaining - 5) << "nothing was read for the refused count";
    EXPECT_EQ(readUInt8(*in), 15);
  }
}

TEST(BoundedReads, PiecesAreHandedOverInOrderAsTheyLand) {
  // More than two pieces of 256 KiB (524288 bytes), so at least a third is needed.
  std::vector<std::uint8_t> data(600000);
  for (std::size_t i = 0; i < data.size(); ++i) data[i] = static_cast<std::uint8_t>(i * 13);
  const auto check = [&](InputStream& in) {
    std::size_t at = 0;
    std::uint8_t* expectedStart = nullptr;
    std::vector<std::uint8_t> got = readExactly(in, data.size(), [&](std::uint8_t* piece, std::size_t n) {
      // The first piece fixes the address the later ones are measured from. The result must
      // therefore not move in memory between pieces, even for the stream that cannot tell its
      // size.
      if (!expectedStart) expectedStart = piece;
      EXPECT_EQ(piece, expectedStart + at) << "pieces follow each other";
      EXPECT_LE(n, 256u << 10);
      EXPECT_EQ(piece[0], data[at]) << "a piece is handed over once its bytes are in";
      for (std::size_t i = 0; i < n; ++i) piece[i] ^= 0xFF;  // decoded in place
      at += n;
    });
    EXPECT_EQ(at, data.size());
    ASSERT_EQ(got.size(), data.size());
    EXPECT_EQ(got.front(), static_cast<std::uint8_t>(data.front() ^ 0xFF));
    EXPECT_EQ(got.back(), static_cast<std::uint8_t>(data.back() ^ 0xFF));
  };
  MemoryInputStream memory(data);
  check(memory);
  TrickleInput trickle(data);
  check(trickle);
}

TEST(BoundedReads, AStreamThatCannotTellIsReadAsTheBytesCome) {
  std::vector<std::uint8_t> data(100, 0x41);
  {
    // Across reads shorter than asked.
    TrickleInput in(data);
    std::uint8_t buf[30];
    // At 7 bytes a read, 30 bytes take five reads. The 70 after them empty the stream exactly, so
    // one more byte must throw.
    readFully(in, buf, sizeof buf);
    EXPECT_EQ(buf[29], 0x41);
    EXPECT_EQ(readExactly(in, 70).size(), 70u);
    EXPECT_THROW(readFully(in, buf, 1), IOFormatException);
  }
  {
    // A count of almost 4 GiB over 100 bytes fails after the first piece, never reserving it.
    TrickleInput in(data);
    EXPECT_THROW(readExactly(in, 0xFFFFFFF0u), IOFormatException);
    EXPECT_LE(in.largestAsk, 1u << 20);
    // Unlike a count refused ahead of reading, this failure has used up the bytes.
    EXPECT_EQ(in.readByte(), -1);
  }
}

class ScrambleTest : public ::testing::TestWithParam<std::size_t> {};

std::vector<std::uint8_t> sample(std::size_t n) {
  std::vector<std::uint8_t> v(n);
  // i * 7 alone would repeat after 256 bytes; adding i / 13 breaks this, so byte 0 is 0 but byte
  // 256 is 19.
  for (std::size_t i = 0; i < n; ++i) v[i] = static_cast<std::uint8_t>((i * 7 + i / 13) & 0xFF);
  return v;
}

TEST_P(ScrambleTest, SameKeyInvertsAndOtherKeysDoNot) {
  const auto plain = sample(GetParam());
  for (int key : {1, 0x5A, 0xFF}) {
    RecordingOutput scrambled;
    EasyEncryptStream enc(scrambled, static_cast<std::uint8_t>(key));
    // Mixed single bytes and blocks, as the save writers use them.
    const std::size_t head = std::min<std::size_t>(plain.size(), 3);
    // Up to 3 bytes go in singly and the rest as one block, so the key state has to carry over
    // from one kind of call to the other.
    for (std::size_t i = 0; i < head; ++i) enc.writeByte(plain[i]);
    enc.write(plain.data() + head, static_cast<std::uint32_t>(plain.size() - head));
    ASSERT_EQ(scrambled.length(), plain.size());
    for (auto s : scrambled.sizes) EXPECT_LE(s, 1024u);
    // Very short data could come out unchanged by chance, so sizes 0, 1 and 7 skip this check.
    if (plain.size() >= 16) {
      EXPECT_NE(written(scrambled), plain);
    }

    RecordingInput in(written(scrambled));
    EasyDecryptStream dec(in, static_cast<std::uint8_t>(key));
    // Ten bytes more than the data, so the read has to stop at the end by itself. The guard below
    // keeps the -1 that readByte() gives for empty data from being stored as 0xFF.
    std::vector<std::uint8_t> back(plain.size() + 10);
    std::size_t got = 0;
    if (!plain.empty()) back[got++] = static_cast<std::uint8_t>(dec.readByte());
    got += dec.read(back.data() + got, static_cast<std::uint32_t>(back.size() - got));
    back.resize(got);
    EXPECT_EQ(back, plain) << "key " << key;
    for (auto a : in.asked) EXPECT_LE(a, 1024u);
    EXPECT_EQ(dec.readByte(), -1);

    if (plain.size() >= 4) {
      MemoryInputStream again(scrambled.buffer(), scrambled.buffer() + scrambled.length());
      EasyDecryptStream wrong(again, static_cast<std::uint8_t>(key ^ 0x01));
      std::vector<std::uint8_t> garbled(plain.size());
      wrong.read(garbled.data(), static_cast<std::uint32_t>(garbled.size()));
      EXPECT_NE(garbled, plain) << "key " << key;
    }
  }
}

// Sizes around and far above the 1024 bytes allowed for one call to the inner stream: at 5000 the
// block of 4997 has to be split into at least five.
INSTANTIATE_TEST_SUITE_P(Sizes, ScrambleTest, ::testing::Values(0, 1, 7, 1023, 1024, 1025, 5000));

TEST(ScrambleStreams, SkippedBytesAdvanceTheKey) {
  const auto plain = sample(50);
  ByteArrayOutputStream scrambled;
  EasyEncryptStream enc(scrambled, 9);
  enc.write(plain.data(), 50);
  MemoryInputStream in(scrambled.buffer(), scrambled.buffer() + scrambled.length());
  EasyDecryptStream dec(in, 9);
  // Skipping has to leave the key as reading the 20 bytes would; otherwise byte 20 would be
  // decoded with the key state meant for byte 0.
  EXPECT_EQ(dec.skip(20), 20u);
  EXPECT_EQ(dec.readByte(), plain[20]);
}

}  // namespace
}  // namespace vell::io
