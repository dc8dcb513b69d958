#pragma once
// Internal to the platform: the FFmpeg side of a movie player (movie_player.h), used by one
// thread at a time. It reads the movie through an AVIOContext over the request's stream,
// decodes a packet per `step`, writes pictures as BGR24 into the video sink's buffers and hands
// the sound, resampled, to the audio sink.
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "framework/platform/movie_player.h"

namespace vell::platform::detail {

struct DecodedPicture {
  MovieTime time = 0;
  std::shared_ptr<MovieSampleBuffer> buffer;
};

class MovieDecoder {
 public:
  ~MovieDecoder();
  MovieDecoder(const MovieDecoder&) = delete;
  MovieDecoder& operator=(const MovieDecoder&) = delete;

  // Null when the movie cannot be used (movie_player.h says when). With a null `audio` sink the
  // sound stream is not decoded.
  static std::unique_ptr<MovieDecoder> open(const MovieOpenRequest& request, MovieVideoSink* video,
                                            MovieAudioSink* audio);

  bool hasVideo() const { return video_ != nullptr; }
  bool hasAudio() const { return audio_ != nullptr; }
  std::int32_t width() const { return width_; }
  std::int32_t height() const { return height_; }
  MovieTime frameDuration() const { return frameDuration_; }
  // 0 when the container does not tell.
  MovieTime duration() const { return duration_; }
  // The time after the last sound delivered, and after the last picture decoded (delivered or
  // skipped).
  MovieTime soundPosition() const;
  MovieTime picturePosition() const;

  // Reads and decodes one packet (at the end: drains the decoders). Pictures go to `pictures`,
  // converted unless `skip` says their time is already past (they are then counted, not
  // converted); sound goes to the audio sink. False once everything has been delivered.
  bool step(std::vector<DecodedPicture>& pictures, MovieTime skipBefore, std::uint64_t& skipped);
  // To the key frame at or before `time`; the decoders are flushed.
  void seek(MovieTime time);

 private:
  struct State;
  explicit MovieDecoder(std::unique_ptr<State> state);
  bool decodeVideo(std::vector<DecodedPicture>& pictures, MovieTime skipBefore, std::uint64_t& skipped);
  void decodeAudio();

  std::unique_ptr<State> s_;
  struct Stream;
  Stream* video_ = nullptr;
  Stream* audio_ = nullptr;
  std::int32_t width_ = 0;
  std::int32_t height_ = 0;
  MovieTime frameDuration_ = 0;
  MovieTime duration_ = 0;
};

// The player over a decoder. `drive` chooses how it runs: on its own two threads, or in steps on
// the main thread at the times a virtual clock gives (the headless backend's).
struct MovieDrive {
  bool threads = true;
  // Steps only: the clock in milliseconds, and a way to run a step on the main thread at one.
  std::uint64_t (*nowMs)() = nullptr;
  void (*scheduleAt)(std::uint64_t atMs, std::function<void()> step) = nullptr;
};
MoviePlayer* openFfmpegMoviePlayer(const MovieOpenRequest& request, const MovieSinks& sinks, const MovieDrive& drive);

}  // namespace vell::platform::detail
