/*
 * Plays the FFmpeg part of a movie: `open` sets up demuxer and decoders, and each `step` then
 * moves one packet through its decoder to the picture list or the audio sink. Times handed out
 * count from the container's start time, so `start` is subtracted from stamps that come in and
 * added to those used for seeking. `seek` moves the demuxer and clears what the decoders, the
 * resampler and the end flags remember, after which `step` carries on from the new place. `State`
 * owns the FFmpeg objects and is shared by all these methods without a lock.
 */
#include "framework/platform/movie_decoder.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/channel_layout.h>
#include <libavutil/log.h>
#include <libavutil/mem.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdio>
#include <limits>
#include <mutex>
#include <string_view>

#include "framework/platform/s16_resampler.h"

namespace vell::platform::detail {
namespace {

constexpr int kIoBufferBytes = 32 * 1024;
// Pictures larger than this are refused (a damaged header must not make us allocate gigabytes).
constexpr std::int32_t kMaxPictureSide = 8192;
// A stream whose first sound comes later than the position by more than this gets silence first.
constexpr MovieTime kAudioGapFill = kMovieTimePerSecond / 25;
constexpr MovieTime kAudioGapFillMax = 2 * kMovieTimePerSecond;
// Key-frame search: the first step back, doubled on each try; the last try is the start.
constexpr MovieTime kSeekBackStep = kMovieTimePerSecond / 2;
constexpr int kSeekAttempts = 8;

// The log level is global to the process, so it is set once, however many movies are opened.
void quietLibraries() {
  static std::once_flag quiet;
  std::call_once(quiet, [] { av_log_set_level(AV_LOG_QUIET); });
}

// The AVIOContext callbacks over the request's stream.
struct IoSource {
  std::shared_ptr<vell::movie::InputStream> stream;
  // Kept here because the seek callback needs it to turn SEEK_CUR into the absolute offset that
  // the stream's `seek` is given.
  std::int64_t position = 0;

  static int read(void* opaque, std::uint8_t* buffer, int size) {
    auto* self = static_cast<IoSource*>(opaque);
    std::uint32_t got = 0;
    if (size <= 0) return 0;
    if (!self->stream->read(buffer, static_cast<std::uint32_t>(size), &got)) return AVERROR(EIO);
    // A read that succeeds with no bytes is the end of the stream; FFmpeg wants that as
    // AVERROR_EOF, not as 0.
    if (got == 0) return AVERROR_EOF;
    self->position += got;
    return static_cast<int>(std::min<std::uint32_t>(got, static_cast<std::uint32_t>(size)));
  }

  static std::int64_t seek(void* opaque, std::int64_t offset, int whence) {
    auto* self = static_cast<IoSource*>(opaque);
    std::int64_t length = 0;
    const bool haveLength = self->stream->getLength(&length);
    // AVSEEK_FORCE is a flag bit added to `whence`; left in, it would make the comparisons below
    // fail.
    whence &= ~AVSEEK_FORCE;
    // AVSEEK_SIZE asks for the length and must not move the position.
    if (whence == AVSEEK_SIZE) return haveLength ? length : AVERROR(ENOSYS);
    std::int64_t target = offset;
    if (whence == SEEK_CUR) {
      target = self->position + offset;
    } else if (whence == SEEK_END) {
      if (!haveLength) return AVERROR(ENOSYS);
      target = length + offset;
    } else if (whence != SEEK_SET) {
      return AVERROR(EINVAL);
    }
    if (!self->stream->seek(target)) return AVERROR(EIO);
    self->position = target;
    return target;
  }
};

// Converts a stamp counted in units of `base`: 45000 in a base of 1/90000 is half of
// `kMovieTimePerSecond`. AV_NOPTS_VALUE is no time, so callers test for it first.
MovieTime toMovieTime(std::int64_t ts, AVRational base) {
  return av_rescale_q(ts, base, AVRational{1, static_cast<int>(kMovieTimePerSecond)});
}

}  // namespace

struct MovieDecoder::Stream {
  int index = -1;
  AVStream* stream = nullptr;
  AVCodecContext* codec = nullptr;
  ~Stream() { avcodec_free_context(&codec); }
};

struct MovieDecoder::State {
  IoSource source;
  AVIOContext* io = nullptr;
  AVFormatContext* format = nullptr;
  AVPacket* packet = nullptr;
  AVFrame* frame = nullptr;
  SwsContext* sws = nullptr;
  int swsFormat = -1;
  S16Resampler resampler{2, static_cast<int>(kMovieAudioRate)};
  std::vector<std::int16_t> pcm;
  Stream videoStream;
  Stream audioStream;
  MovieVideoSink* videoSink = nullptr;
  MovieAudioSink* audioSink = nullptr;
  MovieTime start = 0;
  // The time the next picture has when the decoder gives none.
  MovieTime nextPicture = 0;
  // Set after a seek: the first sound is placed after the position.
  bool audioFirst = true;
  MovieTime audioPosition = 0;
  bool demuxEnded = false;
  bool drained = false;
  // The container has an index of its pictures (AVI, and not the MPEG streams): a seek by time
  // lands on a key picture at or before the time, and the demuxer reads on from its index.
  bool indexed = false;

  // The format context is closed before its I/O context, since the demuxer may still use it while
  // closing. The buffer is freed through `io->buffer` because libavformat may have replaced the
  // one `open` allocated. `source` outlives both, as members are destroyed after this body.
  ~State() {
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avformat_close_input(&format);
    if (io) av_freep(&io->buffer);
    avio_context_free(&io);
  }
};

MovieDecoder::MovieDecoder(std::unique_ptr<State> state) : s_(std::move(state)) {}
MovieDecoder::~MovieDecoder() = default;

namespace {

// Sets `out` only on success; on failure it is left as it was and the half-made context is freed
// here.
bool openCodec(AVStream* stream, AVCodecContext*& out) {
  const AVCodec* codec = avcodec_find_decoder(stream->codecpar->codec_id);
  if (!codec) return false;
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  if (!ctx) return false;
  // One thread: the pictures come in order at once, and the headless runs stay repeatable.
  ctx->thread_count = 1;
  if (avcodec_parameters_to_context(ctx, stream->codecpar) < 0 || avcodec_open2(ctx, codec, nullptr) < 0) {
    avcodec_free_context(&ctx);
    return false;
  }
  out = ctx;
  return true;
}

}  // namespace

// Any early return releases what was built so far through `State`'s destructor. The video sink is
// required even for a movie that turns out to have only sound.
std::unique_ptr<MovieDecoder> MovieDecoder::open(const MovieOpenRequest& request, MovieVideoSink* video,
                                                 MovieAudioSink* audio) {
  quietLibraries();
  if (!request.stream || !video) return nullptr;
  auto s = std::make_unique<State>();
  s->source.stream = request.stream;
  if (!request.stream->seek(0)) return nullptr;
  auto* buffer = static_cast<std::uint8_t*>(av_malloc(kIoBufferBytes));
  if (!buffer) return nullptr;
  s->io = avio_alloc_context(buffer, kIoBufferBytes, 0, &s->source, &IoSource::read, nullptr, &IoSource::seek);
  if (!s->io) {
    // Until the I/O context exists nothing else owns the buffer, so it is freed by hand here;
    // later `State` does it.
    av_free(buffer);
    return nullptr;
  }
  s->format = avformat_alloc_context();
  if (!s->format) return nullptr;
  s->format->pb = s->io;
  // Tells libavformat that `pb` belongs to us, so closing the format context leaves it alone.
  s->format->flags |= AVFMT_FLAG_CUSTOM_IO;

  const AVInputFormat* demuxer = nullptr;
  bool needVideo = false;
  bool takeAudio = audio != nullptr;
  switch (request.chain) {
    case MovieChain::MpegSystem:
      demuxer = av_find_input_format("mpeg");
      needVideo = true;
      break;
    case MovieChain::MpegVideo:
      demuxer = av_find_input_format("mpegvideo");
      needVideo = true;
      // A bare MPEG video stream carries no sound, so the audio sink is ignored.
      takeAudio = false;
      break;
    case MovieChain::Probe:
      // With an empty format name `demuxer` stays null and libavformat probes the content; a name
      // it does not know is a failure, not a reason to probe.
      if (!request.format.empty()) {
        demuxer = av_find_input_format(request.format.c_str());
        if (!demuxer) return nullptr;
      }
      break;
  }
  if (request.chain != MovieChain::Probe && !demuxer) return nullptr;
  // avformat_open_input frees the context when it fails.
  if (avformat_open_input(&s->format, request.fileName.c_str(), demuxer, nullptr) < 0) {
    s->format = nullptr;
    return nullptr;
  }
  if (avformat_find_stream_info(s->format, nullptr) < 0) return nullptr;

  const int v = av_find_best_stream(s->format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (v >= 0) {
    AVStream* st = s->format->streams[v];
    const int w = st->codecpar->width;
    const int h = st->codecpar->height;
    // A video stream that is too large or has no decoder is passed over, not fatal by itself: a
    // probed movie can still be opened for its sound, while the MPEG chains fail just below.
    if (w > 0 && h > 0 && w <= kMaxPictureSide && h <= kMaxPictureSide && openCodec(st, s->videoStream.codec)) {
      s->videoStream.index = v;
      s->videoStream.stream = st;
      const std::string_view demuxer = s->format->iformat->name;
      // The two MPEG demuxers are excluded by name even when index entries exist, which sends them
      // to the key-picture search in `seek`.
      s->indexed = demuxer != "mpeg" && demuxer != "mpegvideo" && avformat_index_get_entries_count(st) > 0;
    }
  }
  if (needVideo && s->videoStream.index < 0) return nullptr;
  if (takeAudio) {
    // Passing the video stream as the related one prefers sound from the same program.
    const int a = av_find_best_stream(s->format, AVMEDIA_TYPE_AUDIO, -1, v >= 0 ? v : -1, nullptr, 0);
    if (a >= 0 && s->format->streams[a]->codecpar->sample_rate > 0 &&
        openCodec(s->format->streams[a], s->audioStream.codec)) {
      s->audioStream.index = a;
      s->audioStream.stream = s->format->streams[a];
    }
  }
  if (s->videoStream.index < 0 && s->audioStream.index < 0) return nullptr;
  for (unsigned i = 0; i < s->format->nb_streams; ++i) {
    const int idx = static_cast<int>(i);
    // The demuxer drops packets of unused streams itself, so `step` and `seek` seldom have to read
    // past them.
    if (idx != s->videoStream.index && idx != s->audioStream.index) s->format->streams[i]->discard = AVDISCARD_ALL;
  }

  // From here the decoder owns the state. `video_` and `audio_` point into it, which holds because
  // the state stays at one heap address.
  std::unique_ptr<MovieDecoder> d(new MovieDecoder(std::move(s)));
  State& st = *d->s_;
  st.packet = av_packet_alloc();
  st.frame = av_frame_alloc();
  if (!st.packet || !st.frame) return nullptr;
  st.start = st.format->start_time == AV_NOPTS_VALUE ? 0 : toMovieTime(st.format->start_time, AV_TIME_BASE_Q);
  if (st.format->duration != AV_NOPTS_VALUE && st.format->duration > 0) {
    d->duration_ = toMovieTime(st.format->duration, AV_TIME_BASE_Q);
  }
  if (st.videoStream.index >= 0) {
    d->video_ = &st.videoStream;
    d->width_ = st.videoStream.codec->width;
    d->height_ = st.videoStream.codec->height;
    AVRational rate = st.videoStream.stream->avg_frame_rate;
    // The average rate can be unknown (0/0), and then the stream's base rate is tried. A rate of
    // 25/1 gives a twenty-fifth of a second per picture; with neither rate known the duration
    // stays 0.
    if (rate.num <= 0 || rate.den <= 0) rate = st.videoStream.stream->r_frame_rate;
    if (rate.num > 0 && rate.den > 0) d->frameDuration_ = av_rescale(kMovieTimePerSecond, rate.den, rate.num);
    if (!video->setFormat(d->width_, d->height_)) return nullptr;
    st.videoSink = video;
  }
  if (st.audioStream.index >= 0) {
    d->audio_ = &st.audioStream;
    st.audioSink = audio;
  }
  return d;
}

MovieTime MovieDecoder::soundPosition() const { return s_->audioPosition; }
MovieTime MovieDecoder::picturePosition() const { return s_->nextPicture; }

void MovieDecoder::seek(MovieTime time) {
  State& s = *s_;
  // Flushing also ends a decoder's draining mode, so together with the cleared flags a movie that
  // had reached its end can be played again.
  if (video_) avcodec_flush_buffers(video_->codec);
  if (audio_) avcodec_flush_buffers(audio_->codec);
  s.resampler.reset();
  s.demuxEnded = false;
  s.drained = false;
  s.nextPicture = time;
  s.audioFirst = true;
  // The gap before the first sound is measured from this value in `decodeAudio`.
  s.audioPosition = time;
  // Demuxers without an index land on any picture: from where the seek lands (backing off until
  // a key picture at or before the time is met, the start at the latest), the packets are read
  // up to the time, and reading resumes at the last key picture among them.
  if (!video_) {
    av_seek_frame(s.format, -1, av_rescale(time + s.start, AV_TIME_BASE, kMovieTimePerSecond), AVSEEK_FLAG_BACKWARD);
    return;
  }
  // The index makes one seek enough, given in the video stream's own time base.
  if (s.indexed) {
    const AVRational movieBase{1, static_cast<int>(kMovieTimePerSecond)};
    av_seek_frame(s.format, video_->index, av_rescale_q(time + s.start, movieBase, video_->stream->time_base),
                  AVSEEK_FLAG_BACKWARD);
    return;
  }
  MovieTime back = 0;
  for (int attempt = 0; attempt < kSeekAttempts; ++attempt) {
    // The first try aims at the time itself, the next ones go back 0.5, 1, 2, 4, 8 and 16 s, and
    // the eighth starts at 0. For a time of 3 s the targets are 3, 2.5, 2, 1 and then 0, since 3 -
    // 4 is clamped.
    const MovieTime target = attempt + 1 == kSeekAttempts ? 0 : std::max<MovieTime>(time - back, 0);
    const std::int64_t ts = av_rescale(target + s.start, AV_TIME_BASE, kMovieTimePerSecond);
    if (av_seek_frame(s.format, -1, ts, AVSEEK_FLAG_BACKWARD) < 0) {
      av_seek_frame(s.format, -1, 0, AVSEEK_FLAG_BYTE);
    }
    std::int64_t keyPos = -1;
    bool found = false;
    while (av_read_frame(s.format, s.packet) >= 0) {
      const AVPacket& p = *s.packet;
      if (p.stream_index == video_->index) {
        const std::int64_t stamp = p.pts != AV_NOPTS_VALUE ? p.pts : p.dts;
        const bool after = stamp != AV_NOPTS_VALUE && toMovieTime(stamp, video_->stream->time_base) - s.start > time;
        if (after && found) {
          av_packet_unref(s.packet);
          break;
        }
        // Each later match overwrites `keyPos`, so the last key picture not after the time wins.
        // From the start there is nothing earlier to try, so a key picture after the time is
        // accepted too.
        if ((p.flags & AV_PKT_FLAG_KEY) && (!after || target == 0)) {
          found = true;
          keyPos = p.pos;
        }
      }
      av_packet_unref(s.packet);
    }
    if (!found) {
      if (target == 0) return;
      back = back == 0 ? kSeekBackStep : back * 2;
      continue;
    }
    // The scan has read past the key picture, so the demuxer goes back to its byte position;
    // without a usable one, the seek by time is repeated.
    if (keyPos < 0 || av_seek_frame(s.format, -1, keyPos, AVSEEK_FLAG_BYTE) < 0) {
      av_seek_frame(s.format, -1, ts, AVSEEK_FLAG_BACKWARD);
    }
    return;
  }
}

// A call that reads a packet returns true even when no picture came of it, as a decoder may need
// several packets first. Callers go on until false.
bool MovieDecoder::step(std::vector<DecodedPicture>& pictures, MovieTime skipBefore, std::uint64_t& skipped) {
  State& s = *s_;
  if (s.drained) return false;
  if (!s.demuxEnded) {
    const int r = av_read_frame(s.format, s.packet);
    if (r < 0) {
      // The end, or a stream that breaks off: what was read is played.
      s.demuxEnded = true;
      // A null packet switches a decoder to draining, so the calls below bring out the frames it
      // still holds.
      if (video_) avcodec_send_packet(video_->codec, nullptr);
      if (audio_) avcodec_send_packet(audio_->codec, nullptr);
    } else {
      Stream* target = nullptr;
      if (video_ && s.packet->stream_index == video_->index) target = video_;
      if (audio_ && s.packet->stream_index == audio_->index) target = audio_;
      // A damaged packet is left out; decoding goes on with the next.
      if (target) avcodec_send_packet(target->codec, s.packet);
      av_packet_unref(s.packet);
      // The extra test of `target` matters when a stream is absent: both pointers are then null
      // and would compare equal.
      if (target == video_ && target) decodeVideo(pictures, skipBefore, skipped);
      if (target == audio_ && target) decodeAudio();
      return true;
    }
  }
  const bool moreVideo = video_ && decodeVideo(pictures, skipBefore, skipped);
  if (audio_) decodeAudio();
  // The end is reached when the video decoder reports it, or at once without video. Sound is
  // decoded before this, so the sink gets its last samples ahead of `endOfStream`.
  if (!moreVideo) {
    s.drained = true;
    if (s.audioSink) s.audioSink->endOfStream();
  }
  return !s.drained;
}

// Takes every frame the decoder has ready. False means the decoder is fully drained; true covers
// both a need for more input and a decoding error.
bool MovieDecoder::decodeVideo(std::vector<DecodedPicture>& pictures, MovieTime skipBefore, std::uint64_t& skipped) {
  State& s = *s_;
  for (;;) {
    const int r = avcodec_receive_frame(video_->codec, s.frame);
    if (r == AVERROR_EOF) return false;
    if (r < 0) return true;
    AVFrame& f = *s.frame;
    MovieTime time = s.nextPicture;
    if (f.best_effort_timestamp != AV_NOPTS_VALUE) {
      time = toMovieTime(f.best_effort_timestamp, video_->stream->time_base) - s.start;
    }
    // Advanced before the frame may be skipped, so `picturePosition` moves on for late pictures
    // too and a following frame without a stamp still gets a sensible time.
    s.nextPicture = time + frameDuration_;
    if (f.width != width_ || f.height != height_ || time < skipBefore) {
      // Late (or of another size than the sink was given): not converted.
      if (time < skipBefore) ++skipped;
      av_frame_unref(s.frame);
      continue;
    }
    const std::int32_t stride = movieStride(width_);
    auto buffer = s.videoSink->acquireBuffer(static_cast<std::size_t>(stride) * static_cast<std::size_t>(height_));
    // Without a buffer the picture is dropped, but its time has already been counted.
    if (buffer) {
      // The converter is rebuilt when the pixel format changes; the size cannot differ here
      // because of the check above. If it cannot be made, -1 is stored so that the next frame
      // tries again.
      if (s.swsFormat != f.format) {
        sws_freeContext(s.sws);
        s.sws = sws_getContext(width_, height_, static_cast<AVPixelFormat>(f.format), width_, height_, AV_PIX_FMT_BGR24,
                               SWS_BICUBIC, nullptr, nullptr, nullptr);
        s.swsFormat = s.sws ? f.format : -1;
      }
      if (s.sws) {
        std::uint8_t* dst[4] = {buffer->data(), nullptr, nullptr, nullptr};
        int dstStride[4] = {stride, 0, 0, 0};
        sws_scale(s.sws, f.data, f.linesize, 0, height_, dst, dstStride);
        pictures.push_back({time, std::move(buffer)});
      }
    }
    av_frame_unref(s.frame);
  }
}

void MovieDecoder::decodeAudio() {
  State& s = *s_;
  while (avcodec_receive_frame(audio_->codec, s.frame) == 0) {
    AVFrame& f = *s.frame;
    if (!s.resampler.fit(f)) {
      av_frame_unref(s.frame);
      continue;
    }
    MovieTime time = s.audioPosition;
    if (f.best_effort_timestamp != AV_NOPTS_VALUE) {
      time = toMovieTime(f.best_effort_timestamp, audio_->stream->time_base) - s.start;
    }
    // What the resampler still holds comes out first.
    time -= s.resampler.delay(kMovieTimePerSecond);
    s.pcm.clear();
    // May yield nothing while the resampler fills up; then neither the position nor `audioFirst`
    // changes, and the gap test waits for the first real output.
    const int n = s.resampler.append(f.extended_data, f.nb_samples, s.pcm);
    if (n > 0) {
      if (s.audioFirst) {
        s.audioFirst = false;
        // Sound that starts after the position is preceded by silence, so it is heard at its time.
        const MovieTime gap = time - s.audioPosition;
        // At 0.5 s the gap is filled with half of `kMovieAudioRate` frames, two samples each for
        // stereo. Gaps up to 40 ms, negative ones, and those of 2 s or more get no silence.
        if (gap > kAudioGapFill && gap < kAudioGapFillMax) {
          const auto frames = static_cast<std::size_t>(av_rescale(gap, kMovieAudioRate, kMovieTimePerSecond));
          std::vector<std::int16_t> silence(frames * 2, 0);
          s.audioSink->write(silence.data(), static_cast<std::uint32_t>(frames), s.audioPosition);
        }
      }
      s.audioSink->write(s.pcm.data(), static_cast<std::uint32_t>(n), time);
      // Counted from the samples written, not the frame's own length: a tenth of `kMovieAudioRate`
      // frames moves the position 0.1 s past `time`.
      s.audioPosition = time + av_rescale(n, kMovieTimePerSecond, kMovieAudioRate);
    }
    av_frame_unref(s.frame);
  }
}

}  // namespace vell::platform::detail
