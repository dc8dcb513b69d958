#pragma once
// The movie layer: an image-drawing layer (position, transforms, opacity, filters) whose picture
// is the current frame of its movie, driven by attributes 72-82:
//
//   72 SRC            movie resource index (-1 none)       77 LOOP_ENABLED   non-zero: replay
//   73 STATE          0 stopped, 1 paused, 2 playing        78 LOOP_COUNT     replays left (< 0: no limit)
//   74 CURR_POS       position in ms                        79 LOOP_BEGIN     replay start in ms
//   75 STOP_POS       stop position in ms                   80 AUDIO_VOLUME   layer volume 0-10000
//   76 RATE           rate x 2048 (2048 normal speed)       81 AUDIO_BALANCE  -10000 left to 10000 right
//                                                           82 AUDIO_CLASS    audio class 0-39
//
// Values read back live from the movie unless one is pending. applyValues commits them in the
// order SRC, CURR_POS, STOP_POS, RATE, LOOP_ENABLED, LOOP_COUNT, LOOP_BEGIN, AUDIO_VOLUME,
// AUDIO_BALANCE, AUDIO_CLASS and STATE last, so a source, position and loop given together are in
// place before the movie runs; then the base's attributes. Integer meanings take the floor.
//
// Sources (resource kind "video"): storage "file-avi" or "file-mpg" opens the file at the entry's
// path; "file-pux" the entry "arc-path" of the archive at the path, which must be stored
// uncompressed, its type the text after the last "." of the entry path (no "." opens nothing).
// The same index as the current source opens nothing anew. A movie that does not open leaves the
// layer without picture, silently.
//
// Volume: an audio class 0-39 that the audio manager has enabled gives class volume x layer
// volume / 10000 (clamped to 0-10000), a disabled one 0, any other class the full 10000; that
// linear volume becomes hundredths of a decibel (0: -10000) and reaches the movie when it
// changed. It is recomputed on SRC, AUDIO_VOLUME and AUDIO_CLASS and on every new frame, so the
// player's class settings reach a playing movie at its next frame.
//
// State block "MovL": tag, u32 version 0, the attribute block of 83 values (IMAGE, HITIMAGE and SRC
// as resource names), then the filter sequence. Loading reopens the source, seeks to the saved
// position and restores the saved state. Short data, a foreign tag or version, or a filter
// sequence that cannot be read raise IOFormatException.
//
// Commands: 0xF0 create (0 layer id, 1 parent id (default -3), 16-98 attributes 0-82), 0xF1
// modify (0 id, 1 new parent, 16-98), 0xF2 wait (0 id, 1 skippable, default true). The wait
// blocks while the layer's movie plays and ends at its end (a last play, or an abort), on a skip
// when skippable (the movie plays on), or when the Decoder aborts the command. Its saved state
// is u32 layer id, u8 skippable; a wait restored for a movie that no longer plays ends quietly,
// as the sound wait does, so such a save still loads.
#include <array>
#include <bitset>
#include <cstdint>
#include <memory>

#include "engine/layers/image_layer_base.h"
#include "engine/media/movie_component.h"
#include "engine/script/code_cmd_executor.h"

namespace vell::core {
class MainLoop;
}
namespace vell::dsound {
class DirectSound;
}

namespace kiv {

class AudioManager;
class LayerManager;

namespace attr {
inline constexpr int kSrc = 72, kState = 73, kCurrPos = 74, kStopPos = 75, kRate = 76, kLoopEnabled = 77,
                     kLoopCount = 78, kLoopBegin = 79, kAudioVolume = 80, kAudioBalance = 81, kAudioClass = 82;
inline constexpr int kMovieLayerCount = 83;  // 0-82
}  // namespace attr

// What every movie layer is made with (the assembly's objects; any may be null).
struct MovieLayerContext {
  const SecReader* secReader = nullptr;
  Camera3DManager* cameras = nullptr;
  AudioManager* audioManager = nullptr;
  vell::core::MainLoop* mainLoop = nullptr;
  std::shared_ptr<vell::dsound::DirectSound> soundDevice;
};

class MovieLayer final : public ImageLayerBase, public vell::movie::MovieComponentImpl {
 public:
  static constexpr const char* kTypeName = "MovieLayer";
  static constexpr std::uint32_t kTag = 0x4C766F4D;  // "MovL"
  static constexpr double kRateScale = 2048;

  explicit MovieLayer(const MovieLayerContext& context);
  ~MovieLayer() override;

  const char* getTypeName() const override { return kTypeName; }
  void save(vell::io::OutputStream& out) override;
  const LayerAttributeInfo* getAttributeInfo(int index) override;

  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;
  void applyValues() override;

  std::int32_t source() const { return source_; }
  // The linear volume 0-10000 the movie plays at (see above).
  std::int32_t linearVolume() const;

 protected:
  void imageUpdated(const std::shared_ptr<vell::image::Image>& image) override;

 private:
  void setSource(std::int32_t index);
  void updateVolume();

  static constexpr int kMovieValues = attr::kMovieLayerCount - attr::kSrc;
  std::array<double, kMovieValues> pending_{};
  std::bitset<kMovieValues> changes_;
  std::int32_t source_ = -1;
  std::int32_t audioClass_ = 0;
  std::int32_t audioVolume_ = 10000;
  AudioManager* audioManager_;
};

class MovieLayerType final : public ManagedLayerType {
 public:
  explicit MovieLayerType(MovieLayerContext context) : context_(std::move(context)) {}
  std::shared_ptr<ManagedLayer> create() override;
  std::shared_ptr<ManagedLayer> load(vell::io::InputStream& in) override;
  const char* getTypeName() const override { return MovieLayer::kTypeName; }

 private:
  MovieLayerContext context_;
};

class MovieLayerCmdExecutor final : public CodeCmdExecutorImpl<MovieLayerCmdExecutor>,
                                    public vell::movie::MovieListener {
 public:
  static constexpr std::int32_t kWaitCode = 0xF2;
  static constexpr std::int32_t kDefaultParent = -3;  // the graph area
  static constexpr std::uint32_t kNoLayer = 0x80000000;

  explicit MovieLayerCmdExecutor(LayerManager& layers) : layers_(layers) {}
  ~MovieLayerCmdExecutor() override;
  static const CommandRow* commandTable();

  void execute(std::int32_t code, CodeReader& reader, Decoder& decoder) override;
  void skipFeed() override;
  void abort() override;
  // IOException when no wait runs.
  void writeState(vell::io::OutputStream& out) override;
  void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                 bool paused) override;

  void movieEnded(const vell::movie::MovieEvent& event) override;

  void cmdCreate();  // 0xF0
  void cmdModify();  // 0xF1
  void cmdWait();    // 0xF2

  bool waiting() const { return waiting_; }

 private:
  // Waits when the id's movie plays; otherwise the command ends at once.
  void beginWait(std::int32_t id, bool skippable);
  void endWait();

  LayerManager& layers_;
  bool waiting_ = false;
  std::uint32_t waitId_ = kNoLayer;
  std::weak_ptr<MovieLayer> waited_;
  bool skippable_ = true;
};

}  // namespace kiv
