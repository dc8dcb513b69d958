/*
 * Serialises a WavFile into RIFF bytes and builds the format and sample blocks that go into one.
 * The pcmWav helpers fill a WavFile from pcmFormatBlock and the samples, then hand it to writeWav,
 * which lays the chunks out in order. Size overrides alter only the stored numbers, never how many
 * bytes are written.
 */
#include "tests/support/wav_writer.h"

#include "tests/support/byte_buffer.h"

namespace vell::testsupport {
namespace {

void putTag(std::vector<std::uint8_t>& out, const std::string& id) {
  for (std::size_t i = 0; i < 4; ++i) out.push_back(i < id.size() ? static_cast<std::uint8_t>(id[i]) : ' ');
}

// The pad byte follows the real body length, not the overridden size, so a wrong size field does
// not move the chunks after it.
void putChunk(std::vector<std::uint8_t>& out, const std::string& id, const std::vector<std::uint8_t>& body,
              std::optional<std::uint32_t> size) {
  putTag(out, id);
  put32(out, size.value_or(static_cast<std::uint32_t>(body.size())));
  out.insert(out.end(), body.begin(), body.end());
  if (body.size() & 1) out.push_back(0);
}

}  // namespace

std::vector<std::uint8_t> writeWav(const WavFile& file) {
  std::vector<std::uint8_t> out;
  putTag(out, "RIFF");
  put32(out, 0);
  putTag(out, "WAVE");
  putChunk(out, "fmt ", file.format, file.fmtSize);
  for (const WavChunk& c : file.chunksBeforeData) putChunk(out, c.id, c.body, std::nullopt);
  if (!file.noData) putChunk(out, "data", file.data, file.dataSize);
  // The RIFF size leaves out the tag and the size field itself. Two mono 16-bit samples give 12 +
  // 24 + 12 = 48 bytes, so 40 is stored.
  put32At(out, 4, file.riffSize.value_or(static_cast<std::uint32_t>(out.size() - 8)));
  return out;
}

std::vector<std::uint8_t> waveFormatBlock(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate,
                                          std::uint32_t avgBytes, std::uint16_t blockAlign, std::uint16_t bits,
                                          const std::optional<std::vector<std::uint8_t>>& extra) {
  std::vector<std::uint8_t> out;
  put16(out, tag);
  put16(out, channels);
  put32(out, rate);
  put32(out, avgBytes);
  put16(out, blockAlign);
  put16(out, bits);
  if (extra) {
    put16(out, static_cast<unsigned>(extra->size()));
    out.insert(out.end(), extra->begin(), extra->end());
  }
  return out;
}

std::vector<std::uint8_t> pcmFormatBlock(std::uint16_t channels, std::uint32_t rate, std::uint16_t bits) {
  // Bytes per frame over all channels: stereo at 16 bits gives 2 * 16 / 8 = 4, and at rate 44100
  // the average is 176400 bytes per second.
  const auto align = static_cast<std::uint16_t>(channels * bits / 8);
  return waveFormatBlock(1, channels, rate, rate * align, align, bits);
}

std::vector<std::uint8_t> sampleBytes(const std::vector<std::int16_t>& samples) {
  std::vector<std::uint8_t> out;
  out.reserve(samples.size() * 2);
  for (std::int16_t s : samples) put16(out, static_cast<std::uint16_t>(s));
  return out;
}

std::vector<std::uint8_t> pcmWav16(const std::vector<std::int16_t>& samples, std::uint16_t channels, std::uint32_t rate) {
  WavFile f;
  f.format = pcmFormatBlock(channels, rate, 16);
  f.data = sampleBytes(samples);
  return writeWav(f);
}

std::vector<std::uint8_t> pcmWav8(const std::vector<std::uint8_t>& samples, std::uint16_t channels, std::uint32_t rate) {
  WavFile f;
  f.format = pcmFormatBlock(channels, rate, 8);
  f.data = samples;
  return writeWav(f);
}

}  // namespace vell::testsupport
