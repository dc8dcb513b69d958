// Movie decoding: the player's decoder (demux, decode, BGR24 written by libswscale into the
// sink's buffer) per frame, against plain libav doing the same work on the same file
// (avformat_open_input on the path, avcodec, sws_scale with the same flags into one buffer).
// The movies are MPEG-1 system streams made by FFmpeg's encoders, 640x480 and 1280x720 at
// 30 frames a second, a key frame every 15, without sound.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswscale/swscale.h>
}

#include <cstdio>
#include <filesystem>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/media/movie_stream.h"
#include "framework/platform/movie_decoder.h"
#include "framework/platform/movie_player.h"
#include "tests/support/movie_player_doubles.h"
#include "tests/support/movie_writer.h"

namespace {

// Both benchmarks get their movie from moviePath, which writes it at the first request for a size,
// before any timed loop. An iteration covers a whole playback: opening the file, decoding every
// picture into one reused BGR buffer, and closing again, so set-up cost is spread over the frames.
// The frames counted in one iteration go to perFrame, which turns the measured time into a time
// per picture.
constexpr int kFrames = 90;

const std::string& moviePath(int width, int height) {
  // The map lives until the process ends and its nodes do not move, so the returned reference
  // stays valid when another size is added.
  static std::map<std::pair<int, int>, std::string> paths;
  auto& path = paths[{width, height}];
  if (path.empty()) {
    path = (std::filesystem::temp_directory_path() /
            ("vell-movie-bench-" + std::to_string(width) + "x" + std::to_string(height) + ".mpg"))
               .string();
    vell::testsupport::MoviePlan plan;
    plan.width = width;
    plan.height = height;
    plan.fps = 30;
    plan.frames = kFrames;
    plan.gop = 15;
    plan.audioCodec.clear();
    plan.packetSize = 0;
    if (!vell::testsupport::writeMovieFile(path, plan)) std::fprintf(stderr, "no movie written\n");
  }
  return path;
}

// Hands out the same buffer every time, as a pool at rest does.
struct Sink final : vell::testsupport::MovieScreenDouble {
  std::shared_ptr<vell::platform::MovieSampleBuffer> acquireBuffer(std::size_t bytes) override {
    // A new buffer is made only at the first request or when the size asked for changes. The sink
    // outlives the iterations, so later ones do not pay for an allocation.
    if (!buffer || buffer->bytes.size() != bytes) buffer = std::make_shared<vell::testsupport::HeapMovieBuffer>(bytes);
    return buffer;
  }
  std::shared_ptr<vell::testsupport::HeapMovieBuffer> buffer;
};

// Takes the frames of one iteration, not of the whole run, because the counter's flags multiply by
// the iterations themselves. With kInvert the result is seconds per frame: 90 frames in an
// iteration of 180 ms give 0.002.
void perFrame(benchmark::State& state, std::int64_t frames) {
  state.counters["frames"] = static_cast<double>(frames);
  state.counters["per_frame"] = benchmark::Counter(static_cast<double>(frames),
                                                   benchmark::Counter::kIsIterationInvariantRate |
                                                       benchmark::Counter::kInvert);
}

void BM_PlayerDecoder(benchmark::State& state) {
  const std::string& path = moviePath(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  const std::u16string wide(path.begin(), path.end());
  const auto size = static_cast<std::int64_t>(std::filesystem::file_size(path));
  Sink sink;
  std::int64_t frames = 0;
  for (auto _ : state) {
    vell::platform::MovieOpenRequest request;
    request.stream = std::make_shared<vell::movie::InputStreamFileRanged>(wide, 0, size);
    request.chain = vell::platform::MovieChain::MpegSystem;
    auto decoder = vell::platform::detail::MovieDecoder::open(request, &sink, nullptr);
    if (!decoder) {
      state.SkipWithError("the decoder did not open");
      return;
    }
    std::vector<vell::platform::detail::DecodedPicture> pictures;
    std::uint64_t skipped = 0;
    // Reset for each iteration, so that perFrame sees the count of the last one alone.
    frames = 0;
    while (decoder->step(pictures, 0, skipped)) {
      frames += static_cast<std::int64_t>(pictures.size());
      pictures.clear();
    }
    // The loop body does not run for the call of step that returns false, so any pictures left by
    // that call are counted here.
    frames += static_cast<std::int64_t>(pictures.size());
    benchmark::DoNotOptimize(sink.buffer->bytes.data());
  }
  perFrame(state, frames);
}

// What the decoder does, with nothing of ours: libavformat's own file reading, the first
// video stream, every picture converted into one BGR24 buffer of the same stride.
void BM_PlainLibav(benchmark::State& state) {
  const std::string& path = moviePath(static_cast<int>(state.range(0)), static_cast<int>(state.range(1)));
  std::int64_t frames = 0;
  for (auto _ : state) {
    AVFormatContext* format = nullptr;
    if (avformat_open_input(&format, path.c_str(), nullptr, nullptr) < 0 ||
        avformat_find_stream_info(format, nullptr) < 0) {
      state.SkipWithError("libavformat did not open the movie");
      return;
    }
    const AVCodec* codec = nullptr;
    const int index = av_find_best_stream(format, AVMEDIA_TYPE_VIDEO, -1, -1, &codec, 0);
    AVCodecContext* context = avcodec_alloc_context3(codec);
    avcodec_parameters_to_context(context, format->streams[index]->codecpar);
    avcodec_open2(context, codec, nullptr);
    AVPacket* packet = av_packet_alloc();
    AVFrame* frame = av_frame_alloc();
    SwsContext* sws = nullptr;
    std::vector<std::uint8_t> bgr;
    frames = 0;
    // One packet may complete no picture or several, so this takes frames until libavcodec reports
    // an error code, which is also how it says that it needs more input or has reached the end.
    const auto receive = [&] {
      while (avcodec_receive_frame(context, frame) >= 0) {
        const int stride = vell::platform::movieStride(frame->width);
        // The scaler and the buffer are made from the first decoded frame, which gives the size
        // and pixel format, and serve all later ones.
        if (!sws) {
          sws = sws_getContext(frame->width, frame->height, static_cast<AVPixelFormat>(frame->format), frame->width,
                               frame->height, AV_PIX_FMT_BGR24, SWS_BICUBIC, nullptr, nullptr, nullptr);
          bgr.resize(static_cast<std::size_t>(stride) * static_cast<std::size_t>(frame->height));
        }
        std::uint8_t* planes[1] = {bgr.data()};
        const int strides[1] = {stride};
        sws_scale(sws, frame->data, frame->linesize, 0, frame->height, planes, strides);
        ++frames;
        av_frame_unref(frame);
      }
    };
    while (av_read_frame(format, packet) >= 0) {
      if (packet->stream_index == index) {
        avcodec_send_packet(context, packet);
        receive();
      }
      // Packets of other streams are released too, since each read hands over a new reference.
      av_packet_unref(packet);
    }
    // A null packet starts draining: the decoder gives out the pictures it still holds back for
    // reordering, which would otherwise be missing from the count.
    avcodec_send_packet(context, nullptr);
    receive();
    benchmark::DoNotOptimize(bgr.data());
    sws_freeContext(sws);
    av_frame_free(&frame);
    av_packet_free(&packet);
    avcodec_free_context(&context);
    avformat_close_input(&format);
  }
  perFrame(state, frames);
}

// The arguments are width and height, read as range(0) and range(1). Both benchmarks take the same
// pairs, so their rows compare directly.
BENCHMARK(BM_PlayerDecoder)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);
BENCHMARK(BM_PlainLibav)->Args({640, 480})->Args({1280, 720})->Unit(benchmark::kMillisecond);

}  // namespace
