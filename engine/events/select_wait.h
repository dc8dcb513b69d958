#pragma once
// Choices. Each 0x71 writes its option as message text into the selected text area and keeps an
// inline range over it; 0x70 then waits until the player picks one with the mouse (hover
// highlights, a left press chooses) or the keys (the direction key commands move the highlight
// round the list, "Basic.Enter" chooses), runs the option's code block, and jumps to, calls or
// pushes the option's target. Fast-forward is switched off when choosing begins; a choice
// cannot be skipped. The choice wait mark shows meanwhile.
//
//   0x70  0 ignored, 1 push the target as a return address, 2 call it (wins over 1)
//   0x71  0 available (true; an unavailable option writes nothing), 1 text (none or empty: the
//         last text given), 2 target, 3 code block run when chosen, 4 colour 0xRRGGBB for this
//         and later options (above 0xFFFFFF: off). Kept only with a target or a code block, a
//         text and a selected text area.
//   0x72  / 0x73 the choice mark's frames and placement, as 0x61 / 0x62
//
// Game context: u32 n and n UTF-16 units of the last text (at most 0x100000), u8 colour on,
// u32 colour, the mark's "TWMS" block, u32 choice count and per choice: u32 text area layer id
// (0x80000000 when it has none), u32 first and u32 end element, the code block and the target
// as code pointers (none: kNoCodePosition), u64 the auto-variable frame serial. Choices whose
// area is gone are dropped when loading. A selection in progress is saved by the decoder as its
// running command: u32 mode (0 jump, 1 call, 2 push); more than 2, or no choice to restore,
// raises IOException.
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "engine/script/code_cmd_executor.h"
#include "engine/script/code_pointer.h"
#include "engine/script/context_holder.h"
#include "engine/text/text_area_layer.h"
#include "engine/text/text_wait_mark.h"
#include "framework/screen/input_component.h"

namespace kiv {

class ExecSpeed;
class LayerManager;
class SecReader;
class TextAreaLayerSelector;
class VariableManager;

class SelectCmdExecutor final : public CodeCmdExecutorImpl<SelectCmdExecutor>,
                                public vell::imagecompo::RoutedMouseEventListener,
                                public vell::imagecompo::KeyListener,
                                public ContextHolder {
 public:
  using TextAreaLayer = textarealayer::TextAreaLayer;
  enum SelectState : std::int32_t { kIdle = 0, kChoosing = 1, kChoosingPaused = 2 };
  enum Mode : std::int32_t { kJump = 0, kCall = 1, kPush = 2 };
  static constexpr std::uint32_t kNoLayerId = 0x80000000u;
  static constexpr std::uint32_t kMaxTextUnits = 0x100000;

  struct Choice {
    std::shared_ptr<TextAreaLayer> layer;
    std::shared_ptr<textarealayer::InlineRange> range;
    std::uint32_t codeBlock = kNoCodePosition;
    std::uint64_t frameSerial = 0;
    std::uint32_t target = kNoCodePosition;
  };

  // Not owned. The screen area receives the key listener (null: keys do not reach the choice);
  // the variables give the frames code blocks run in (null: none).
  SelectCmdExecutor(TextAreaLayerSelector* selector, LayerManager* layers,
                    vell::imagecompo::InputableComponent* screenArea, ExecSpeed* execSpeed,
                    TextWaitMarkManager* waitMarks, const SecReader* reader, VariableManager* variables);
  ~SelectCmdExecutor() override;
  static const CommandRow* commandTable();

  void beginSelect();    // 0x70
  void addChoice();      // 0x71
  void setMarkFrames();  // 0x72
  void setMarkPlace();   // 0x73

  // Highlights choice i (none when out of range).
  void setHighlighted(std::int32_t i);
  // Runs the choice and ends the selection; nothing for an index out of range.
  void choose(std::int32_t i);

  std::int32_t selectState() const { return selectState_; }
  std::int32_t selectionMode() const { return selectionMode_; }
  std::int32_t highlighted() const { return highlighted_; }
  const std::vector<Choice>& choices() const { return choices_; }
  const std::u16string& lastText() const { return lastText_; }
  TextWaitMarkSpec& waitMarkSpec() { return spec_; }

  // ---- The running command
  void pause() override;
  void resume() override;
  void abort() override { endSelection(); }
  void writeState(vell::io::OutputStream& out) override;
  void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                 bool paused) override;

  // ---- Input
  void onExited(vell::imagecompo::RoutedEventArgs& args) override;
  void onMoved(vell::imagecompo::RoutedEventArgs& args) override;
  void onLeftPressed(vell::imagecompo::RoutedEventArgs& args) override;
  void onKeyPressed(const vell::imagecompo::KeyEvent& event) override;
  bool acceptKey(const vell::imagecompo::KeyEvent& event) override;

  // ---- ContextHolder
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;

 private:
  void record(const std::shared_ptr<TextAreaLayer>& area, std::uint32_t first, std::uint32_t end,
              std::uint32_t codeBlock, std::uint64_t serial, std::uint32_t target);
  void startChoosing(std::int32_t mode);
  void endSelection();
  std::int32_t hitTest(const vell::imagecompo::RoutedEventArgs& args) const;

  TextAreaLayerSelector* selector_;
  LayerManager* layers_;
  vell::imagecompo::InputableComponent* screenArea_;
  ExecSpeed* execSpeed_;
  TextWaitMarkManager* waitMarks_;
  const SecReader* reader_;
  VariableManager* variables_;

  std::int32_t selectState_ = kIdle;
  std::int32_t selectionMode_ = kJump;
  std::int32_t highlighted_ = -1;
  std::vector<Choice> choices_;
  std::vector<std::shared_ptr<TextAreaLayer>> textAreas_;
  std::u16string lastText_;
  bool colourEnabled_ = false;
  std::uint32_t colour_ = 0;
  TextWaitMarkSpec spec_;
};

}  // namespace kiv
