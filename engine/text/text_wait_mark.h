#pragma once
// The click-wait mark: the small animated picture at the end of the message text while the game
// waits for the player (a click wait, an auto-click countdown, a choice). Each waiting executor
// keeps its own TextWaitMarkSpec and shows it through the one TextWaitMarkManager, which puts a
// TextWaitMark into each chosen text area and takes them all away again.
//
// A mark cycles through its frames counting 33 ms ticks (each frame shown for its display time,
// at most one frame further per tick, the rest of the time carried over); its timer runs only at
// the tick that changes the frame, counting the ticks in between. Given a progress source, it
// shows the frame that matches the progress 0..10000, looked at every tick. Its bounds are the union of its
// frame pictures placed at minus their origins; a frame change invalidates only those bounds.
//
// Block "TWMS" (little-endian, no padding):
//   tag "TWMS", u8 fixed position, i32 x, y, line placement, inline placement, cross offset,
//   inline offset, u32 frame count n, n x {the picture as a resource reference (u32 byte length
//   and the name; 0 for none), i32 display time in ms}, u8 all text areas, u8 selected text
//   area, u32 id count m, m x i32 layer id, u8 use progress.
//   A default description is 40 bytes. A wrong tag, short data, a count beyond what remains,
//   or a resource name the scenario no longer has raises IOFormatException.
#include <cstdint>
#include <memory>
#include <vector>

#include "framework/core/timer_task.h"
#include "framework/screen/component.h"

namespace vell::image {
class Image;
}
namespace vell::io {
class InputStream;
class OutputStream;
}  // namespace vell::io

namespace kiv {

class LayerManager;
class SecReader;
class TextAreaLayerSelector;

struct TextWaitMarkSpec {
  static constexpr std::uint32_t kTag = 0x534D5754;  // "TWMS"
  static constexpr std::int32_t kDefaultFrameMs = 500;
  struct Frame {
    std::int32_t image = -1;  // resource index, -1 none
    std::int32_t ms = kDefaultFrameMs;
    bool operator==(const Frame&) const = default;
  };

  bool fixedPosition = false;
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t linePlacement = 2;    // 0..4
  std::int32_t inlinePlacement = 0;  // 0..3
  std::int32_t crossOffset = 0;
  std::int32_t inlineOffset = 0;
  std::vector<Frame> frames;
  bool allTextAreas = false;
  bool selectedTextArea = true;
  std::vector<std::int32_t> layerIds;
  bool useProgress = false;

  bool operator==(const TextWaitMarkSpec&) const = default;
};

// Resources by name through the reader (null: every picture is saved as none).
void saveTextWaitMarkSpec(vell::io::OutputStream& out, const TextWaitMarkSpec& desc, const SecReader* reader);
// The description is reset first; on an error it is left at the defaults.
void loadTextWaitMarkSpec(vell::io::InputStream& in, TextWaitMarkSpec& desc, const SecReader* reader);

// The progress 0..10000 a mark may follow.
class TextWaitMarkProgress {
 public:
  virtual ~TextWaitMarkProgress() = default;
  virtual std::int32_t getProgress() const = 0;
};

class TextWaitMark final : public vell::imagecompo::Component, public vell::core::TimerTask {
 public:
  static constexpr std::uint32_t kTickMs = 33;
  struct Frame {
    std::shared_ptr<vell::image::Image> image;
    std::int32_t ms = 0;
  };

  void clearFrames(std::size_t reserve);
  void addFrame(std::shared_ptr<vell::image::Image> image, std::int32_t ms);
  void setProgressSource(const std::shared_ptr<TextWaitMarkProgress>& progress);
  // Back to the first frame with nothing counted.
  void rewind();
  // Rewinds and, with two frames or more, schedules the timer for the first frame change.
  void start();

  void paint(vell::imagecompo::Canvas& canvas) override;
  void run() override;

  const std::vector<Frame>& frames() const { return frames_; }
  std::int32_t currentFrame() const { return current_; }
  std::int32_t elapsed() const { return elapsed_; }
  bool progressMode() const { return progressMode_; }
  // The union of the frame pictures at minus their origins (empty without pictures).
  const vell::Rect& bounds() const { return bounds_; }

 private:
  // 1 in progress mode; else the ticks until the shown frame's time is reached (at least 1).
  std::int32_t ticksToNextChange() const;

  std::vector<Frame> frames_;
  std::int32_t current_ = 0;
  std::int32_t elapsed_ = 0;
  // The ticks the timer's period spans: what the next run counts.
  std::int32_t ticks_ = 1;
  bool progressMode_ = false;
  std::weak_ptr<TextWaitMarkProgress> progress_;
  vell::Rect bounds_;
};

class TextWaitMarkManager {
 public:
  // Not owned; each may be null (no pictures, no areas, no selection).
  TextWaitMarkManager(const SecReader* reader, LayerManager* layers, TextAreaLayerSelector* selector);
  ~TextWaitMarkManager();
  TextWaitMarkManager(const TextWaitMarkManager&) = delete;
  TextWaitMarkManager& operator=(const TextWaitMarkManager&) = delete;

  // Hides the marks shown, then places one in every text area the description names (nothing,
  // and not shown, for a description without frames). The progress source is used when the
  // description asks for it.
  void show(const TextWaitMarkSpec& desc, const std::shared_ptr<TextWaitMarkProgress>& progress = nullptr);
  void hide();
  bool isShown() const { return shown_; }
  const std::vector<boost::intrusive_ptr<TextWaitMark>>& marks() const { return marks_; }

 private:
  const SecReader* reader_;
  LayerManager* layers_;
  TextAreaLayerSelector* selector_;
  bool shown_ = false;
  std::vector<boost::intrusive_ptr<TextWaitMark>> marks_;
};

}  // namespace kiv
