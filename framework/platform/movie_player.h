#pragma once
// Movies in place of DirectShow's filter graph: libavformat takes the movie apart, read through
// our own byte source (an AVIOContext over `vell::movie::InputStream`), libavcodec decodes,
// libswscale writes every picture as BGR24 straight into a buffer the video sink hands out, and
// libswresample turns the sound into 44100 Hz signed 16-bit stereo for the audio sink. The
// engine's movie graph (engine/media/movie_graph.h) drives a player through this interface.
//
// Chains (what the graph's open asks for):
//   MpegSystem  the "mpeg" demuxer; a video stream is required, an audio stream is optional
//   MpegVideo   an MPEG video elementary stream ("mpegvideo"); no sound
//   Probe       the demuxer named in the request, or libavformat's probe (helped by the file
//               name's extension) when none is named; a video or an audio stream suffices
// Any codec libavcodec decodes is taken, so MPEG-2 video and MP3 sound play as well as MPEG-1.
//
// Times are reference times, 100 ns units, from the movie's start (the container's start time
// is taken off). Seeking goes to the key frame at or before the asked position, which then is
// the position (DirectShow's AM_SEEKING_SeekToKeyFrame).
//
// States (as IMediaControl): stopped, paused (the picture at the position is handed to the
// video sink once, as its first sample), running (pictures at their presentation times; a
// picture whose successor is already due is dropped, so a late player catches up). Running
// stays running after the end: the player reports kMovieComplete once the position passes the
// stop position or the last picture and sound, and the owner decides what follows.
//
// The clock: while sound plays, the time of the sample being heard (the audio sink's clock,
// which moves a mixer pass at a time: between two moves it goes on at the rate from the last one
// seen, for a twentieth of a second at most); without sound, or once it has played out, a
// monotonic clock at the rate. The headless backend's player runs no threads: it decodes on the
// main thread at the virtual clock's times (scripted with headless::scheduleAt), so what a test
// sees is the same on every run. The SDL backend's player has one demux/decode thread and one
// presentation thread ("vell-movie-dec", "vell-movie-show"); each sleeps until it has work: the
// presentation thread until the next picture or the end is due, the decoder until a picture is
// taken (or, without pictures, until the sound needs more), neither at all once the movie ended.
//
// The duration is the container's estimate until the stream shows it is longer, then as far as
// the stream has been read; once it has been read to its end, that end.
//
// Bytes read from the stream are untrusted: libavformat's demuxers bound them; a stream that
// ends early or breaks ends the movie where it breaks.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

namespace vell::movie {

// A byte source a movie is read from (a file, a range of one). Used by one thread at a time.
class InputStream {
 public:
  virtual ~InputStream() = default;
  // Relative to the start of the stream.
  virtual bool seek(std::int64_t position) = 0;
  // `got` may be null; 0 bytes at the end is success.
  virtual bool read(void* buffer, std::uint32_t length, std::uint32_t* got) = 0;
  virtual bool getLength(std::int64_t* length) = 0;
};

}  // namespace vell::movie

namespace vell::platform {

using MovieTime = std::int64_t;
constexpr MovieTime kMovieTimePerSecond = 10'000'000;
constexpr std::uint32_t kMovieAudioRate = 44100;

// The stride of a BGR24 picture row: whole 32-bit words.
constexpr std::int32_t movieStride(std::int32_t width) { return (width * 3 + 3) & ~3; }

enum class MovieChain { MpegSystem, MpegVideo, Probe };

struct MovieOpenRequest {
  std::shared_ptr<vell::movie::InputStream> stream;
  MovieChain chain = MovieChain::Probe;
  // Probe: the demuxer to use ("avi", "mov", "wav", "mp3", "mpeg"); empty lets libavformat
  // choose, with `fileName` (UTF-8) as its hint.
  std::string format;
  std::string fileName;
};

// One picture's memory: movieStride(width) x height bytes, rows top-down.
class MovieSampleBuffer {
 public:
  virtual ~MovieSampleBuffer() = default;
  virtual std::uint8_t* data() = 0;
};

// Where pictures go (the memory renderer). Called on the player's threads, one at a time.
class MovieVideoSink {
 public:
  virtual ~MovieVideoSink() = default;
  // At open, the size of every picture to come; false refuses the video (the open fails).
  virtual bool setFormat(std::int32_t width, std::int32_t height) = 0;
  // A buffer to write the next picture into; null drops that picture.
  virtual std::shared_ptr<MovieSampleBuffer> acquireBuffer(std::size_t bytes) = 0;
  // Paused: the picture the movie stands on. Running: a picture at its time.
  virtual void onReceiveFirstSample(const std::shared_ptr<MovieSampleBuffer>& buffer) = 0;
  virtual void doRenderSample(const std::shared_ptr<MovieSampleBuffer>& buffer) = 0;
  // The player stopped streaming (stop, a seek while stopped, close).
  virtual void onStopStreaming() = 0;
};

// Where the sound goes (the movie's voice in the mixer). Any thread; the sink locks itself.
class MovieAudioSink {
 public:
  virtual ~MovieAudioSink() = default;
  // Interleaved stereo frames at kMovieAudioRate whose first is at `start`. Always taken.
  virtual void write(const std::int16_t* pcm, std::uint32_t frames, MovieTime start) = 0;
  // No more sound follows until the next flush.
  virtual void endOfStream() = 0;
  // Drops what is queued and what the voice holds (seek, stop).
  virtual void flush() = 0;
  virtual void run() = 0;
  virtual void pause() = 0;
  // Sound plays at `rate` x normal speed (its pitch follows).
  virtual void setRate(double rate) = 0;
  // Frames queued and not yet in the voice.
  virtual std::uint32_t queuedFrames() = 0;
  struct Clock {
    bool valid = false;    // some sound of this run has been heard
    bool drained = false;  // the end of the sound has been heard
    MovieTime time = 0;
  };
  virtual Clock clock() = 0;
};

// What the player reports, from its threads (the engine's graph queues them as graph events).
constexpr std::int32_t kMovieComplete = 1;  // EC_COMPLETE

class MovieEventSink {
 public:
  virtual ~MovieEventSink() = default;
  virtual void notify(std::int32_t code) = 0;
};

struct MovieSinks {
  MovieVideoSink* video = nullptr;
  // Null: the movie plays silent.
  MovieAudioSink* audio = nullptr;
  MovieEventSink* events = nullptr;
};

class MoviePlayer {
 public:
  enum State : std::int32_t { kStopped = 0, kPaused = 1, kRunning = 2 };

  // Stops and ends its threads; no sink is called afterwards.
  virtual ~MoviePlayer() = default;

  virtual void run() = 0;
  virtual void pause() = 0;
  virtual void stop() = 0;
  virtual State getState() = 0;

  virtual bool hasVideo() const = 0;
  virtual bool hasAudio() const = 0;
  virtual std::int32_t width() const = 0;
  virtual std::int32_t height() const = 0;
  // 0 when unknown.
  virtual MovieTime averageTimePerFrame() const = 0;
  virtual MovieTime getDuration() = 0;

  virtual MovieTime getCurrentPosition() = 0;
  // The duration until one is set.
  virtual MovieTime getStopPosition() = 0;
  // Either may be absent (AM_SEEKING_NoPositioning). The current position is clamped to
  // [0, duration]; the stop position is kept as asked (the duration may yet grow) and read back
  // within [0, duration].
  virtual void setPositions(std::optional<MovieTime> current, std::optional<MovieTime> stop) = 0;
  // False (and nothing changes) for a rate that is not above 0.
  virtual bool setRate(double rate) = 0;
  virtual double getRate() = 0;

  // Pictures dropped because they were late, since the open.
  virtual std::uint64_t droppedFrames() = 0;
};

// Opens a movie on the running backend's player; null when the stream cannot be read, the chain
// finds no stream it needs, no decoder takes it, or the video sink refuses the picture size.
// The sinks must outlive the player.
std::unique_ptr<MoviePlayer> openMoviePlayer(const MovieOpenRequest& request, const MovieSinks& sinks);

}  // namespace vell::platform
