// The wave readers over files made by the fixture writers: the RIFF chunk scan, lengths and the
// streaming threshold, seeking, the header values no reader may divide by, compressed formats
// decoded by libavcodec, Ogg Vorbis over a file range, and "war " archive entries.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>

#include "engine/media/wave_reader.h"
#include "tests/engine/media/media_fixture.h"
#include "tests/support/audio_encoder.h"
#include "tests/support/audio_signal.h"
#include "tests/support/byte_buffer.h"
#include "tests/support/war_writer.h"
#include "tests/support/wav_writer.h"

namespace vell::dsound {
namespace {

using testing::asSamples;
using testing::readAll;
using namespace vell::testsupport;

// Each test makes a WAV file, an Ogg stream or an archive in memory, stores it through put and
// opens the resulting path with one of the readers. Accepted input is then checked for format,
// length, position and content, where readAll drains the reader and the bytes are compared with
// the source or with a second decode. Refused input starts from a sound file in which a field, a
// size or a tag is changed before it is written. Lossy formats cannot be compared with their
// source sample by sample, so those tests measure how much of the decoded signal is the encoded
// tone.
class WaveReaderTest : public testing::MediaTest {};

// Reads four bytes as a little-endian number; at + 3 must lie inside the vector. The top byte is
// widened to unsigned before its shift because as an int a value of 0x80 or more would run into
// the sign bit. Bytes 44 AC 00 00 give 44100.
std::uint32_t u32At(const std::vector<std::uint8_t>& b, std::size_t at) {
  return static_cast<std::uint32_t>(b[at] | b[at + 1] << 8 | b[at + 2] << 16) | static_cast<std::uint32_t>(b[at + 3]) << 24;
}

// The values climb by 7 modulo 256: 1, 8, 15 and so on. As 7 is odd, the pattern repeats only
// after 256 bytes, so a read that starts a few bytes off or drops some cannot match by accident.
std::vector<std::uint8_t> bytesOf(std::uint32_t n, std::uint8_t seed = 1) {
  std::vector<std::uint8_t> out(n);
  for (std::uint32_t i = 0; i < n; ++i) out[i] = static_cast<std::uint8_t>(seed + i * 7);
  return out;
}

// ---- PCM WAV

TEST_F(WaveReaderTest, FindsTheDataChunkBehindChunksOfOddSize) {
  WavFile f;
  f.format = pcmFormatBlock(2, 44100, 16);
  // RIFF pads a chunk of odd size to an even offset without counting the pad byte in the size. A
  // scan that steps by the size alone would look for the next chunk header one byte early, and
  // here it would have to get past two such chunks.
  f.chunksBeforeData = {{"LIST", bytesOf(5)}, {"junk", bytesOf(3)}};
  f.data = bytesOf(4000);
  PlainWavFileReader r;
  ASSERT_TRUE(r.open(put("odd.wav", writeWav(f))));
  // The fields are tag, channels, rate, average bytes per second, block align and bits. Two
  // channels of 16 bits make 4 bytes a frame, and 44100 x 4 = 176400.
  EXPECT_EQ(r.getFormat(), (WaveFormat{1, 2, 44100, 176400, 4, 16}));
  // 4000 data bytes at 4 bytes a frame; the extra chunks must not count.
  EXPECT_EQ(r.getLength(), 1000u);
  EXPECT_EQ(readAll(r), f.data);
  EXPECT_TRUE(r.isEnd());
  EXPECT_FALSE(r.open(put("again.wav", writeWav(f)))) << "an open reader opens nothing else";
}

// Probes both sides of the limit. 529200 bytes / 4 = 132300 frames, three seconds at 44100 Hz, are
// still held whole, and one frame more makes the reader stream.
TEST_F(WaveReaderTest, LengthDecidesStreamingAbove132300Frames) {
  struct Case {
    std::uint32_t dataBytes;
    std::uint32_t frames;
    bool streamed;
  };
  for (const Case c : {Case{88200, 22050, false}, Case{529200, 132300, false}, Case{529204, 132301, true}}) {
    WavFile f;
    f.format = pcmFormatBlock(2, 44100, 16);
    f.data.assign(c.dataBytes, 0);
    PlainWavFileReader r;
    ASSERT_TRUE(r.open(put("len.wav", writeWav(f))));
    EXPECT_EQ(r.getLength(), c.frames);
    EXPECT_EQ(r.isStreamed(), c.streamed) << c.dataBytes;
    // Without loop data the loop range is the whole clip, from 0 to its length, with a count of 0.
    EXPECT_EQ(r.getLoopCount(), 0);
    EXPECT_EQ(r.getLoopStart(), 0u);
    EXPECT_EQ(r.getLoopEnd(), c.frames);
  }
}

TEST_F(WaveReaderTest, SeeksByFrameUpToTheEnd) {
  // Each frame carries its own index, so counterFrame can tell from one frame where a read really
  // began.
  const auto samples = counterClip(1000);
  PlainWavFileReader r;
  ASSERT_TRUE(r.open(put("c.wav", pcmWav16(samples, 2, 44100))));
  ASSERT_TRUE(r.seek(600));
  EXPECT_EQ(r.tell(), 600u);
  std::int16_t frame[2];
  std::uint32_t got = 0;
  // read counts bytes while seek and tell count frames: 4 bytes are one stereo frame of 16 bits.
  ASSERT_TRUE(r.read(frame, 4, &got));
  EXPECT_EQ(got, 4u);
  EXPECT_EQ(counterFrame(frame[0], frame[1]), 600);
  // The position just behind the last frame is a legal target and means the end; one frame further
  // is refused.
  ASSERT_TRUE(r.seek(1000));
  EXPECT_TRUE(r.isEnd());
  EXPECT_EQ(r.tell(), 1000u);
  EXPECT_FALSE(r.seek(1001));
  EXPECT_EQ(r.tell(), 1000u) << "a failed seek leaves the position";
}

TEST_F(WaveReaderTest, AFileShorterThanItsDataChunkEndsWhereTheFileEnds) {
  WavFile f;
  f.format = pcmFormatBlock(2, 44100, 16);
  f.data = bytesOf(1000);
  // The header promises 1,000,000 bytes but only 1000 follow. The length is taken from the header,
  // 1,000,000 / 4 = 250,000 frames, so the end has to be recognised by the data running out and
  // not by reaching the length.
  f.dataSize = 1'000'000;
  PlainWavFileReader r;
  ASSERT_TRUE(r.open(put("cut.wav", writeWav(f))));
  EXPECT_EQ(r.getLength(), 250'000u);
  EXPECT_FALSE(r.isEnd());
  EXPECT_EQ(readAll(r), f.data);
  EXPECT_TRUE(r.isEnd());
}

// Headers that every reader must refuse before it divides by a field or sizes a buffer.
struct BadHeader {
  const char* name;
  // Changes a sound file description in place, before it is turned into bytes.
  std::function<void(WavFile&)> damage;
};

// Overwrites bytes with the text of a C string, without its terminator. The vector is taken by
// value, so the caller's copy stays intact, and the text must fit between the offset and the end.
std::vector<std::uint8_t> patched(std::vector<std::uint8_t> bytes, std::size_t at, const char* with) {
  std::memcpy(bytes.data() + at, with, std::strlen(with));
  return bytes;
}

TEST_F(WaveReaderTest, PlainReaderRefusesUnusableHeaders) {
  const BadHeader cases[] = {
      {"not PCM", [](WavFile& f) { f.format = waveFormatBlock(2, 2, 44100, 176400, 4, 16); }},
      {"no channels", [](WavFile& f) { f.format = waveFormatBlock(1, 0, 44100, 176400, 4, 16); }},
      {"rate 0", [](WavFile& f) { f.format = waveFormatBlock(1, 2, 0, 176400, 4, 16); }},
      {"block align 0", [](WavFile& f) { f.format = waveFormatBlock(1, 2, 44100, 176400, 0, 16); }},
      {"average bytes 0", [](WavFile& f) { f.format = waveFormatBlock(1, 2, 44100, 0, 4, 16); }},
      {"block align not channels x bits / 8", [](WavFile& f) { f.format = waveFormatBlock(1, 2, 44100, 176400, 3, 16); }},
      {"format block under 16 bytes", [](WavFile& f) { f.format.resize(14); }},
      {"no data chunk", [](WavFile& f) { f.noData = true; }},
      {"chunk sizes that would wrap", [](WavFile& f) {
         // With no data chunk the scan has to run on past this chunk. The claimed RIFF size lies
         // 16 below 2^32, so an end computed in 32 bits would wrap to a small number as soon as 16
         // or more is added.
         f.noData = true;
         f.chunksBeforeData = {{"big ", {}}};
         f.riffSize = 0xFFFFFFF0;
       }},
  };
  // Every case starts from a fresh sound file, so damage from one case never reaches the next.
  for (const BadHeader& c : cases) {
    WavFile f;
    f.format = pcmFormatBlock(2, 44100, 16);
    f.data = bytesOf(400);
    c.damage(f);
    PlainWavFileReader r;
    EXPECT_FALSE(r.open(put("bad.wav", writeWav(f)))) << c.name;
    EXPECT_FALSE(r.isOpen()) << c.name;
  }
  WavFile good;
  good.format = pcmFormatBlock(2, 44100, 16);
  good.data = bytesOf(400);
  const auto bytes = writeWav(good);
  // Offset 0 holds the RIFF tag, 8 the form type and 12 the name of the first chunk. The last
  // variant is cut at 30 bytes, inside the format block, whose content starts at 20 behind the
  // 12-byte file header and the 8-byte chunk header.
  for (const auto& bad : {patched(bytes, 0, "RIFX"), patched(bytes, 8, "WAVX"), patched(bytes, 12, "fmtX"),
                          std::vector<std::uint8_t>(bytes.begin(), bytes.begin() + 30)}) {
    PlainWavFileReader r;
    EXPECT_FALSE(r.open(put("bad.wav", bad)));
  }
  PlainWavFileReader missing;
  EXPECT_FALSE(missing.open(folder.wide("none.wav")));
}

// An entry in a "war " archive made of the given format block and samples.
WarEntryPlan waveEntry(std::uint8_t codec, std::vector<std::uint8_t> format, std::vector<std::uint8_t> samples) {
  // The codec selects how the entry is decoded: in these tests 0 goes with PCM, 1 with a
  // compressed WAV format block and 2 with an Ogg stream. Loops, flags and lengths keep the plan's
  // defaults until a test sets them.
  WarEntryPlan e;
  e.codec = codec;
  e.format = std::move(format);
  e.samples = std::move(samples);
  return e;
}

// ---- Compressed WAV

struct CompressedCase {
  const char* name;
  std::uint16_t tag;
  int channels;
  int rate;
  // Blocks decode on their own, so a seek gives exactly what a full decode gives there.
  bool independentBlocks;
};

// ADPCM blocks open with their own decoder state, and A-law and mu-law code each sample alone, so
// these can restart at a block. GSM and MPEG layer 3 carry state over from earlier blocks, which
// is why a restart there gives different samples at first.
const CompressedCase kCompressed[] = {
    {"MS ADPCM", 0x0002, 2, 44100, true},  {"IMA ADPCM", 0x0011, 2, 44100, true},
    {"IMA ADPCM mono", 0x0011, 1, 22050, true}, {"A-law", 0x0006, 2, 22050, true},
    {"mu-law", 0x0007, 1, 44100, true},   {"GSM 6.10", 0x0031, 1, 8000, false},
    {"MPEG layer 3", 0x0055, 2, 44100, false},
};

// Joins the file fixture with a table row; the test body runs once for each row.
class CompressedWaveTest : public testing::MediaTest, public ::testing::WithParamInterface<CompressedCase> {};

TEST_P(CompressedWaveTest, DecodesToPcmAndSeeks) {
  const CompressedCase& c = GetParam();
  const auto frames = static_cast<std::uint32_t>(c.rate);  // one second
  const auto pcm = sineWave(frames, c.channels, c.rate, 440.0, 12000.0, 0.5);
  const EncodedWave encoded = encodeWave(c.tag, pcm, c.channels, c.rate);
  ASSERT_FALSE(encoded.data.empty()) << "no encoder for " << c.name;
  WavFile file;
  file.format = encoded.format;
  file.data = encoded.data;
  const auto path = put("c.wav", writeWav(file));

  PlainWavFileReader plain;
  EXPECT_FALSE(plain.open(path)) << "compressed data are not the plain reader's";

  AcmWavFileReader r;
  ASSERT_TRUE(r.open(path)) << c.name;
  const auto ch = static_cast<std::uint16_t>(c.channels);
  const auto hz = static_cast<std::uint32_t>(c.rate);
  // Whatever the source format, the reader presents 16-bit PCM, so block align is channels x 2 and
  // the average rate follows from it.
  EXPECT_EQ(r.getFormat(), (WaveFormat{1, ch, hz, hz * ch * 2, static_cast<std::uint16_t>(ch * 2), 16}));
  // The length is the header's estimate: data bytes at the average rate.
  const WaveFormat head{c.tag, ch, hz, u32At(encoded.format, 8), encoded.blockAlign, 0};
  // The product is formed in 64 bits because at 44100 Hz it passes 2^32 from 97,392 data bytes on.
  // The division truncates, as the reader's length must.
  EXPECT_EQ(r.getLength(), static_cast<std::uint32_t>(std::uint64_t{hz} * encoded.data.size() / head.nAvgBytesPerSec));

  const auto all = asSamples(readAll(r, 10000));
  EXPECT_TRUE(r.isEnd());
  // Whole blocks and encoder delay keep the decoded length from matching the source exactly, so
  // nine tenths of it is enough.
  ASSERT_GE(all.size() / ch, frames * 9 / 10) << c.name;
  for (std::uint32_t k = 0; k < ch; ++k) {
    EXPECT_GT(toneShare(all, ch, k, hz, 440.0, hz / 10, hz / 2), 0.9) << c.name << " channel " << k;
  }

  // Seeking: the decoder starts again at the block the average rate points to.
  const std::uint32_t target = encoded.samplesPerBlock * 7 + (c.independentBlocks ? 0 : 3);
  // The target is the first frame of block 7, or three frames behind it for formats whose blocks
  // depend on each other. tell must give back the requested frame even when decoding restarts at
  // an earlier one.
  ASSERT_TRUE(r.seek(target));
  EXPECT_EQ(r.tell(), target);
  EXPECT_FALSE(r.isEnd());
  const auto after = asSamples(readAll(r, 10000));
  // Repeats the reader's way from frame to block: to bytes at the average rate, down to a block
  // start, back to frames. With 1625 bytes per second, blocks of 65 bytes and 320 frames at 8000
  // Hz, target 2243 gives byte 455, which is block 7 and frame 2240. A header rate that was
  // rounded down can lead to the block before, so the result may lie below the target.
  std::uint64_t byte = std::uint64_t{head.nAvgBytesPerSec} * target / hz;
  byte -= byte % encoded.blockAlign;
  const std::size_t from = byte / encoded.blockAlign * encoded.samplesPerBlock;
  if (c.independentBlocks) {
    // Both lengths are asserted first because the comparison below steps 2000 frames into each
    // vector.
    ASSERT_GE(all.size() / ch, from + 2000);
    ASSERT_GE(after.size() / ch, 2000u);
    EXPECT_TRUE(std::equal(after.begin(), after.begin() + 2000 * ch, all.begin() + from * ch)) << c.name;
  } else {
    // The decoder starts without the history of earlier blocks, so only the tone is checked, not
    // the samples.
    for (std::uint32_t k = 0; k < ch; ++k) {
      EXPECT_GT(toneShare(after, ch, k, hz, 440.0, hz / 10, hz / 4), 0.9) << c.name;
    }
  }
  // The upper limit for a seek is the estimated length, not the number of frames that decoding
  // yields.
  EXPECT_FALSE(r.seek(r.getLength() + 1));
}

INSTANTIATE_TEST_SUITE_P(Formats, CompressedWaveTest, ::testing::ValuesIn(kCompressed),
                         [](const auto& info) {
                           // GoogleTest does not accept spaces or dots in a parameter name, so
                           // each becomes an underscore: "GSM 6.10" turns into GSM_6_10.
                           std::string n = info.param.name;
                           // isalnum is undefined for negative values, which a plain char can
                           // have, hence the cast.
                           for (char& ch : n) if (!std::isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return n;
                         });

TEST_F(WaveReaderTest, CompressedReaderRefusesUnusableHeaders) {
  const auto pcm = sineWave(4000, 2, 22050, 440.0, 8000.0);
  const EncodedWave ima = encodeWave(0x0011, pcm, 2, 22050);
  ASSERT_FALSE(ima.data.empty());
  const std::vector<std::uint8_t> extra(ima.format.begin() + 16, ima.format.end());
  struct Case {
    const char* name;
    std::vector<std::uint8_t> format;
  };
  const auto avg = u32At(ima.format, 8);
  const Case cases[] = {
      {"channels 0", waveFormatBlock(0x11, 0, 22050, avg, ima.blockAlign, 4)},
      {"rate 0", waveFormatBlock(0x11, 2, 0, avg, ima.blockAlign, 4)},
      {"block align 0", waveFormatBlock(0x11, 2, 22050, avg, 0, 4)},
      {"average bytes 0", waveFormatBlock(0x11, 2, 22050, 0, ima.blockAlign, 4)},
      {"format block under 16 bytes", std::vector<std::uint8_t>(ima.format.begin(), ima.format.begin() + 14)},
      {"PCM", pcmFormatBlock(2, 22050, 16)},
      {"a tag without decoder", waveFormatBlock(0x7777, 2, 22050, avg, ima.blockAlign, 4)},
  };
  // The same block and data go into a WAV file and into an archive entry of codec 1, so both ways
  // to the decoder have to refuse it. The data are sound IMA ADPCM throughout; the format block
  // alone differs between the cases.
  for (const Case& c : cases) {
    WavFile f;
    f.format = c.format;
    f.data = ima.data;
    AcmWavFileReader r;
    EXPECT_FALSE(r.open(put("bad.wav", writeWav(f)))) << c.name;
    WarArchive war;
    war.entries = {waveEntry(1, c.format, ima.data)};
    WarFileReader w;
    EXPECT_FALSE(w.open(put("bad.war", writeWar(war)), 0)) << c.name;
  }
}

// ---- Ogg Vorbis

TEST_F(WaveReaderTest, OggReportsSixteenBitPcmAndSeeksExactly) {
  const auto pcm = sineWave(44100, 1, 44100, 440.0, 12000.0);
  OggFileReader r;
  ASSERT_TRUE(r.open(put("a.ogg", encodeOggVorbis(pcm, 1, 44100))));
  EXPECT_EQ(r.getFormat(), (WaveFormat{1, 1, 44100, 88200, 2, 16}));
  // Unlike the compressed WAV formats, the length here is the exact number of frames.
  EXPECT_EQ(r.getLength(), 44100u);
  EXPECT_FALSE(r.isStreamed());
  const auto all = asSamples(readAll(r, 4096));
  EXPECT_EQ(all.size(), 44100u);
  EXPECT_TRUE(r.isEnd());
  EXPECT_GT(toneShare(all, 1, 0, 44100, 440.0), 0.95);
  ASSERT_TRUE(r.seek(20000));
  EXPECT_FALSE(r.isEnd());
  EXPECT_EQ(r.tell(), 20000u);
  const auto after = asSamples(readAll(r, 4096));
  // 44100 - 20000 frames are left, and they must equal the tail of the full decode sample for
  // sample.
  ASSERT_EQ(after.size(), 24100u);
  EXPECT_TRUE(std::equal(after.begin(), after.end(), all.begin() + 20000));
  // A successful open, read and seek leave no line in the log.
  EXPECT_TRUE(log->lines.empty());
}

TEST_F(WaveReaderTest, OggFailuresAreLoggedWithoutTheFileName) {
  OggFileReader missing;
  EXPECT_FALSE(missing.open(folder.wide("missing.ogg")));
  OggFileReader notOgg;
  // This file exists, so opening it works and the failure comes only from parsing its content.
  // That gives the second of the two log lines, in the order of the two attempts.
  EXPECT_FALSE(notOgg.open(put("x.ogg", bytesOf(3000))));
  EXPECT_FALSE(notOgg.isOpen());
  EXPECT_EQ(log->lines, (std::vector<std::u16string>{u"cannot open .ogg file.", u"ov_open_callbacks failed."}));
}

// ---- "war " archives

TEST_F(WaveReaderTest, WarEntriesAreFoundByStrideAndKeepTheirLoops) {
  WarArchive war;
  // A reader that steps through the entry table by any other size would take the second and third
  // entry from the wrong place.
  war.stride = 32;
  // The clips last 1000, 2000 and 3000 frames, so the length alone shows which entry was opened.
  for (int i = 0; i < 3; ++i) {
    const auto clip = sineWave(1000 * (i + 1), 2, 44100, 300.0 * (i + 1), 5000.0);
    war.entries.push_back(waveEntry(0, pcmFormatBlock(2, 44100, 16), sampleBytes(clip)));
  }
  war.entries[2].loopStart = 100;
  war.entries[2].loopEnd = 2500;
  war.entries[2].loopCount = -1;
  // 3000 frames are far below the limit above which a plain WAV is streamed, so only this flag can
  // make the entry streamed.
  war.entries[2].flags = 1;
  war.entries[1].loopStart = 100;
  war.entries[1].loopEnd = 100;
  war.entries[1].loopCount = 2;
  const auto path = put("s.war", writeWar(war));

  WarFileReader third;
  ASSERT_TRUE(third.open(path, 2));
  EXPECT_EQ(third.getLength(), 3000u);
  EXPECT_EQ(readAll(third), war.entries[2].samples);
  EXPECT_EQ(third.getLoopStart(), 100u);
  EXPECT_EQ(third.getLoopEnd(), 2500u);
  EXPECT_EQ(third.getLoopCount(), -1);
  EXPECT_TRUE(third.isStreamed()) << "the entry's flag, not its length, decides";

  WarFileReader second;
  ASSERT_TRUE(second.open(path, 1));
  EXPECT_EQ(second.getLoopEnd(), 2000u) << "a loop end not above the start means the clip's end";
  EXPECT_EQ(second.getLoopCount(), 2);
  EXPECT_FALSE(second.isStreamed());
  ASSERT_TRUE(second.seek(1999));
  EXPECT_EQ(second.tell(), 1999u);

  // A closed reader answers like an empty one: blank format, length 0, at the end, and every seek
  // fails, even to frame 0.
  second.close();
  EXPECT_FALSE(second.isOpen());
  EXPECT_EQ(second.getFormat(), WaveFormat{});
  EXPECT_EQ(second.getLength(), 0u);
  EXPECT_TRUE(second.isEnd());
  EXPECT_FALSE(second.seek(0));
  std::uint8_t b[4];
  // Preset to a value other than 0 to show that a failed read still writes the count.
  std::uint32_t got = 7;
  EXPECT_FALSE(second.read(b, 4, &got));
  EXPECT_EQ(got, 0u);
}

TEST_F(WaveReaderTest, WarEntriesOfEveryCodec) {
  const auto pcm = sineWave(22050, 2, 22050, 440.0, 10000.0);
  const EncodedWave ima = encodeWave(0x0011, pcm, 2, 22050);
  const auto ogg = encodeOggVorbis(pcm, 2, 22050);
  WarArchive war;
  // The Ogg entry has no format block because the Vorbis stream describes itself.
  war.entries = {waveEntry(1, ima.format, ima.data), waveEntry(2, {}, ogg)};
  const auto path = put("c.war", writeWar(war));

  WarFileReader adpcm;
  ASSERT_TRUE(adpcm.open(path, 0));
  AcmWavFileReader standalone;
  ASSERT_TRUE(standalone.open(put("ima.wav", encodeWavFile(0x0011, pcm, 2, 22050))));
  EXPECT_EQ(adpcm.getFormat(), standalone.getFormat());
  // Both readers get the same encoded audio, so the archive path must decode to exactly the same
  // bytes as the file path.
  EXPECT_EQ(readAll(adpcm), readAll(standalone));

  WarFileReader vorbis;
  ASSERT_TRUE(vorbis.open(path, 1));
  EXPECT_EQ(vorbis.getFormat(), (WaveFormat{1, 2, 22050, 88200, 4, 16}));
  EXPECT_EQ(vorbis.getLength(), 22050u);
  OggFileReader file;
  ASSERT_TRUE(file.open(put("v.ogg", ogg)));
  // In the archive the stream is only a range of a larger file, so offsets have to be taken
  // relative to its start. The same bytes in a file of their own give the expected result.
  EXPECT_EQ(readAll(vorbis), readAll(file));
}

TEST_F(WaveReaderTest, WarRefusesBadArchivesAndEntries) {
  const auto pcm16 = pcmFormatBlock(2, 44100, 16);
  WarArchive good;
  good.entries = {waveEntry(0, pcm16, bytesOf(400))};
  struct Case {
    const char* name;
    std::function<void(WarArchive&)> damage;
    // Entry to open; the damaged entry is number 0 unless a case names another.
    std::int32_t index = 0;
  };
  // The archive has one entry, so -1 and 1 are out of range. A count of 5 lets index 3 pass a
  // check against the count, so the entry must also be checked against the bytes that exist. The
  // huge table offset and format length lie far behind the file's end, and 0xFFFFFF00 would wrap
  // to 0 in 32 bits once 256 is added.
  const Case cases[] = {
      {"index -1", [](WarArchive&) {}, -1},
      {"index = count", [](WarArchive&) {}, 1},
      {"count above the table", [](WarArchive& w) { w.count = 5; }, 3},
      {"table beyond the file", [](WarArchive& w) { w.table = 0x7FFFFFF0; }},
      {"unknown codec", [](WarArchive& w) { w.entries[0].codec = 3; }},
      {"format length 0", [](WarArchive& w) { w.entries[0].formatLength = 0; }},
      {"format block under 16 bytes", [](WarArchive& w) { w.entries[0].format.resize(12); }},
      {"format length beyond the file", [](WarArchive& w) { w.entries[0].formatLength = 0xFFFFFF00; }},
      {"PCM block align 0", [](WarArchive& w) { w.entries[0].format = waveFormatBlock(1, 2, 44100, 176400, 0, 16); }},
      {"PCM rate 0", [](WarArchive& w) { w.entries[0].format = waveFormatBlock(1, 2, 0, 176400, 4, 16); }},
      {"Ogg range of garbage", [](WarArchive& w) { w.entries[0].codec = 2; }},
  };
  for (const Case& c : cases) {
    // Works on a copy, so the sound archive serves every case and the checks after the loop.
    WarArchive w = good;
    c.damage(w);
    WarFileReader r;
    EXPECT_FALSE(r.open(put("bad.war", writeWar(w)), c.index)) << c.name;
    EXPECT_FALSE(r.isOpen()) << c.name;
  }
  auto bytes = writeWar(good);
  // Byte 3 is the space that ends the tag "war ".
  bytes[3] = 'x';
  WarFileReader r;
  EXPECT_FALSE(r.open(put("magic.war", bytes), 0));
  bytes.resize(10);
  EXPECT_FALSE(r.open(put("short.war", bytes), 0));
  // The same reader has failed twice by now; a failed open must leave it able to open a good
  // archive.
  ASSERT_TRUE(r.open(put("good.war", writeWar(good)), 0));
}

}  // namespace
}  // namespace vell::dsound
