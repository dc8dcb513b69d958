// Streaming sound.
// Decoding one stream segment (0.375 s: 66152 bytes of 44100 Hz 16-bit stereo) through our
// readers against the libraries used bare: OggFileReader against an ov_read loop, and
// AcmWavFileReader (MP3 and IMA ADPCM WAV) against a plain libavcodec decode loop that also
// converts to interleaved 16-bit with libswresample. The goal: within 1.1 times the bare loop.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libswresample/swresample.h>
}
#include <vorbis/vorbisfile.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <random>
#include <vector>

#include "engine/media/wave_reader.h"
#include "tests/support/audio_encoder.h"
#include "tests/support/wav_writer.h"

namespace {

using namespace vell;

// 3/8 s at 44100 Hz is 16537.5 frames, rounded up to 16538; at 4 bytes per stereo frame that makes
// 66152.
constexpr std::uint32_t kSegmentBytes = 66152;
constexpr int kRate = 44100;
// 30 s of PCM is 5292000 bytes: 79 full segments and a last one of 65992 bytes, so a pass over the
// whole clip also meets a short read.
constexpr int kSeconds = 30;

// Chords with a little noise: something for the codecs to work on.
std::vector<std::int16_t> music() {
  // A fixed seed, so repeated runs of one build encode and decode the same clip.
  std::mt19937 rng(7);
  std::uniform_int_distribution<int> noise(-300, 300);
  std::vector<std::int16_t> pcm(static_cast<std::size_t>(kRate) * kSeconds * 2);
  for (std::size_t i = 0; i < pcm.size() / 2; ++i) {
    const double t = static_cast<double>(i) / kRate;
    // The pitch rises a semitone each second and falls back after five: at t = 7.3, 7 % 5 = 2 and
    // the base is 220 * 2^(2/12), about 246.9 Hz.
    const double base = 220.0 * std::pow(2.0, static_cast<int>(t) % 5 / 12.0);
    // The amplitudes sum to 13000 at most, 13300 with the noise, so the casts to 16 bits cannot
    // overflow.
    const double v = 6000 * std::sin(2 * M_PI * base * t) + 4000 * std::sin(2 * M_PI * base * 1.5 * t) +
                     3000 * std::sin(2 * M_PI * base * 2.01 * t);
    pcm[2 * i] = static_cast<std::int16_t>(v + noise(rng));
    pcm[2 * i + 1] = static_cast<std::int16_t>(v * 0.8 + noise(rng));
  }
  return pcm;
}

// The inputs shared by both sides of each comparison: files for our readers and the Ogg loop, the
// encoded bytes in memory for the bare libavcodec loop.
struct Fixtures {
  std::filesystem::path folder;
  std::string ogg, mp3, ima;
  testsupport::EncodedWave mp3Data, imaData;

  Fixtures() {
    folder = std::filesystem::temp_directory_path() / ("vell-audio-bench-" + std::to_string(std::random_device{}()));
    std::filesystem::create_directories(folder);
    const auto pcm = music();
    auto write = [&](const char* name, const std::vector<std::uint8_t>& bytes) {
      const auto p = folder / name;
      // The temporary stream is destroyed at the end of this statement, so the file is flushed and
      // closed before its path is handed out.
      std::ofstream(p, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), bytes.size());
      return p.string();
    };
    ogg = write("a.ogg", testsupport::encodeOggVorbis(pcm, 2, kRate));
    mp3Data = testsupport::encodeWave(0x0055, pcm, 2, kRate);
    imaData = testsupport::encodeWave(0x0011, pcm, 2, kRate);
    auto wav = [](const testsupport::EncodedWave& e) {
      testsupport::WavFile f;
      f.format = e.format;
      f.data = e.data;
      return testsupport::writeWav(f);
    };
    mp3 = write("a_mp3.wav", wav(mp3Data));
    ima = write("a_ima.wav", wav(imaData));
  }
  ~Fixtures() { std::filesystem::remove_all(folder); }
};

Fixtures& fixtures() {
  // Built on the first call, which each benchmark makes before its timed loop, so encoding is not
  // measured. Later calls reuse it, and the folder goes when statics are destroyed at exit.
  static Fixtures f;
  return f;
}

// Widens one char at a time without decoding UTF-8, so the path has to be ASCII.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

// One segment from our reader, starting over at the end of the clip.
void readSegments(benchmark::State& state, dsound::WaveReader& reader) {
  std::vector<std::uint8_t> segment(kSegmentBytes);
  for (auto _ : state) {
    std::uint32_t got = 0;
    reader.read(segment.data(), kSegmentBytes, &got);
    // A short read means the end of the clip. The segment is left short and the next iteration
    // starts from frame 0, as the ov_read loop does.
    if (got < kSegmentBytes) reader.seek(0);
    benchmark::DoNotOptimize(segment.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSegmentBytes);
}

void BM_OggReaderSegment(benchmark::State& state) {
  dsound::OggFileReader r;
  // No return is needed: after SkipWithError the loop in readSegments makes no pass, so an
  // unopened reader is not read.
  if (!r.open(wide(fixtures().ogg))) state.SkipWithError("no reader");
  readSegments(state, r);
}

void BM_OggBareOvReadSegment(benchmark::State& state) {
  OggVorbis_File vf;
  if (ov_fopen(fixtures().ogg.c_str(), &vf) != 0) {
    state.SkipWithError("no file");
    return;
  }
  std::vector<char> segment(kSegmentBytes);
  for (auto _ : state) {
    std::uint32_t got = 0;
    while (got < kSegmentBytes) {
      int bitstream = 0;
      // ov_read may return far fewer bytes than asked, hence the loop. The arguments 0, 2, 1 ask
      // for little-endian, 16-bit, signed samples.
      const long n = ov_read(&vf, segment.data() + got, static_cast<int>(kSegmentBytes - got), 0, 2, 1, &bitstream);
      // 0 is the end of the stream and a negative value an error; both rewind.
      if (n < 1) {
        ov_pcm_seek(&vf, 0);
        break;
      }
      got += static_cast<std::uint32_t>(n);
    }
    benchmark::DoNotOptimize(segment.data());
  }
  ov_clear(&vf);
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSegmentBytes);
}

void BM_Mp3ReaderSegment(benchmark::State& state) {
  dsound::AcmWavFileReader r;
  if (!r.open(wide(fixtures().mp3))) state.SkipWithError("no reader");
  readSegments(state, r);
}

void BM_ImaReaderSegment(benchmark::State& state) {
  dsound::AcmWavFileReader r;
  if (!r.open(wide(fixtures().ima))) state.SkipWithError("no reader");
  readSegments(state, r);
}

// libavcodec on its own: packets straight from memory (MP3 through its parser, IMA ADPCM one
// block each), frames converted to interleaved 16-bit, until a segment is full.
void bareDecode(benchmark::State& state, AVCodecID id, const testsupport::EncodedWave& data) {
  const AVCodec* codec = avcodec_find_decoder(id);
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  // There is no demuxer to fill these fields in, and the IMA ADPCM decoder needs the channels,
  // block size and 4-bit sample width before it is opened.
  av_channel_layout_default(&ctx->ch_layout, 2);
  ctx->sample_rate = kRate;
  ctx->block_align = data.blockAlign;
  ctx->bits_per_coded_sample = 4;
  avcodec_open2(ctx, codec, nullptr);
  AVCodecParserContext* parser = id == AV_CODEC_ID_MP3 ? av_parser_init(id) : nullptr;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  SwrContext* swr = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  std::vector<std::uint8_t> input(data.data);
  // libavcodec may read past the end of its input, so zeroed padding follows the data; size
  // excludes it, so it is never sent as audio.
  input.resize(input.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
  const std::size_t size = data.data.size();
  std::size_t at = 0;
  std::vector<std::uint8_t> pending;  // decoded bytes beyond the last segment
  std::vector<std::uint8_t> segment(kSegmentBytes);
  auto receive = [&] {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      // The converter waits for the first frame, which tells the decoder's sample format and
      // layout. The rate normally stays the same, so only the format changes.
      if (!swr) {
        swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, kRate, &frame->ch_layout,
                            static_cast<AVSampleFormat>(frame->format), frame->sample_rate, 0, nullptr);
        swr_init(swr);
      }
      const std::size_t old = pending.size();
      // Makes room for 4 bytes per stereo frame, then trims to the n frames swr_convert really
      // wrote.
      pending.resize(old + static_cast<std::size_t>(frame->nb_samples) * 4);
      std::uint8_t* dst = pending.data() + old;
      const int n = swr_convert(swr, &dst, frame->nb_samples, const_cast<const std::uint8_t**>(frame->extended_data),
                                frame->nb_samples);
      pending.resize(old + static_cast<std::size_t>(n) * 4);
    }
  };
  auto send = [&](const std::uint8_t* p, int n) {
    packet->data = const_cast<std::uint8_t*>(p);
    packet->size = n;
    // Draining every frame after each packet leaves the decoder ready to accept the next one.
    if (avcodec_send_packet(ctx, packet) == 0) receive();
  };
  for (auto _ : state) {
    // An MP3 frame of 1152 samples adds 4608 bytes, so from empty, 15 frames give 69120 bytes and
    // 2968 stay for the next segment.
    while (pending.size() < kSegmentBytes) {
      // The flush drops decoder state from the clip's end before it restarts. Bytes in pending are
      // kept, so here a segment can span the seam.
      if (at >= size) {
        at = 0;
        avcodec_flush_buffers(ctx);
      }
      if (parser) {
        std::uint8_t* out = nullptr;
        int outSize = 0;
        const int used = av_parser_parse2(parser, ctx, &out, &outSize, input.data() + at,
                                          static_cast<int>(std::min<std::size_t>(size - at, 16384)), AV_NOPTS_VALUE,
                                          AV_NOPTS_VALUE, 0);
        // The parser may consume input without completing a frame, so the position advances even
        // when outSize is 0.
        at += static_cast<std::size_t>(used);
        if (outSize > 0) send(out, outSize);
      } else {
        const int n = static_cast<int>(std::min<std::size_t>(data.blockAlign, size - at));
        send(input.data() + at, n);
        at += static_cast<std::size_t>(n);
      }
    }
    std::memcpy(segment.data(), pending.data(), kSegmentBytes);
    pending.erase(pending.begin(), pending.begin() + kSegmentBytes);
    benchmark::DoNotOptimize(segment.data());
  }
  state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kSegmentBytes);
  swr_free(&swr);
  av_frame_free(&frame);
  // The packet only borrowed its bytes from input or the parser, so the pointer is dropped before
  // the packet is freed.
  packet->data = nullptr;
  packet->size = 0;
  av_packet_free(&packet);
  if (parser) av_parser_close(parser);
  avcodec_free_context(&ctx);
}

void BM_Mp3BareLibavcodecSegment(benchmark::State& state) {
  bareDecode(state, AV_CODEC_ID_MP3, fixtures().mp3Data);
}

void BM_ImaBareLibavcodecSegment(benchmark::State& state) {
  bareDecode(state, AV_CODEC_ID_ADPCM_IMA_WAV, fixtures().imaData);
}

// Each reader is registered just before its bare counterpart; the 1.1 goal is judged by comparing
// the two results, as nothing here computes the ratio.
BENCHMARK(BM_OggReaderSegment);
BENCHMARK(BM_OggBareOvReadSegment);
BENCHMARK(BM_Mp3ReaderSegment);
BENCHMARK(BM_Mp3BareLibavcodecSegment);
BENCHMARK(BM_ImaReaderSegment);
BENCHMARK(BM_ImaBareLibavcodecSegment);

}  // namespace
