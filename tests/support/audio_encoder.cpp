/*
 * Turns 16-bit interleaved PCM into compressed fixtures in memory. encodeWave feeds the samples to
 * a libavcodec encoder frame by frame, collects the packets into one byte run, then builds the
 * format block from what the opened encoder reports; encodeWavFile wraps that pair as a RIFF file.
 * encodeOggVorbis is a separate path through libvorbis and libogg. Both loops end with an explicit
 * end-of-input call, since the encoders hold samples back until they are told no more will come.
 */
#include "tests/support/audio_encoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
}
#include <vorbis/vorbisenc.h>

#include <algorithm>
#include <cstring>
#include <optional>

#include "tests/support/byte_buffer.h"
#include "tests/support/wav_writer.h"

namespace vell::testsupport {
namespace {

const char* encoderName(std::uint16_t tag) {
  switch (tag) {
    case 0x0002: return "adpcm_ms";
    case 0x0011: return "adpcm_ima_wav";
    case 0x0006: return "pcm_alaw";
    case 0x0007: return "pcm_mulaw";
    case 0x0031: return "libgsm_ms";
    case 0x0055: return "libmp3lame";
    default: return nullptr;
  }
}

// A 16-bit format wins wherever it stands in the encoder's list, as the samples then need no
// conversion. Planar float is only remembered as a fallback, so a list of FLTP followed by S16P
// still gives S16P.
AVSampleFormat pickFormat(const AVCodec* codec) {
  AVSampleFormat chosen = AV_SAMPLE_FMT_NONE;
  for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_S16 || *f == AV_SAMPLE_FMT_S16P) return *f;
    if (*f == AV_SAMPLE_FMT_FLTP && chosen == AV_SAMPLE_FMT_NONE) chosen = *f;
  }
  return chosen;
}

// The frame's buffer must already be allocated for its format and nb_samples. Samples past
// `frames` are written as 0, which pads a short last frame with silence.
void fillFrame(AVFrame* frame, const std::vector<std::int16_t>& pcm, std::size_t firstFrame, int frames, int channels) {
  const auto format = static_cast<AVSampleFormat>(frame->format);
  for (int i = 0; i < frame->nb_samples; ++i) {
    for (int c = 0; c < channels; ++c) {
      const std::int16_t v = i < frames ? pcm[(firstFrame + i) * channels + c] : 0;
      // Interleaved samples share data[0]; planar ones have a plane per channel, reached through
      // extended_data because data[] holds a limited number of planes.
      if (format == AV_SAMPLE_FMT_S16) {
        reinterpret_cast<std::int16_t*>(frame->data[0])[i * channels + c] = v;
      } else if (format == AV_SAMPLE_FMT_S16P) {
        reinterpret_cast<std::int16_t*>(frame->extended_data[c])[i] = v;
      } else {
        // Dividing by 32768 maps the 16-bit range to -1 up to just under 1: -32768 becomes -1.0
        // and 16384 becomes 0.5.
        reinterpret_cast<float*>(frame->extended_data[c])[i] = v / 32768.0f;
      }
    }
  }
}

// Takes packets until the encoder has none ready. Called after each frame, because an encoder with
// unread output may refuse more input, and once more after the flush.
void drainPackets(AVCodecContext* ctx, AVPacket* packet, std::vector<std::uint8_t>& out) {
  while (avcodec_receive_packet(ctx, packet) == 0) {
    out.insert(out.end(), packet->data, packet->data + packet->size);
    av_packet_unref(packet);
  }
}

}  // namespace

EncodedWave encodeWave(std::uint16_t tag, const std::vector<std::int16_t>& pcm, int channels, int rate) {
  EncodedWave result;
  const AVCodec* codec = avcodec_find_encoder_by_name(encoderName(tag) ? encoderName(tag) : "");
  if (!codec) return result;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = rate;
  av_channel_layout_default(&ctx->ch_layout, channels);
  ctx->sample_fmt = pickFormat(codec);
  // 64000 bits per second for each channel, so 128000 for stereo. The MP3 encoder setting and the
  // MP3 header fields both use this value and must agree.
  const std::int64_t bitRate = channels * 64000;
  if (tag == 0x0055) ctx->bit_rate = bitRate;
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  if (avcodec_open2(ctx, codec, nullptr) == 0) {
    // Encoders with no fixed frame size report 0 and are fed 1024 frames at a time.
    const int frameSize = ctx->frame_size > 0 ? ctx->frame_size : 1024;
    // Whether the last frame may be short. With a frame size of 1024 and 2500 sample frames, the
    // last one carries 452; an encoder without either capability gets 1024, the rest silent.
    const bool small = (codec->capabilities & (AV_CODEC_CAP_SMALL_LAST_FRAME | AV_CODEC_CAP_VARIABLE_FRAME_SIZE)) != 0;
    const std::size_t total = pcm.size() / channels;
    for (std::size_t at = 0; at < total; at += frameSize) {
      const int n = static_cast<int>(std::min<std::size_t>(frameSize, total - at));
      // These fields are set on each pass because av_frame_unref below resets them, and
      // av_frame_get_buffer needs the sample count, format and layout to size the buffer.
      frame->nb_samples = small ? n : frameSize;
      frame->format = ctx->sample_fmt;
      av_channel_layout_copy(&frame->ch_layout, &ctx->ch_layout);
      frame->sample_rate = rate;
      av_frame_get_buffer(frame, 0);
      fillFrame(frame, pcm, at, n, channels);
      avcodec_send_frame(ctx, frame);
      av_frame_unref(frame);
      drainPackets(ctx, packet, result.data);
    }
    // A null frame starts the flush: the packets still held inside come out in the drain below,
    // and no further frames are accepted.
    avcodec_send_frame(ctx, nullptr);
    drainPackets(ctx, packet, result.data);

    const auto ch = static_cast<std::uint16_t>(channels);
    const auto hz = static_cast<std::uint32_t>(rate);
    switch (tag) {
      case 0x0002:
      case 0x0011: {
        // The block sizes are known only from the opened encoder, so they are read here, before
        // the context is freed.
        result.blockAlign = static_cast<std::uint16_t>(ctx->block_align);
        result.samplesPerBlock = static_cast<std::uint32_t>(ctx->frame_size);
        std::vector<std::uint8_t> extra;
        if (tag == 0x0002) {
          // wSamplesPerBlock, wNumCoef and the coefficient pairs, as the encoder gives them.
          extra.assign(ctx->extradata, ctx->extradata + ctx->extradata_size);
        } else {
          put16(extra, result.samplesPerBlock);
        }
        // Bytes per second is the rate times the bytes of a block over its samples; the product is
        // taken in 64 bits so that it cannot wrap.
        const auto avg = static_cast<std::uint32_t>(static_cast<std::uint64_t>(hz) * result.blockAlign / result.samplesPerBlock);
        result.format = waveFormatBlock(tag, ch, hz, avg, result.blockAlign, 4, extra);
        break;
      }
      case 0x0006:
      case 0x0007:
        // One byte per sample, so a block is a single frame: stereo at 8000 Hz gives 2 bytes a
        // block and 16000 bytes a second.
        result.blockAlign = ch;
        result.samplesPerBlock = 1;
        result.format = waveFormatBlock(tag, ch, hz, hz * ch, ch, 8, std::vector<std::uint8_t>{});
        break;
      case 0x0031: {
        result.blockAlign = 65;
        result.samplesPerBlock = 320;
        std::vector<std::uint8_t> extra;
        put16(extra, 320);
        // The channel count is fixed at 1. At 8000 Hz the average is 8000 * 65 / 320 = 1625 bytes
        // a second.
        result.format = waveFormatBlock(tag, 1, hz, hz * 65 / 320, 65, 0, extra);
        break;
      }
      case 0x0055: {
        result.blockAlign = 1;
        result.samplesPerBlock = static_cast<std::uint32_t>(ctx->frame_size);
        std::vector<std::uint8_t> extra;
        put16(extra, 1);  // MPEGLAYER3_ID_MPEG
        put32(extra, 0);
        // Whole bytes per MPEG frame, rounded down: 144 * 128000 / 44100 gives 417 for stereo at
        // 44100 Hz.
        put16(extra, static_cast<unsigned>(144 * bitRate / rate));
        put16(extra, 1);
        put16(extra, 1393);
        result.format = waveFormatBlock(tag, ch, hz, static_cast<std::uint32_t>(bitRate / 8), 1, 0, extra);
        break;
      }
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return result;
}

std::vector<std::uint8_t> encodeWavFile(std::uint16_t tag, const std::vector<std::int16_t>& pcm, int channels, int rate) {
  const EncodedWave e = encodeWave(tag, pcm, channels, rate);
  WavFile f;
  f.format = e.format;
  f.data = e.data;
  return writeWav(f);
}

std::vector<std::uint8_t> encodeOggVorbis(const std::vector<std::int16_t>& pcm, int channels, int rate, float quality) {
  std::vector<std::uint8_t> out;
  vorbis_info vi;
  vorbis_info_init(&vi);
  // On failure only `vi` has been set up, so it alone is cleared and the result stays empty.
  if (vorbis_encode_init_vbr(&vi, channels, rate, quality) != 0) {
    vorbis_info_clear(&vi);
    return out;
  }
  vorbis_comment vc;
  vorbis_comment_init(&vc);
  vorbis_dsp_state vd;
  vorbis_block vb;
  vorbis_analysis_init(&vd, &vi);
  vorbis_block_init(&vd, &vb);
  ogg_stream_state os;
  // A fixed serial number keeps the stream from differing between runs on that account.
  ogg_stream_init(&os, 0x5eed);
  // A page points into memory owned by the stream state, so its bytes are copied at once.
  auto putPage = [&](const ogg_page& page) {
    out.insert(out.end(), page.header, page.header + page.header_len);
    out.insert(out.end(), page.body, page.body + page.body_len);
  };
  ogg_packet header, comments, codebooks;
  // The three header packets must come first and in this order. The flush after them forces their
  // pages out, so that audio starts on a new page.
  vorbis_analysis_headerout(&vd, &vc, &header, &comments, &codebooks);
  ogg_stream_packetin(&os, &header);
  ogg_stream_packetin(&os, &comments);
  ogg_stream_packetin(&os, &codebooks);
  ogg_page page;
  while (ogg_stream_flush(&os, &page) != 0) putPage(page);
  // One chunk of input may complete no block or several. Pages leave here only when libogg finds
  // them full enough; the remainder waits for the final flush.
  auto encodeBlocks = [&] {
    ogg_packet packet;
    while (vorbis_analysis_blockout(&vd, &vb) == 1) {
      vorbis_analysis(&vb, nullptr);
      vorbis_bitrate_addblock(&vb);
      while (vorbis_bitrate_flushpacket(&vd, &packet) != 0) {
        ogg_stream_packetin(&os, &packet);
        while (ogg_stream_pageout(&os, &page) != 0) putPage(page);
      }
    }
  };
  const std::size_t total = pcm.size() / channels;
  for (std::size_t at = 0; at < total; at += 1024) {
    const int n = static_cast<int>(std::min<std::size_t>(1024, total - at));
    // Gives one float plane per channel with room for n samples; vorbis_analysis_wrote then
    // reports how many were filled.
    float** buffer = vorbis_analysis_buffer(&vd, n);
    for (int i = 0; i < n; ++i) {
      for (int c = 0; c < channels; ++c) buffer[c][i] = pcm[(at + i) * channels + c] / 32768.0f;
    }
    vorbis_analysis_wrote(&vd, n);
    encodeBlocks();
  }
  // A count of 0 marks the end of the input, which releases the last blocks to the encodeBlocks
  // call that follows.
  vorbis_analysis_wrote(&vd, 0);
  encodeBlocks();
  while (ogg_stream_flush(&os, &page) != 0) putPage(page);
  // Torn down in reverse order of dependence: the block before the DSP state it belongs to, and
  // `vi` last because the DSP state refers to it.
  ogg_stream_clear(&os);
  vorbis_block_clear(&vb);
  vorbis_dsp_clear(&vd);
  vorbis_comment_clear(&vc);
  vorbis_info_clear(&vi);
  return out;
}

}  // namespace vell::testsupport
