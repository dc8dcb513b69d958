/*
 * Turns compressed WAVE data into PCM bytes. open() reads a format block into a configured
 * libavcodec context; convert() then cuts the source into packets, sends them through
 * decodePacket, and receiveFrames passes the decoded frames to the resampler, which appends to the
 * caller's vector. The codec table picks the path: a parser finds the frames of MP3, block
 * arithmetic splits the other formats. Parser, decoder and resampler keep data between calls, so
 * one decoder must be given its stream in order, and the call with wholeBlocks false ends that
 * stream.
 */
#include "framework/platform/compressed_audio.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
}

#include <algorithm>
#include <cstring>
#include <memory>
#include <mutex>

#include "framework/platform/s16_resampler.h"

namespace vell::platform {
namespace {

struct Codec {
  std::uint16_t tag;
  AVCodecID id;
  // How the data splits into packets: whole blocks of nBlockAlign, any number of them at once,
  // or frames found by the codec's parser.
  enum class Packets { Block, Blocks, Parsed } packets;
};

// isSupported and open both answer from this table, so a new format needs a row here with the
// packet kind that suits its decoder.
constexpr Codec kCodecs[] = {
    {0x0002, AV_CODEC_ID_ADPCM_MS, Codec::Packets::Block},
    {0x0011, AV_CODEC_ID_ADPCM_IMA_WAV, Codec::Packets::Block},
    {0x0006, AV_CODEC_ID_PCM_ALAW, Codec::Packets::Blocks},
    {0x0007, AV_CODEC_ID_PCM_MULAW, Codec::Packets::Blocks},
    {0x0031, AV_CODEC_ID_GSM_MS, Codec::Packets::Block},
    {0x0055, AV_CODEC_ID_MP3, Codec::Packets::Parsed},
};

// The result points into the static table, so State can keep it for as long as it lives.
const Codec* findCodec(std::uint16_t tag) {
  for (const Codec& c : kCodecs) {
    if (c.tag == tag) return &c;
  }
  return nullptr;
}

std::uint16_t le16(const std::uint8_t* p) { return static_cast<std::uint16_t>(p[0] | p[1] << 8); }
// Each byte is widened before its shift: a top byte of 0x80 or more shifted by 24 would not fit a
// signed int.
std::uint32_t le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

}  // namespace

struct CompressedAudioDecoder::State {
  const Codec* codec = nullptr;
  AVCodecContext* ctx = nullptr;
  AVCodecParserContext* parser = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  std::unique_ptr<detail::S16Resampler> resampler;
  std::uint32_t blockAlign = 0;
  // Parser input with the padding libavcodec reads beyond the data.
  std::vector<std::uint8_t> padded;

  // open() may give up half way, so some of these can still be null. Freeing the context also
  // frees the extradata that open() attached to it.
  ~State() {
    av_frame_free(&frame);
    av_packet_free(&packet);
    if (parser) av_parser_close(parser);
    avcodec_free_context(&ctx);
  }

  // One packet can yield no frame or several, so this reads until the decoder reports anything but
  // success, be it "needs input", end of stream or an error.
  void receiveFrames(std::vector<std::uint8_t>& out) {
    while (avcodec_receive_frame(ctx, frame) == 0) {
      // fit() has to accept the frame's format before append() may read its samples; a frame it
      // refuses is skipped.
      if (frame->nb_samples > 0 && resampler->fit(*frame)) resampler->append(frame->extended_data, frame->nb_samples, out);
      av_frame_unref(frame);
    }
  }

  void decodePacket(const std::uint8_t* data, std::size_t size, std::vector<std::uint8_t>& out) {
    // The limit leaves room for the padding within the int that libavcodec uses for sizes.
    if (size == 0 || size > static_cast<std::size_t>(INT32_MAX) - AV_INPUT_BUFFER_PADDING_SIZE) return;
    if (av_new_packet(packet, static_cast<int>(size)) < 0) return;
    // The copy gives the decoder the zeroed padding av_new_packet adds, which the caller's buffer
    // need not have.
    std::memcpy(packet->data, data, size);
    int r = avcodec_send_packet(ctx, packet);
    // EAGAIN means the decoder did not take the packet because output is waiting; once that is
    // read, the same packet is sent again.
    if (r == AVERROR(EAGAIN)) {
      receiveFrames(out);
      r = avcodec_send_packet(ctx, packet);
    }
    av_packet_unref(packet);
    // A damaged block gives no samples; the next one decodes on.
    if (r == 0) receiveFrames(out);
  }

  // The end of the data: everything the decoder and the resampler still hold.
  void drain(std::vector<std::uint8_t>& out) {
    // A null packet switches the decoder to draining. Its last frames must reach the resampler
    // before the resampler gives up its own tail, and without the flush at the end the decoder
    // would refuse later packets.
    if (avcodec_send_packet(ctx, nullptr) == 0) receiveFrames(out);
    resampler->append(nullptr, 0, out);
    avcodec_flush_buffers(ctx);
  }
};

CompressedAudioDecoder::CompressedAudioDecoder(std::unique_ptr<State> state) : s_(std::move(state)) {}
CompressedAudioDecoder::~CompressedAudioDecoder() = default;

bool CompressedAudioDecoder::isSupported(std::uint16_t formatTag) { return findCodec(formatTag) != nullptr; }

std::unique_ptr<CompressedAudioDecoder> CompressedAudioDecoder::open(std::span<const std::uint8_t> formatBlock) {
  // Damaged data are the game's to judge (a block gives no samples); libavcodec's own messages
  // about them would only flood standard error.
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
  // The fixed fields read below end at byte 16; cbSize and what follows it are optional.
  if (formatBlock.size() < 16) return nullptr;
  const std::uint8_t* p = formatBlock.data();
  const Codec* codec = findCodec(le16(p));
  const std::uint16_t channels = le16(p + 2);
  const std::uint32_t rate = le32(p + 4);
  const std::uint16_t blockAlign = le16(p + 12);
  const std::uint16_t bits = le16(p + 14);
  if (!codec || channels == 0 || rate == 0 || rate > static_cast<std::uint32_t>(INT32_MAX) || blockAlign == 0) {
    return nullptr;
  }
  const AVCodec* decoder = avcodec_find_decoder(codec->id);
  if (!decoder) return nullptr;
  // From here the State owns what is allocated, so every early return releases it through the
  // destructor.
  auto s = std::make_unique<State>();
  s->codec = codec;
  s->blockAlign = blockAlign;
  s->ctx = avcodec_alloc_context3(decoder);
  s->packet = av_packet_alloc();
  s->frame = av_frame_alloc();
  if (!s->ctx || !s->packet || !s->frame) return nullptr;
  // The format block gives a channel count but no speaker positions, so the usual layout for that
  // count is taken, such as stereo for 2.
  av_channel_layout_default(&s->ctx->ch_layout, channels);
  s->resampler = std::make_unique<detail::S16Resampler>(channels, static_cast<int>(rate));
  s->ctx->sample_rate = static_cast<int>(rate);
  s->ctx->block_align = blockAlign;
  s->ctx->bits_per_coded_sample = bits;
  // The bytes after cbSize are the codec's own (MS ADPCM's coefficients, IMA's samples a block).
  if (formatBlock.size() >= 18) {
    // The stated size is capped by the bytes present: a block of 50 bytes whose cbSize says 100
    // gives 32.
    const std::size_t extra = std::min<std::size_t>(le16(p + 16), formatBlock.size() - 18);
    if (extra > 0) {
      // This has to come from FFmpeg's allocator because the context frees it with FFmpeg's own
      // function.
      s->ctx->extradata = static_cast<std::uint8_t*>(av_mallocz(extra + AV_INPUT_BUFFER_PADDING_SIZE));
      if (!s->ctx->extradata) return nullptr;
      std::memcpy(s->ctx->extradata, p + 18, extra);
      s->ctx->extradata_size = static_cast<int>(extra);
    }
  }
  // The decoder reads rate, block size and extradata while it opens, so all of them are set before
  // this.
  if (avcodec_open2(s->ctx, decoder, nullptr) < 0) return nullptr;
  if (codec->packets == Codec::Packets::Parsed) {
    s->parser = av_parser_init(codec->id);
    if (!s->parser) return nullptr;
  }
  // The constructor is private, which std::make_unique could not call.
  return std::unique_ptr<CompressedAudioDecoder>(new CompressedAudioDecoder(std::move(s)));
}

std::size_t CompressedAudioDecoder::convert(std::span<const std::uint8_t> source, bool wholeBlocks,
                                            std::vector<std::uint8_t>& out) {
  State& s = *s_;
  std::size_t used = 0;
  if (s.codec->packets == Codec::Packets::Parsed) {
    s.padded.assign(source.begin(), source.end());
    s.padded.resize(source.size() + AV_INPUT_BUFFER_PADDING_SIZE, 0);
    while (used < source.size()) {
      std::uint8_t* frameData = nullptr;
      int frameSize = 0;
      const int chunk = static_cast<int>(std::min<std::size_t>(source.size() - used, INT32_MAX));
      const int n = av_parser_parse2(s.parser, s.ctx, &frameData, &frameSize, s.padded.data() + used, chunk,
                                     AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (n < 0) break;
      used += static_cast<std::size_t>(n);
      if (frameSize > 0) s.decodePacket(frameData, static_cast<std::size_t>(frameSize), out);
      // No bytes taken and no frame found means no progress; going on would loop for ever.
      if (n == 0 && frameSize == 0) break;
    }
    // The parser keeps a partial frame for the next call: every byte given counts as taken.
    used = source.size();
    // The parser may hold the last frame until it sees what follows. Empty input tells it that
    // nothing does, and the frame must be decoded before the drain.
    if (!wholeBlocks) {
      std::uint8_t* frameData = nullptr;
      int frameSize = 0;
      av_parser_parse2(s.parser, s.ctx, &frameData, &frameSize, nullptr, 0, AV_NOPTS_VALUE, AV_NOPTS_VALUE, 0);
      if (frameSize > 0) s.decodePacket(frameData, static_cast<std::size_t>(frameSize), out);
      s.drain(out);
    }
    return used;
  }
  const std::size_t block = s.blockAlign;
  // With blocks of 1024 and 2500 source bytes this decodes two blocks and leaves used at 2048; the
  // other 452 stay with the caller or go to the tail step below. open() refuses a block size of 0,
  // which would never end this loop.
  while (source.size() - used >= block) {
    std::size_t n = block;
    // All whole blocks go in one packet: 2501 bytes in blocks of 2 make a single packet of 2500.
    if (s.codec->packets == Codec::Packets::Blocks) n = (source.size() - used) / block * block;
    s.decodePacket(source.data() + used, n, out);
    used += n;
  }
  if (!wholeBlocks) {
    // A short last block is still offered to the decoder; if it is refused, it adds no samples but
    // counts as taken.
    if (used < source.size()) s.decodePacket(source.data() + used, source.size() - used, out);
    used = source.size();
    s.drain(out);
  }
  return used;
}

}  // namespace vell::platform
