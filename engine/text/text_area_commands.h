#pragma once
// The commands of the message windows, and the Decoder's default executor: every run of plain
// scenario text goes to the selected text area, and the scenario waits until the area has
// revealed it (at once while fast-forward is on).
//
// Targets: option 0 names a text area by layer id; without it the selected area is meant. A
// command whose target is missing (or names another kind of layer) changes nothing and ends.
// Commands that append text wait for the reveal unless the area's auto-update is off, in which
// case they only append; the other commands apply the area's pending changes when auto-update
// is on.
//
//   -1     text run          0x1F6  formatted values (1 int zero-padded to the width, 2 text
//   space-padded, 3 width 0-100, 4 condition for the pieces after it, 5 number as %0*g)
//   0x1F7  clear text        0x1F8 line break   0x1FD tab    0x1F9 ruby pairs (1 bases, 2 rubies,
//   the first 20 of each)    0x210 inline image (1 resource, 2 offset)
//   0x212  select (no id: none)                 0x213 reveal the listed areas (1 speed-scaled,
//   2 do not wait, 3 show all)                  0x214 wait for the listed areas (1 every area)
//   0x215  auto-update (1 off, 2 on)            0x216 / 0x217 / 0x218 push a wait, pop it, push 0
//   0x219  history recording                    0x21A clear the listed areas (1 keep a save point
//   switch, 2 a save point for this one), then a save point unless told otherwise
//   0x1F0 / 0x1F1 create / change an area (1 parent, 2-5 rectangle, 6 / 7 anchors 0-2, 8 / 9
//   automatic width / height, 10 background 0, 11 vertical, 12-15 automatic lengths, 16-87
//   attributes), 0x1F3-0x1F5 backgrounds, 0x1FA ruby attributes, 0x200 / 0x201 push / pop
//   attributes, 0x202-0x20F attribute switches, 0x1FB / 0x1FC tab stops, 0x1FE alignment,
//   0x1FF line mode, 0x211 auto-indent.
//
// Saving while a command waits writes u32 count and the i32 layer ids of the awaited areas
// (those still registered). Reading a count of 0, or only areas that are already wholly shown,
// ends the command; an id that is no text area raises IOException, short data
// IOFormatException. The executor's own context state is one byte, whether 0x21A pushes a save
// point by default (1) or not (0).
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "engine/script/code_cmd_executor.h"
#include "engine/script/context_holder.h"
#include "engine/text/text_area_layer.h"

namespace kiv {

class ExecSpeed;
class LayerManager;
class TextAreaLayerSelector;

class TextAreaLayerCmdExecutor final : public CodeCmdExecutorImpl<TextAreaLayerCmdExecutor>,
                                       public ContextHolder,
                                       public textarealayer::TextAreaLayerListener {
 public:
  using TextAreaLayer = textarealayer::TextAreaLayer;
  // Asks the context manager for a save point.
  using PushSavePoint = std::function<void()>;

  static constexpr std::int32_t kTextCode = -1;
  static constexpr std::size_t kMaxTargets = 256;
  static constexpr std::size_t kMaxRubyPairs = 20;
  static constexpr std::size_t kMaxTabStops = 50;
  static constexpr std::int32_t kMaxFieldWidth = 100;
  static constexpr std::int32_t kBackgroundAttributes = 80;

  // execSpeed may be null (no fast-forward).
  TextAreaLayerCmdExecutor(LayerManager& layers, TextAreaLayerSelector& selector, const ExecSpeed* execSpeed,
                           PushSavePoint pushSavePoint);
  ~TextAreaLayerCmdExecutor() override;
  static const CommandRow* commandTable();

  // ---- Text output, reveal and modes
  void outputText();          // -1
  void outputTextExpr();      // 0x1F6
  void clearText();           // 0x1F7
  void newLine();             // 0x1F8
  void outputRubyText();      // 0x1F9
  void addTab();              // 0x1FD
  void addInlineImage();      // 0x210
  void selectTextArea();      // 0x212
  void revealTextAreas();     // 0x213
  void waitForTextAreas();    // 0x214
  void setAutoUpdate();       // 0x215
  void pushRevealWait();      // 0x216
  void popRevealWait();       // 0x217
  void pushNoRevealWait();    // 0x218
  void setHistoryRecording(); // 0x219
  void clearTextAreas();      // 0x21A

  // ---- Creation, layout and attributes
  void createTextArea();      // 0x1F0
  void modifyTextArea();      // 0x1F1
  void removeBackground();    // 0x1F3
  void setBackgroundSingle(); // 0x1F4
  void setBackgroundTile();   // 0x1F5
  void setRubyAttributes();   // 0x1FA
  void setTabStops();         // 0x1FB
  void clearTabStops();       // 0x1FC
  void setAlignment();        // 0x1FE
  void setLineMode();         // 0x1FF
  void pushCharAttributes();  // 0x200
  void popCharAttributes();   // 0x201
  void enlargeText();         // 0x202
  void shrinkText();          // 0x203
  void setItalicOn();         // 0x204
  void setItalicOff();        // 0x205
  void setBoldOn();           // 0x206
  void setBoldOff();          // 0x207
  void setCharFlagBOn();      // 0x208
  void setCharFlagBOff();     // 0x209
  void setCharFlagCOn();      // 0x20A
  void setCharFlagCOff();     // 0x20B
  void setShadowOn();         // 0x20C
  void setEdgeOff();          // 0x20D, 0x20F
  void setEdgeOn();           // 0x20E
  void setAutoIndent();       // 0x211

  // ---- The running command
  void pause() override;
  void resume() override;
  void skipFeed() override;
  void abort() override;
  void writeState(vell::io::OutputStream& out) override;
  void readState(vell::io::InputStream& in, std::int32_t code, CodeReader& reader, Decoder& decoder,
                 bool paused) override;
  void onTextAreaLayerEvent(const textarealayer::TextAreaLayerEvent& event) override;
  const std::vector<std::shared_ptr<TextAreaLayer>>& waiting() const { return waiting_; }

  // ---- ContextHolder: savePointOnClear
  bool clear() override;
  void write(vell::io::OutputStream& out) override;
  bool read(vell::io::InputStream& in) override;
  bool savePointOnClear() const { return savePointOnClear_; }

  // ---- Targets
  std::shared_ptr<TextAreaLayer> getTextArea(std::int32_t id) const;
  std::shared_ptr<TextAreaLayer> getSelectedTextArea() const;

 private:
  // The area of the id, or the selected one without an id.
  std::shared_ptr<TextAreaLayer> targetOf(const std::optional<std::int32_t>& id) const;
  // Reads every option, keeping tag 0.
  std::shared_ptr<TextAreaLayer> readTargetTextArea();
  // The listed areas, or the selected one when none was listed.
  std::vector<std::shared_ptr<TextAreaLayer>> targetsOf(const std::vector<std::int32_t>& ids) const;
  // Starts the reveal of appended text; true when the command may end at once.
  bool waitForReveal(const std::shared_ptr<TextAreaLayer>& area);
  // Ends the command unless it waits for the area.
  void endOrWait(const std::shared_ptr<TextAreaLayer>& area);
  void await(const std::shared_ptr<TextAreaLayer>& area);
  void stopWaiting();
  // A copy of the area's base attributes changed by f, made current.
  template <class F>
  void changeCharAtr(F f);
  // 0x1FA and 0x200: the options applied to a copy of the ruby or base attributes.
  void charAttributes(bool ruby);
  void areaOptions(bool create);

  LayerManager& layers_;
  TextAreaLayerSelector& selector_;
  const ExecSpeed* execSpeed_;
  PushSavePoint pushSavePoint_;
  bool savePointOnClear_ = true;
  std::vector<std::shared_ptr<TextAreaLayer>> waiting_;
};

}  // namespace kiv
