#pragma once
// The movie graph: one movie played by the platform's movie player (framework/platform/
// movie_player.h, in place of a DirectShow filter graph) into the memory renderer
// (memory_video_renderer.h), its sound into a voice of our mixer (movie_audio_renderer.h).
//
// Opening:
//   openFile(path)        a path of 520 characters or more fails; one ending in ".mpg" (any
//                         case) takes the MPEG-1 chain ("mpeg" demuxer, video required, sound
//                         optional); any other is probed
//   openInputStream(s, t) the type (an extension without the dot) is compared exactly:
//                         "mpg" MPEG-1 chain; "mpv", "m1v" MPEG video alone; "mpa", "m1a" MPEG
//                         audio; "dat" VideoCD; "avi"; "mov"; "wav"; anything else fails
//                         ("MPG" among them)
//   openFileRange(...)    the bytes [offset, offset + size) of a file, as openInputStream
// Every open closes first; a failed one leaves the graph closed and reports nothing. A movie
// without sound, or a machine without a sound device, plays silent.
//
// States and positions as IMediaControl and IMediaSeeking (milliseconds here): getState answers
// at once; paused shows the picture at the position; seeking lands on the key frame at or before
// the position asked for (which then is the position). The loop settings, the volume (hundredths
// of a decibel, 0 full, -10000 silence) and the balance outlive opens and closes.
//
// Events reach the main thread through the graph's event handle, which the main loop watches
// while a movie is open (the graph is a MainLoopSignalWaitObject). At the end of the movie: when
// looping is on and replays are left (a negative count: without limit) the movie pauses, seeks to
// loopBegin and runs again; otherwise it stops, its frame is cleared and listeners receive
// `movieEnded` and then `frameUpdated` without a frame, in that order. A frame notice whose serial
// is no longer the renderer's current one is stale and dropped; the others become `frameUpdated`.
// Listeners are told through posted messages.
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "engine/media/memory_video_renderer.h"
#include "framework/core/main_loop.h"
#include "framework/core/message.h"
#include "framework/platform/event.h"
#include "framework/platform/movie_player.h"

namespace vell::dsound {
class DirectSound;
}

namespace vell::movie {

class MemoryVideoGraph;
class MovieAudioRenderer;

struct MovieEvent {
  enum Kind : std::int32_t { kEnded = 0, kFrame = 1 };
  MemoryVideoGraph* source = nullptr;
  std::int32_t kind = kEnded;
  // The loop count at the end; 0 in frame events.
  std::int32_t loopCount = 0;
  // The announced frame's serial; 0 in end events.
  std::int32_t frameSerial = 0;
};

class MovieListener : public core::MessageListener {
 public:
  virtual void movieEnded(const MovieEvent& event) { (void)event; }
  virtual void frameUpdated(const MovieEvent& event) { (void)event; }
};

// The longest path openFile takes, in UTF-16 units, is one less.
constexpr std::size_t kMoviePathLimit = 520;

class MemoryVideoGraph final : public core::MainLoopSignalWaitObject, public platform::MovieEventSink {
 public:
  // The graph joins `mainLoop` (may be null: a test serves `onSignaled` itself) while a movie is
  // open, and plays sound on `device` (null, or without output: silent).
  MemoryVideoGraph(core::MainLoop* mainLoop, std::shared_ptr<dsound::DirectSound> device);
  ~MemoryVideoGraph() override;
  MemoryVideoGraph(const MemoryVideoGraph&) = delete;
  MemoryVideoGraph& operator=(const MemoryVideoGraph&) = delete;

  bool openFile(std::u16string_view path);
  bool openInputStream(const std::shared_ptr<InputStream>& stream, const char* type);
  bool openFileRange(std::u16string_view path, std::uint64_t offset, std::uint64_t size, const char* type);
  void close();
  bool isOpened() const { return player_ != nullptr; }

  // 0 stopped, 1 paused, 2 running; 0 while closed.
  std::int32_t getState();
  void run();
  void pause();
  // Also clears the frame, so listeners get a frame notice without a frame.
  void stop();

  std::int32_t getCurrentPosition();
  std::int32_t getStopPosition();
  void setCurrentPosition(std::int32_t ms);
  void setStopPosition(std::int32_t ms);
  // 1.0 while closed.
  double getRate();
  void setRate(double rate);

  bool isLoopEnabled() const { return loopEnabled_; }
  void setLoopEnabled(bool on) { loopEnabled_ = on; }
  std::int32_t getLoopCount() const { return loopCount_; }
  void setLoopCount(std::int32_t count) { loopCount_ = count; }
  std::int32_t getLoopBegin() const { return loopBegin_; }
  void setLoopBegin(std::int32_t ms) { loopBegin_ = ms; }
  std::int32_t getVolume() const { return volume_; }
  void setVolume(std::int32_t volume);
  std::int32_t getBalance() const { return balance_; }
  void setBalance(std::int32_t balance);
  // Whether the open movie's sound plays (IBasicAudio exists).
  bool hasAudio() const { return audio_ != nullptr; }

  std::shared_ptr<MemoryVideoSample> getCurrentFrame();
  void addMovieListener(MovieListener* listener);
  void removeMovieListener(MovieListener* listener);

  // MainLoopSignalWaitObject.
  bool getHandle(platform::Event*& handle) override;
  bool onSignaled() override;
  // Main thread: serves the queued events.
  void processEvents();

  // platform::MovieEventSink (the player's threads), and the renderer's notices.
  void notify(std::int32_t code) override { queueEvent(code, 0); }
  void queueEvent(std::int32_t code, std::int32_t param);

  platform::MoviePlayer* player() { return player_.get(); }
  CMemoryVideoRenderer* renderer() { return renderer_.get(); }

  static std::int32_t toMilliseconds(platform::MovieTime v);
  static platform::MovieTime fromMilliseconds(std::int32_t ms);

 private:
  bool open(const platform::MovieOpenRequest& request);
  void endSequence();
  void post(const MovieEvent& event, void (MovieListener::*handler)(const MovieEvent&));

  core::MainLoop* mainLoop_;
  std::shared_ptr<dsound::DirectSound> device_;
  std::shared_ptr<CMemoryVideoRenderer> renderer_;
  std::unique_ptr<MovieAudioRenderer> audio_;
  std::unique_ptr<platform::MoviePlayer> player_;
  std::unique_ptr<platform::Event> event_;
  bool loopEnabled_ = false;
  std::int32_t loopCount_ = 0;
  std::int32_t loopBegin_ = 0;
  std::int32_t volume_ = 0;
  std::int32_t balance_ = 0;
  std::vector<MovieListener*> listeners_;

  struct QueuedEvent {
    std::int32_t code = 0;
    std::int32_t param = 0;
  };
  std::mutex eventLock_;
  std::deque<QueuedEvent> events_;
};

}  // namespace vell::movie
