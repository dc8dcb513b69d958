/*
 * Encodes a small synthetic movie with FFmpeg and ties frame numbers to solid colours in both
 * directions. A frame number is spelled as three base-4 digits, one per colour channel, so a
 * decoded pixel leads back to its frame. The writer opens the wanted encoders, writes the header,
 * then feeds pictures and sound in time order, passing the resulting packets through `drain` to
 * the muxer. Encoders must be open before the header, and flushed before the trailer. After the
 * container is allocated, failures clear `ok` and fall through to one shared cleanup.
 */
#include "tests/support/movie_writer.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libswscale/swscale.h>
}

#include <cmath>
#include <cstdlib>
#include <vector>

namespace vell::testsupport {
namespace {

// Four levels per channel give 4 * 4 * 4 = 64 distinct colours, so frame 64 looks like frame 0
// again. The levels are 40, 88, 136 and 184. The tolerance stays below half a step (24), which
// leaves gaps such as 59 to 69 that belong to no level.
constexpr int kLevels = 4;
constexpr int kFirst = 40;
constexpr int kStep = 48;
constexpr int kTolerance = 18;

// The stream belongs to the format context and goes with it; only the codec context is owned and
// freed here.
struct Output {
  AVStream* stream = nullptr;
  AVCodecContext* codec = nullptr;
  ~Output() { avcodec_free_context(&codec); }
};

// Moves the packets the encoder has ready into the muxer. EAGAIN (the encoder wants more input)
// and EOF (it is fully flushed) are both normal ends, so they count as success.
bool drain(AVFormatContext* format, Output& out, AVPacket* packet) {
  for (;;) {
    const int r = avcodec_receive_packet(out.codec, packet);
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return true;
    if (r < 0) return false;
    // The muxer may have chosen another stream time base when the header was written, so stamps
    // are converted here. From 1/25 to 1/90000, for example, stamp 3 becomes 10800.
    av_packet_rescale_ts(packet, out.codec->time_base, out.stream->time_base);
    packet->stream_index = out.stream->index;
    // The interleaving call takes over the packet's reference and leaves it blank, so the same
    // packet can be received into again without an unref.
    if (av_interleaved_write_frame(format, packet) < 0) return false;
  }
}

// Prefers interleaved 16-bit samples, the simplest to fill, and otherwise takes the first format
// the encoder lists. An encoder with no list gets 16-bit as well.
AVSampleFormat pickSampleFormat(const AVCodec* codec) {
  for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f) {
    if (*f == AV_SAMPLE_FMT_S16) return *f;
  }
  return codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
}

}  // namespace

std::array<std::uint8_t, 3> movieFrameColour(int index) {
  // The second modulo brings negative indexes into range: -1 becomes 63.
  const int i = ((index % (kLevels * kLevels * kLevels)) + kLevels * kLevels * kLevels) % (kLevels * kLevels * kLevels);
  // Blue holds the lowest base-4 digit and red the highest. Index 27 is 1 * 16 + 2 * 4 + 3, so
  // blue is 184, green 136 and red 88.
  return {static_cast<std::uint8_t>(kFirst + kStep * (i % kLevels)),
          static_cast<std::uint8_t>(kFirst + kStep * (i / kLevels % kLevels)),
          static_cast<std::uint8_t>(kFirst + kStep * (i / (kLevels * kLevels)))};
}

int movieFrameIndexOf(const std::uint8_t* bgr) {
  int index = 0;
  // Starts at red, the highest digit, so that multiplying by kLevels rebuilds the index. The
  // result lies in 0 to 63, whatever multiple of 64 the real frame number had on top.
  for (int c = 2; c >= 0; --c) {
    // Adding half a step rounds to the nearest level. 95 gives 79 / 48 = 1, only 7 away from 88,
    // and passes; 65 also gives level 1 but is 23 away and is rejected. 0 truncates to level 0 and
    // is caught by the tolerance too.
    const int level = (bgr[c] - kFirst + kStep / 2) / kStep;
    if (level < 0 || level >= kLevels || std::abs(bgr[c] - (kFirst + kStep * level)) > kTolerance) return -1;
    index = index * kLevels + level;
  }
  return index;
}

bool writeMovieFile(const std::string& path, const MoviePlan& plan) {
  // Quiet: the MPEG muxer reports every pack its small packet size makes late ("buffer
  // underflow"), which the players take all the same.
  av_log_set_level(AV_LOG_FATAL);
  AVFormatContext* format = nullptr;
  if (avformat_alloc_output_context2(&format, nullptr, plan.container.c_str(), path.c_str()) < 0) return false;
  Output video;
  Output audio;
  bool ok = true;
  if (!plan.videoCodec.empty()) {
    const AVCodec* codec = avcodec_find_encoder_by_name(plan.videoCodec.c_str());
    ok = codec != nullptr;
    if (ok) {
      video.stream = avformat_new_stream(format, nullptr);
      video.codec = avcodec_alloc_context3(codec);
      video.codec->width = plan.width;
      video.codec->height = plan.height;
      video.codec->time_base = AVRational{1, plan.fps};
      video.codec->framerate = AVRational{plan.fps, 1};
      video.codec->gop_size = plan.gop;
      // Without B-frames the pictures leave the encoder in display order.
      video.codec->max_b_frames = 0;
      video.codec->pix_fmt = plan.videoCodec == "rawvideo" ? AV_PIX_FMT_BGR24 : AV_PIX_FMT_YUV420P;
      if (plan.videoCodec != "rawvideo") {
        // Near-lossless: solid colours come back within a few levels.
        video.codec->flags |= AV_CODEC_FLAG_QSCALE;
        video.codec->global_quality = FF_QP2LAMBDA * 2;
      }
      // Some containers keep the codec headers in their own header instead of in the packets. The
      // encoder has to know this before it is opened.
      if (format->oformat->flags & AVFMT_GLOBALHEADER) video.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      ok = avcodec_open2(video.codec, codec, nullptr) == 0 &&
           avcodec_parameters_from_context(video.stream->codecpar, video.codec) >= 0;
      if (ok) video.stream->time_base = video.codec->time_base;
    }
  }
  if (ok && !plan.audioCodec.empty()) {
    const AVCodec* codec = avcodec_find_encoder_by_name(plan.audioCodec.c_str());
    ok = codec != nullptr;
    if (ok) {
      audio.stream = avformat_new_stream(format, nullptr);
      audio.codec = avcodec_alloc_context3(codec);
      audio.codec->sample_rate = plan.audioRate;
      av_channel_layout_default(&audio.codec->ch_layout, plan.audioChannels);
      audio.codec->sample_fmt = pickSampleFormat(codec);
      audio.codec->bit_rate = 128000 * plan.audioChannels;
      // One tick is one sample, so `audioDone` can serve directly as the time stamp.
      audio.codec->time_base = AVRational{1, plan.audioRate};
      if (format->oformat->flags & AVFMT_GLOBALHEADER) audio.codec->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
      ok = avcodec_open2(audio.codec, codec, nullptr) == 0 &&
           avcodec_parameters_from_context(audio.stream->codecpar, audio.codec) >= 0;
      if (ok) audio.stream->time_base = audio.codec->time_base;
    }
  }
  // Small packs, so every picture of these small movies starts a packet with its own time stamp
  // (a pack of 2048 bytes would hold many, and the demuxer could neither seek nor time them).
  if (plan.container == "mpeg" && plan.packetSize > 0) format->packet_size = static_cast<unsigned>(plan.packetSize);
  // Formats flagged NOFILE do their own output and must not be given a `pb`; the cleanup makes the
  // same test.
  if (ok && !(format->oformat->flags & AVFMT_NOFILE)) ok = avio_open(&format->pb, path.c_str(), AVIO_FLAG_WRITE) >= 0;
  AVDictionary* muxOptions = nullptr;
  // A mux rate the pictures (coded at a fixed quality, with no bit rate to tell) fit in: the
  // muxer's own guess from the bit rates is far too low and puts the sound seconds behind them.
  if (plan.container == "mpeg" && plan.packetSize == 0) av_dict_set(&muxOptions, "muxrate", "80000000", 0);
  if (ok) ok = avformat_write_header(format, &muxOptions) >= 0;
  av_dict_free(&muxOptions);

  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  // With the default plan, 25 frames at 25 a second give 1 second, or 44100 samples. Without a
  // sound encoder the total is 0, and only the pictures keep the loop going.
  const double seconds = plan.audioSeconds >= 0 ? plan.audioSeconds : static_cast<double>(plan.frames) / plan.fps;
  const std::int64_t audioTotal = audio.codec ? static_cast<std::int64_t>(seconds * plan.audioRate) : 0;
  std::int64_t audioDone = 0;
  int videoDone = 0;
  SwsContext* sws = nullptr;
  std::vector<std::uint8_t> bgr;
  while (ok && ((video.codec && videoDone < plan.frames) || audioDone < audioTotal)) {
    // Whichever stream is behind in time goes next, so the muxer interleaves them.
    const bool videoNext =
        video.codec && videoDone < plan.frames &&
        (audioDone >= audioTotal || static_cast<double>(videoDone) / plan.fps <= static_cast<double>(audioDone) / plan.audioRate);
    // Drops the last buffer and resets the fields. A new buffer is allocated for the next frame,
    // as the encoder may still hold a reference to the old one.
    av_frame_unref(frame);
    if (videoNext) {
      frame->format = video.codec->pix_fmt;
      frame->width = plan.width;
      frame->height = plan.height;
      ok = av_frame_get_buffer(frame, 0) >= 0;
      if (!ok) break;
      const auto colour = movieFrameColour(videoDone);
      bgr.resize(static_cast<std::size_t>(plan.width) * plan.height * 3);
      for (std::size_t i = 0; i < bgr.size(); i += 3) {
        bgr[i] = colour[0];
        bgr[i + 1] = colour[1];
        bgr[i + 2] = colour[2];
      }
      const std::uint8_t* src[1] = {bgr.data()};
      const int srcStride[1] = {plan.width * 3};
      // Made at the first picture and reused, since size and formats stay the same for the whole
      // movie.
      if (!sws) {
        sws = sws_getContext(plan.width, plan.height, AV_PIX_FMT_BGR24, plan.width, plan.height, video.codec->pix_fmt,
                             SWS_BICUBIC | SWS_ACCURATE_RND, nullptr, nullptr, nullptr);
      }
      sws_scale(sws, src, srcStride, 0, plan.height, frame->data, frame->linesize);
      frame->pts = videoDone++;
      ok = avcodec_send_frame(video.codec, frame) >= 0 && drain(format, video, packet);
    } else {
      // A frame size of 0 means that the encoder accepts any block length, so 1024 is used.
      const int size = audio.codec->frame_size > 0 ? audio.codec->frame_size : 1024;
      frame->format = audio.codec->sample_fmt;
      frame->sample_rate = plan.audioRate;
      av_channel_layout_copy(&frame->ch_layout, &audio.codec->ch_layout);
      frame->nb_samples = size;
      ok = av_frame_get_buffer(frame, 0) >= 0;
      if (!ok) break;
      for (int i = 0; i < size; ++i) {
        const double t = static_cast<double>(audioDone + i) / plan.audioRate;
        // The last block is filled up with silence to its full size. 44100 samples in blocks of
        // 1152 take 39 blocks, the last 828 samples being zero.
        const auto v = audioDone + i < audioTotal ? static_cast<std::int16_t>(10000 * std::sin(2 * M_PI * plan.toneHz * t)) : 0;
        for (int c = 0; c < plan.audioChannels; ++c) {
          // Interleaved samples share one plane, while planar ones have a plane per channel. The
          // float branch scales the 16-bit value into -1 to 1.
          if (audio.codec->sample_fmt == AV_SAMPLE_FMT_S16) {
            reinterpret_cast<std::int16_t*>(frame->data[0])[i * plan.audioChannels + c] = v;
          } else if (audio.codec->sample_fmt == AV_SAMPLE_FMT_S16P) {
            reinterpret_cast<std::int16_t*>(frame->extended_data[c])[i] = v;
          } else {
            reinterpret_cast<float*>(frame->extended_data[c])[i] = v / 32768.0f;
          }
        }
      }
      frame->pts = audioDone;
      audioDone += size;
      ok = avcodec_send_frame(audio.codec, frame) >= 0 && drain(format, audio, packet);
    }
  }
  // A null frame tells the encoder that no more input comes, and `drain` then collects what it
  // still held back. Without this the last packets could be missing from the file.
  if (ok && video.codec) ok = avcodec_send_frame(video.codec, nullptr) >= 0 && drain(format, video, packet);
  if (ok && audio.codec) ok = avcodec_send_frame(audio.codec, nullptr) >= 0 && drain(format, audio, packet);
  if (ok) ok = av_write_trailer(format) >= 0;
  sws_freeContext(sws);
  av_frame_free(&frame);
  av_packet_free(&packet);
  if (format->pb && !(format->oformat->flags & AVFMT_NOFILE)) avio_closep(&format->pb);
  avformat_free_context(format);
  return ok;
}

}  // namespace vell::testsupport
