/*
 * Opens a movie from a file, a stream or a file range, passes transport calls to its player, and
 * turns player and renderer events into messages for listeners. The open methods end in open(),
 * which builds the renderers first because the player is given raw pointers to them; close() takes
 * things down in the opposite order. Events arrive through queueEvent(), possibly on other
 * threads, and wait in events_ under eventLock_ until the main loop calls onSignaled(). A non-null
 * player_ marks the graph as open and implies that renderer_ and event_ exist.
 */
#include "engine/media/movie_graph.h"

#include <algorithm>
#include <cstring>
#include <limits>

#include "engine/media/direct_sound.h"
#include "engine/media/movie_audio_renderer.h"
#include "engine/media/movie_stream.h"
#include "framework/core/event_message.h"
#include "framework/io/file_handle.h"
#include "framework/io/io_exception.h"
#include "framework/io/text_encoding.h"

namespace vell::movie {
namespace {

// How a stream of each type is taken apart (the media subtypes of the stream source).
struct StreamType {
  const char* type;
  platform::MovieChain chain;
  const char* format;
};

// Each type occurs once, so the order of the rows does not matter. Probe rows carry a format name
// for the request; the MPEG chain rows leave it empty.
constexpr StreamType kStreamTypes[] = {
    {"mpg", platform::MovieChain::MpegSystem, ""},  // MPEG1System
    {"mpa", platform::MovieChain::Probe, "mp3"},    // MPEG1Audio
    {"m1a", platform::MovieChain::Probe, "mp3"},
    {"mpv", platform::MovieChain::MpegVideo, ""},  // MPEG1Video
    {"m1v", platform::MovieChain::MpegVideo, ""},
    {"dat", platform::MovieChain::Probe, "mpeg"},  // MPEG1VideoCD
    {"avi", platform::MovieChain::Probe, "avi"},
    {"mov", platform::MovieChain::Probe, "mov"},  // QTMovie
    {"wav", platform::MovieChain::Probe, "wav"},
};

// Folds only A to Z, so the result does not depend on a locale: "CLIP.MPG" matches. The size test
// keeps the index below from wrapping on short paths.
bool endsWithMpg(std::u16string_view path) {
  static constexpr char16_t kMpg[] = u".mpg";
  if (path.size() < 4) return false;
  for (std::size_t i = 0; i < 4; ++i) {
    char16_t c = path[path.size() - 4 + i];
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
    if (c != kMpg[i]) return false;
  }
  return true;
}

}  // namespace

MemoryVideoGraph::MemoryVideoGraph(core::MainLoop* mainLoop, std::shared_ptr<dsound::DirectSound> device)
    : mainLoop_(mainLoop), device_(std::move(device)) {}

MemoryVideoGraph::~MemoryVideoGraph() { close(); }

bool MemoryVideoGraph::openFile(std::u16string_view path) {
  if (path.size() >= kMoviePathLimit) return false;
  close();
  std::int64_t size = 0;
  {
    // Opened only to learn the size; the scope ends this handle's life before the stream opens the
    // path itself.
    io::FileHandle file;
    if (!file.open(path, io::FileHandle::kRead | io::FileHandle::kOpenExisting, io::FileHandle::kShareRead)) return false;
    try {
      size = file.getSize();
    } catch (const io::IOException&) {
      return false;
    }
  }
  auto stream = std::make_shared<InputStreamFileRanged>(path, 0, size);
  if (!stream->isOpen()) return false;
  platform::MovieOpenRequest request;
  request.stream = stream;
  request.chain = endsWithMpg(path) ? platform::MovieChain::MpegSystem : platform::MovieChain::Probe;
  request.fileName = vell::wideToMultiByte(path, 65001);
  return open(request);
}

bool MemoryVideoGraph::openInputStream(const std::shared_ptr<InputStream>& stream, const char* type) {
  close();
  if (!stream || !type) return false;
  const StreamType* found = nullptr;
  for (const StreamType& t : kStreamTypes) {
    if (std::strcmp(t.type, type) == 0) found = &t;
  }
  // Unknown types are not played.
  if (!found) return false;
  platform::MovieOpenRequest request;
  request.stream = stream;
  request.chain = found->chain;
  request.format = found->format;
  return open(request);
}

bool MemoryVideoGraph::openFileRange(std::u16string_view path, std::uint64_t offset, std::uint64_t size,
                                     const char* type) {
  constexpr auto kMax = static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
  // Compares by subtraction because the sum could wrap: offset 10 with size 2^64 - 5 would add up
  // to 5 and pass.
  if (offset > kMax || size > kMax - offset) return false;
  // The stream takes a begin and an end, not a length: offset 100 with size 50 becomes 100 and
  // 150.
  auto stream = std::make_shared<InputStreamFileRanged>(path, static_cast<std::int64_t>(offset),
                                                        static_cast<std::int64_t>(offset + size));
  if (!stream->isOpen()) return false;
  return openInputStream(stream, type);
}

bool MemoryVideoGraph::open(const platform::MovieOpenRequest& request) {
  close();
  auto renderer = std::make_shared<CMemoryVideoRenderer>(
      [this](std::int32_t code, std::int32_t serial) { queueEvent(code, serial); });
  std::unique_ptr<MovieAudioRenderer> audio;
  // Made before it is known whether the movie has sound, since the player needs its sinks when it
  // opens.
  if (device_ && device_->isCreated()) audio = MovieAudioRenderer::create(*device_);
  platform::MovieSinks sinks;
  sinks.video = renderer.get();
  sinks.audio = audio.get();
  sinks.events = this;
  auto player = platform::openMoviePlayer(request, sinks);
  if (!player) return false;
  // No sound stream, or no decoder for it: no audio path.
  if (!player->hasAudio()) audio.reset();
  // The members are set only once the player exists, so a failed open leaves them empty and
  // close() can rely on player_ alone.
  renderer_ = std::move(renderer);
  audio_ = std::move(audio);
  player_ = std::move(player);
  if (audio_) {
    // A new voice knows nothing of earlier settings, so the values kept by the graph are applied
    // to each one.
    audio_->setVolume(volume_);
    audio_->setBalance(balance_);
  }
  // Must exist before the graph joins the main loop, because getHandle() answers false without it.
  event_ = std::make_unique<platform::Event>(false);
  if (mainLoop_) mainLoop_->addSignalWaitObject(this);
  return true;
}

void MemoryVideoGraph::close() {
  if (!player_) return;
  player_->stop();
  renderer_->clearFrame();
  // Leaves the loop while event_ is still alive, as the loop may hold the pointer getHandle() gave
  // it.
  if (mainLoop_) mainLoop_->removeSignalWaitObject(this);
  // The player first: it calls the renderers until it has ended.
  player_.reset();
  audio_.reset();
  renderer_.reset();
  event_.reset();
  std::lock_guard<std::mutex> l(eventLock_);
  // Drops what was queued up to and during the teardown, so that the next movie does not act on a
  // completion or frame notice of this one.
  events_.clear();
}

std::int32_t MemoryVideoGraph::getState() { return player_ ? player_->getState() : 0; }

void MemoryVideoGraph::run() {
  if (player_) player_->run();
}

void MemoryVideoGraph::pause() {
  if (player_) player_->pause();
}

void MemoryVideoGraph::stop() {
  if (!player_) return;
  player_->stop();
  renderer_->clearFrame();
}

// 4999 units give 0 ms, 5000 give 1 and 15000 give 2. Near the type's maximum the added 5000 would
// overflow, so the value is cut instead; negative times become 0.
std::int32_t MemoryVideoGraph::toMilliseconds(platform::MovieTime v) {
  // Reference time (100 ns), rounded to the nearest millisecond.
  const platform::MovieTime ms = v >= std::numeric_limits<platform::MovieTime>::max() - 5000 ? v / 10000 : (v + 5000) / 10000;
  return static_cast<std::int32_t>(std::clamp<platform::MovieTime>(ms, 0, 2147483647));
}

// Widened before multiplying: 300000 ms is 3000000000 units, more than 32 bits with a sign can
// hold.
platform::MovieTime MemoryVideoGraph::fromMilliseconds(std::int32_t ms) { return static_cast<platform::MovieTime>(ms) * 10000; }

std::int32_t MemoryVideoGraph::getCurrentPosition() { return player_ ? toMilliseconds(player_->getCurrentPosition()) : 0; }

std::int32_t MemoryVideoGraph::getStopPosition() { return player_ ? toMilliseconds(player_->getStopPosition()) : 0; }

void MemoryVideoGraph::setCurrentPosition(std::int32_t ms) {
  if (player_) player_->setPositions(fromMilliseconds(ms), std::nullopt);
}

void MemoryVideoGraph::setStopPosition(std::int32_t ms) {
  if (player_) player_->setPositions(std::nullopt, fromMilliseconds(ms));
}

double MemoryVideoGraph::getRate() { return player_ ? player_->getRate() : 1.0; }

void MemoryVideoGraph::setRate(double rate) {
  if (player_) player_->setRate(rate);
}

// Kept even while no movie is open; open() hands it to the next voice.
void MemoryVideoGraph::setVolume(std::int32_t volume) {
  volume_ = volume;
  if (audio_) audio_->setVolume(volume);
}

void MemoryVideoGraph::setBalance(std::int32_t balance) {
  balance_ = balance;
  if (audio_) audio_->setBalance(balance);
}

std::shared_ptr<MemoryVideoSample> MemoryVideoGraph::getCurrentFrame() {
  return renderer_ ? renderer_->getCurrentFrame() : nullptr;
}

// A listener entered twice would get each event twice, so duplicates are ignored, as is null. The
// list does not own its entries: remove a listener before destroying it if the graph lives on.
void MemoryVideoGraph::addMovieListener(MovieListener* listener) {
  if (listener && std::find(listeners_.begin(), listeners_.end(), listener) == listeners_.end()) {
    listeners_.push_back(listener);
  }
}

void MemoryVideoGraph::removeMovieListener(MovieListener* listener) { std::erase(listeners_, listener); }

bool MemoryVideoGraph::getHandle(platform::Event*& handle) {
  if (!player_ || !event_) return false;
  handle = event_.get();
  return true;
}

bool MemoryVideoGraph::onSignaled() {
  processEvents();
  return true;
}

// The event is queued before the handle is set, so a main loop woken by it finds something to
// serve.
void MemoryVideoGraph::queueEvent(std::int32_t code, std::int32_t param) {
  std::lock_guard<std::mutex> l(eventLock_);
  events_.push_back({code, param});
  if (event_) event_->set();
}

void MemoryVideoGraph::post(const MovieEvent& event, void (MovieListener::*handler)(const MovieEvent&)) {
  for (MovieListener* listener : listeners_) core::postEvent(listener, event, handler);
}

// The count reported is what is left: 0 when the replays are used up, or the unchanged setting
// when looping is off.
void MemoryVideoGraph::endSequence() {
  stop();
  post(MovieEvent{this, MovieEvent::kEnded, loopCount_, 0}, &MovieListener::movieEnded);
}

void MemoryVideoGraph::processEvents() {
  // Tested on each pass, so the loop ends if the movie has been closed.
  while (player_) {
    QueuedEvent e;
    {
      // Held only while taking one event: the calls below can lead back into queueEvent(), which
      // takes this lock too.
      std::lock_guard<std::mutex> l(eventLock_);
      if (events_.empty()) return;
      e = events_.front();
      events_.pop_front();
    }
    if (e.code == platform::kMovieComplete) {
      // A count of 2 plays the movie three times: two completions take it to 0 and the third ends
      // it. A negative count is never lowered, so it repeats without end.
      if (loopEnabled_ && loopCount_ != 0) {
        player_->pause();
        if (loopCount_ > 0) --loopCount_;
        player_->setPositions(fromMilliseconds(loopBegin_), std::nullopt);
        player_->run();
      } else {
        // stop clears the frame, whose notice follows in the queue: movieEnded comes first.
        endSequence();
      }
    } else if (e.code == kFrameNotice) {
      // If frames 7 and 8 were both announced before this runs, the notice for 7 finds serial 8
      // and is skipped.
      if (renderer_->getCurrentSerial() != e.param) continue;
      post(MovieEvent{this, MovieEvent::kFrame, 0, e.param}, &MovieListener::frameUpdated);
    }
  }
}

}  // namespace vell::movie
