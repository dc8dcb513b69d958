#pragma once
// The message window: an image-drawing layer whose picture is its laid-out message text,
// revealed element by element, over optional backgrounds. Scripts make more of them through
// the layer type "TextAreaLayer"; the engine builds one itself, system layer -2.
//
// Elements
//   The text is a flat list of elements, one Character per code point (line breaks, tabs and
//   the indent mark 31 included) and one InlineImage per picture in the text. Each element is
//   made from the character attributes in force when it is appended and keeps its own glyph
//   masks, so later attribute changes never touch text already there. Ruby hangs over runs of
//   base characters: every base character of one ruby text shares it, and a ruby group keeps
//   consecutive ruby texts together when lines are broken.
//   Code points above 255 are narrowed by the half-width rule of their line-break class: class
//   1 takes half an em and moves its glyph back by the rest; classes 2, 7, 8, 9 and 10 take half
//   an em; classes 6 and 11 take half an em and are centred on three quarters of one.
//
// Layout
//   The layout engine breaks the lines within the text rectangle (width, or height in vertical
//   text, is the line length; -1 lets the engine choose among three candidate lengths and then
//   narrow to the longest line), and places them; an x or y of 0x80000001, 0x80000002 or
//   0x80000003 puts the text box's start, centre or end at the layer's origin on that axis.
//   Vertical text runs top to bottom with the first line at the right. Text that does not fit
//   the rectangle as stored is logged as "TextAreaLayer contents overflow: %s" and cut off.
//   Layout and painting wait for applyValues (a range highlighted or unhighlighted is painted
//   at once); between two of them only the changed area is painted again. The layer's picture covers at most the square within 4096 pixels of the
//   layer's origin.
//
// Reveal
//   The shown count grows on a timer whose period is the wait of the next element: 15 ms, or
//   what setRevealWait and its stack chose from some element on, times the message speed in
//   percent; control characters (codes below 32) never wait, and elements whose wait comes to 0
//   appear with the one before them. When all is shown the listeners get a posted event.
//
// Saved block "TxAL" (little-endian):
//   tag "TxAL", u32 version 0, the 72 attribute values, the filter sequence, the backgrounds
//   block "TALB", text rectangle and automatic lengths (4 x i32 each), u8 vertical, u32 element
//   count N, the lines and elements, the base and the ruby attributes, the attribute stack (u32
//   count, bottom first), i32 alignment, the line mode, tab stops and auto-indent for later
//   lines, u32 shown count, i32 auto-update (0 or 1), the wait stack (u32 count, i32 each,
//   bottom first), i32 current wait, the change points (u32 count, u32 index and i32 wait
//   each), u8 speed scaling, i32 revealing, i32 period, u8 history recording.
//   Lines and elements: a line record before element 0 and before each element after a line
//   break (and at the end after a final break): i32 height and ascent, the line mode (8 x i32),
//   tab stops (u32 count, i32 each), auto-indent (3 x i32). Each element: u8 ruby group changed
//   [u8 none], u8 ruby text changed [u8 none [u32 count, that many character records]], then a
//   character record (u32 1, u32 code point, i32 alignment, u8 has attributes [attributes]) or
//   an image (u32 2, u32 baseline offset, i32 alignment, the resource's name).
//   Attributes: u32 n and n UTF-16 units of the face name (at most 0x100000), i32 width, size,
//   scale, weight, u8 italic, fixed pitch, flag 3, flag 4, u32 colour, i32 body outline x, y,
//   count, body offset x, y, u32 edge colour, i32 edge outline x, y, count, edge offset x, y.
//   Short data, a foreign tag or version, a line kind outside 0-4, an auto-indent kind outside
//   0-2, an attribute stack above 8 entries, a wait stack above 4, change points out of order,
//   or a coordinate beyond 0x100000 raise IOFormatException; an unknown element or ruby record
//   kind or an auto-update value other than 0 or 1 makes the load answer false.
#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/layers/image_layer_base.h"
#include "engine/script/context_holder.h"
#include "engine/text/text_area_background.h"
#include "framework/core/event_message.h"
#include "framework/core/timer_task.h"
#include "framework/screen/glyph_cache.h"
#include "framework/screen/text_layout.h"

namespace vell::image {
class ImageBARGB;
class ImageBitmap;
class ImageBS;
}  // namespace vell::image

namespace kiv {
class Camera3DManager;
class MessageHistoryBuffer;
class SecReader;
class VirtualFontNameTable;
}  // namespace kiv

namespace kiv::textarealayer {

// ---- Character attributes

struct GlyphOutline {
  std::int32_t x = 0;
  std::int32_t y = 0;
  std::int32_t count = 1;
  bool operator==(const GlyphOutline&) const = default;
};

struct GlyphOffset {
  std::int32_t x = 0;
  std::int32_t y = 0;
  bool operator==(const GlyphOffset&) const = default;
};

struct CharAtr {
  std::u16string faceName;  // a face, or a virtual font id
  std::int32_t width = 0;   // 0: the face's own
  std::int32_t size = 16;
  std::int32_t scale = 256;  // 1/256 units, applied to width and size
  std::int32_t weight = 400;
  bool italic = false;
  bool fixedPitch = false;
  bool flag3 = false;  // kept and saved, no effect on drawing
  bool flag4 = false;
  std::uint32_t color = 0xFFFFFFFF;  // body; alpha 0: no body
  GlyphOutline bodyOutline;
  GlyphOffset bodyOffset;
  std::uint32_t edgeColor = 0xFFFFFFFF;  // edge or shadow under the body; alpha 0: none
  GlyphOutline edgeOutline;
  GlyphOffset edgeOffset;

  bool operator==(const CharAtr&) const = default;
  // What a new or reset text area takes for its base and its ruby text.
  static CharAtr baseDefaults();
  static CharAtr rubyDefaults();
};

class TextAreaLayer;

// ---- Elements

// One element of the text; positions are relative to the text box (in vertical text to its
// right edge: the cross coordinate grows leftwards).
class Inline : public vell::textlayout::Inline {
 public:
  // Moving a shown element adds where it was and where it goes to the moved-element area.
  void setPosition(std::int32_t inlinePos, std::int32_t crossPos, std::int32_t lineIndex) override;
  // Pass 0 draws edges and shadows, pass 1 bodies; the pen (x, y) in layer coordinates.
  virtual void draw(vell::image::ImageBitmap& image, std::int32_t x, std::int32_t y, int pass) const = 0;
  // What the element paints, relative to the text box.
  virtual vell::Rect getBounds() const = 0;
  virtual bool isImage() const = 0;

  vell::Rect* movedRect = nullptr;
  bool shown = false;
  bool vertical = false;
};

class Character final : public Inline {
 public:
  void draw(vell::image::ImageBitmap& image, std::int32_t x, std::int32_t y, int pass) const override;
  vell::Rect getBounds() const override;
  bool isImage() const override { return false; }

  std::shared_ptr<const CharAtr> attributes;
  std::shared_ptr<vell::image::ImageBS> bodyMask;
  std::shared_ptr<vell::image::ImageBS> edgeMask;
  vell::Rect bounds;  // relative to the pen
  std::int32_t shift = 0;  // of the glyph along the line
};

class InlineImage final : public Inline {
 public:
  void draw(vell::image::ImageBitmap& image, std::int32_t x, std::int32_t y, int pass) const override;
  vell::Rect getBounds() const override;
  bool isImage() const override { return true; }
  // Its rectangle (minus the origin, the size); empty without a picture.
  vell::Rect imageRect() const;

  std::int32_t resourceIndex = -1;
  std::shared_ptr<vell::image::Image> image;
};

// A run of elements [first, end) of one layer: a choice or a link.
struct InlineRange {
  std::uint32_t first = 0;
  std::uint32_t end = 0;
  TextAreaLayer* layer = nullptr;  // null once the layer dropped it
};

// ---- Reveal events

struct TextAreaLayerEvent {
  static constexpr std::int32_t kRevealFinished = 0;
  TextAreaLayer* layer = nullptr;
  std::int32_t kind = kRevealFinished;
  std::int32_t count = 0;  // elements when the reveal ended
};

class TextAreaLayerListener : public vell::core::MessageListener {
 public:
  virtual void onTextAreaLayerEvent(const TextAreaLayerEvent& event) = 0;
};

// ---- The layer

class TextAreaLayer final : public ImageLayerBase,
                            public ContextHolder,
                            public vell::core::TimerTask,
                            public vell::core::ChangeListener {
 public:
  static constexpr const char* kTypeName = "TextAreaLayer";
  static constexpr std::uint32_t kTag = 0x4C417854;  // "TxAL"
  static constexpr std::uint32_t kVersion = 0;
  static constexpr std::int32_t kPlaceStart = static_cast<std::int32_t>(0x80000001u);
  static constexpr std::int32_t kPlaceCentre = static_cast<std::int32_t>(0x80000002u);
  static constexpr std::int32_t kPlaceEnd = static_cast<std::int32_t>(0x80000003u);
  static constexpr std::size_t kMaxCharAtrStack = 8;
  static constexpr std::size_t kMaxWaitStack = 4;
  static constexpr std::int32_t kDefaultWait = 15;
  static constexpr std::uint32_t kHighlightColor = 0x80FF0000;
  // Coordinates are used within this reach of the layer's origin (saved ones beyond it are
  // damage); the picture within kMaxImageReach.
  static constexpr std::int32_t kMaxCoordinate = 0x100000;
  static constexpr std::int32_t kMaxImageReach = 4096;

  struct ChangePoint {
    std::uint32_t index = 0;
    std::int32_t wait = 0;
    bool operator==(const ChangePoint&) const = default;
  };

  // messageSpeed: the shared percentage (null: 100). Each of the pointers may be null.
  TextAreaLayer(const SecReader* secReader, Camera3DManager* cameras, std::shared_ptr<std::int32_t> messageSpeed,
                std::shared_ptr<MessageHistoryBuffer> history, std::shared_ptr<VirtualFontNameTable> fontNames);
  ~TextAreaLayer() override;

  // ---- ManagedLayer
  const char* getTypeName() const override { return kTypeName; }
  void save(vell::io::OutputStream& out) override;
  const LayerAttributeInfo* getAttributeInfo(int index) override;

  // ---- AnimationTargetElement
  double getValue(std::int32_t index) override;
  void setValue(std::int32_t index, double value) override;
  // Layout, picture and repaint, then the image layer's values.
  void applyValues() override;

  // ---- ContextHolder: clear resets, write saves, read loads.
  bool clear() override;
  void write(vell::io::OutputStream& out) override { save(out); }
  bool read(vell::io::InputStream& in) override { return load(in, false); }

  // ---- State
  void resetDefaults();
  // False for a malformed element record or auto-update value; IOFormatException for short
  // or damaged data. The layer is left as far as the reading got.
  bool load(vell::io::InputStream& in, bool fontReload);
  // The text made again with the faces now in force; text, shown count and reveal stay.
  void fontsChanged();
  void onChanged(const vell::core::ChangeEvent& event) override;

  // ---- Appending
  void addText(const char16_t* text);
  void addText(const std::u16string& text) { addText(text.c_str()); }
  void addCharacter(std::int32_t code);
  // -1 appends nothing.
  void addInlineImage(std::int32_t resourceIndex, std::int32_t baselineOffset);
  // One ruby text per pair; several pairs form one ruby group.
  void addRubyText(const std::u16string* baseTexts, const std::u16string* rubyTexts, std::uint32_t count);
  void appendElement(std::shared_ptr<Inline> element);
  std::shared_ptr<Character> makeCharacter(std::int32_t code);
  std::shared_ptr<Character> makeRubyCharacter(std::int32_t code);
  std::shared_ptr<InlineImage> makeInlineImage(std::int32_t resourceIndex, std::int32_t baselineOffset);
  std::shared_ptr<Character> makeCharacterWithRuby(std::int32_t code, std::shared_ptr<vell::textlayout::RubyText> ruby);
  std::shared_ptr<InlineImage> makeInlineImageWithRuby(std::int32_t resourceIndex, std::int32_t baselineOffset,
                                                       std::shared_ptr<vell::textlayout::RubyText> ruby);
  // Removes all elements and lines, stops the reveal.
  void clearText();
  // The UTF-16 text of the elements of code 32 and above (no ruby).
  std::u16string getText() const;

  // ---- Character attributes
  void setCharAtr(const CharAtr& attrs);
  void setRubyCharAtr(const CharAtr& attrs);
  void pushCharAtr(const CharAtr& attrs);
  void popCharAtr();
  const CharAtr& getCharAtr() const { return *charAtr_; }
  const CharAtr& getRubyCharAtr() const { return *rubyCharAtr_; }
  const std::vector<std::shared_ptr<const CharAtr>>& charAtrStack() const { return charAtrStack_; }
  // 1, 2 and 3 are kept, anything else is 0.
  void setAlignment(std::int32_t alignment);
  std::int32_t alignment() const { return alignment_; }
  // The fonts made since construction (a font set up again for equal attributes is not remade).
  std::uint32_t fontSetups() const { return fontSetups_; }
  const vell::image::RasterFont& baseFont() const { return baseFont_; }

  // ---- Layout
  void setTextRect(std::int32_t x, std::int32_t y, std::int32_t width, std::int32_t height);
  const vell::Rect& textRect() const { return textRect_; }
  void setAutoLengths(std::int32_t first, std::int32_t second, std::int32_t third, std::int32_t shortLine);
  std::array<std::int32_t, 4> autoLengths() const;
  // Fonts set up for the direction, then the text cleared with its ranges.
  void setVertical(bool vertical);
  bool isVertical() const { return vertical_; }
  // Script line kinds: -1, 0, 1, 2, 3 are the kinds 0, 1, 3, 2, 4; others 0.
  static std::int32_t lineKindFromScript(std::int32_t value);
  static std::int32_t lineKindToScript(std::int32_t kind);
  void setLineMode(const std::array<std::int32_t, 8>& scriptValues);
  void setLineModeOfCurrentLine(const std::array<std::int32_t, 8>& scriptValues);
  // In script numbering (kind read back): of the mode for later lines / of the last line.
  std::array<std::int32_t, 8> getLineModeValues() const;
  std::array<std::int32_t, 8> getCurrentLineModeValues() const;
  std::int32_t getLineModeKind() const { return getLineModeValues()[3]; }
  std::int32_t getCurrentLineModeKind() const { return getCurrentLineModeValues()[3]; }
  // The stored kind of a laid-out line, or of the mode for later lines past the last line.
  std::int32_t getLineModeKindAt(std::int32_t line) const;
  void setTabStops(const std::int32_t* stops, std::uint32_t count);
  void clearTabStops();
  void setAutoIndent(std::int32_t kind, std::int32_t amount, std::int32_t extra);
  void relayout();
  void updateImage();
  void repaint();
  // Where the click-wait mark goes, in layer coordinates.
  vell::Point markPosition(bool useFixed, std::int32_t fixedX, std::int32_t fixedY, std::int32_t lineChoice,
                           std::int32_t alignment, std::int32_t crossOffset, std::int32_t alongOffset,
                           std::int32_t markWidth, std::int32_t markHeight) const;
  const vell::Rect& textBox() const { return textBox_; }
  bool isLayoutDirty() const { return layoutDirty_; }
  const vell::Rect& dirtyRect() const { return dirtyRect_; }
  // The area the last repaint painted again, in layer coordinates (empty when it had none).
  const vell::Rect& lastRepaint() const { return lastRepaint_; }
  const std::shared_ptr<vell::image::ImageBARGB>& layerImage() const { return layerImage_; }
  vell::textlayout::Layouter& layouter() { return layouter_; }
  const vell::textlayout::Layouter& layouter() const { return layouter_; }
  // The image point of an element's position.
  vell::Point imagePoint(const vell::textlayout::Inline& element) const;

  // ---- Backgrounds
  void setBackgroundSingle(std::int32_t id, bool addressable, std::int32_t firstIndex, std::int32_t image);
  void setBackgroundTile(std::int32_t id, bool addressable, std::int32_t firstIndex,
                         const std::array<std::int32_t, 9>& images, std::int32_t padL, std::int32_t padT,
                         std::int32_t padR, std::int32_t padB, std::int32_t repeatH, std::int32_t repeatV);
  void removeBackground(std::int32_t id, bool all);
  const TextAreaLayerBackground& backgrounds() const { return backgrounds_; }

  // ---- Reveal
  void setShownCount(std::uint32_t n);
  std::uint32_t shownCount() const { return shownCount_; }
  // Starts revealing what is not shown yet (nothing while revealing or with everything shown).
  void startReveal();
  void stopReveal();
  void showAll();
  // After text was appended: with auto-update on, lays it out and reveals it speed-scaled, all
  // at once under fast-forward.
  void revealAppended(bool fastForward);
  void revealStep();
  void run() override { revealStep(); }
  bool isRevealing() const { return revealing_ == 1; }
  std::int32_t period() const { return period_; }
  std::int32_t elementWait(std::uint32_t index) const;
  void setRevealWait(std::int32_t ms);
  void pushRevealWait(std::int32_t ms);
  void popRevealWait();
  std::int32_t currentWait() const { return currentWait_; }
  const std::vector<ChangePoint>& changePoints() const { return changePoints_; }
  const std::vector<std::int32_t>& waitStack() const { return waitStack_; }
  bool speedScaling() const { return speedScaling_; }
  void setSpeedScaling(bool on) { speedScaling_ = on; }
  void addListener(TextAreaLayerListener* listener);
  void removeListener(TextAreaLayerListener* listener);
  const std::vector<TextAreaLayerListener*>& listeners() const { return listeners_; }

  // ---- Ranges
  std::shared_ptr<InlineRange> createInlineRange(std::uint32_t a, std::uint32_t b);
  void clearInlineRanges();
  std::vector<vell::Rect> rangeRects(const InlineRange& range) const;
  void repaintInlineRange(const InlineRange& range);
  bool hitInlineRange(const InlineRange& range, std::int32_t x, std::int32_t y) const;
  void highlightRange(const std::shared_ptr<InlineRange>& range);
  void unhighlightRange(const std::shared_ptr<InlineRange>& range);
  void clearHighlights();
  const std::vector<std::shared_ptr<InlineRange>>& inlineRanges() const { return inlineRanges_; }

  // ---- Modes and counters
  std::int32_t autoUpdate() const { return autoUpdate_; }
  void setAutoUpdate(std::int32_t value) { autoUpdate_ = value; }
  // Applies pending changes when auto-update is on.
  void updateWhenAuto() {
    if (autoUpdate_ == 1) applyValues();
  }
  bool historyRecording() const { return historyRecording_; }
  void setHistoryRecording(bool on) { historyRecording_ = on; }
  bool isLoading() const { return loading_; }
  // Elements other than line breaks appended since construction.
  std::int32_t appendedCount() const { return appendedCount_; }
  const std::vector<std::shared_ptr<Inline>>& elements() const { return elements_; }
  std::uint32_t elementCount() const { return static_cast<std::uint32_t>(elements_.size()); }

 private:
  void applyCharAtr(vell::image::RasterFont& font, const CharAtr& attrs);
  void setUpFonts();
  std::shared_ptr<Character> makeCharacterFrom(std::int32_t code, vell::image::RasterFont& font,
                                               std::shared_ptr<const CharAtr> attrs, std::int32_t alignment);
  // A fresh layout with one logical line and the current settings for later lines kept.
  void restartLayout();
  void setLineStartFromBaseFont();
  void appendHistoryCode(std::int32_t code);
  // Backgrounds changed: their area before and after, the changed pictures loaded.
  template <class F>
  void changeBackgrounds(F change);
  void addDirty(const vell::Rect& r) { vell::uniteRect(dirtyRect_, r); }
  void addHighlightRects();
  vell::Point boxOrigin() const;
  void postRevealFinished();
  // The rest of a reveal step: zero-wait elements shown, then the end, or the timer armed with
  // the next element's wait.
  void armNextStep();
  bool loadElements(vell::io::InputStream& in);

  const SecReader* secReader_;
  std::shared_ptr<std::int32_t> messageSpeed_;
  std::shared_ptr<MessageHistoryBuffer> history_;
  std::shared_ptr<VirtualFontNameTable> fontNames_;

  // Elements and attributes
  std::vector<std::shared_ptr<Inline>> elements_;
  std::shared_ptr<const CharAtr> charAtr_;
  std::shared_ptr<const CharAtr> rubyCharAtr_;
  std::vector<std::shared_ptr<const CharAtr>> charAtrStack_;
  vell::image::RasterFont baseFont_;
  vell::image::RasterFont rubyFont_;
  std::int32_t alignment_ = 1;
  std::uint32_t fontSetups_ = 0;
  std::int32_t appendedCount_ = 0;

  // Layout
  vell::textlayout::Layouter layouter_;
  vell::Rect textRect_{0, 0, 400, 200};
  bool vertical_ = false;
  vell::Rect textBox_;
  bool layoutDirty_ = true;
  vell::Rect dirtyRect_;
  vell::Rect movedRect_;
  vell::Rect lastRepaint_;
  std::shared_ptr<vell::image::ImageBARGB> layerImage_;
  TextAreaLayerBackground backgrounds_;

  // Reveal
  std::uint32_t shownCount_ = 0;
  std::int32_t revealing_ = 0;
  std::int32_t period_ = 0;
  std::int32_t currentWait_ = kDefaultWait;
  std::vector<ChangePoint> changePoints_;
  std::vector<std::int32_t> waitStack_;
  bool speedScaling_ = true;
  std::vector<TextAreaLayerListener*> listeners_;
  std::vector<std::shared_ptr<InlineRange>> inlineRanges_;
  std::vector<std::shared_ptr<InlineRange>> highlightedRanges_;

  // Modes
  std::int32_t autoUpdate_ = 1;
  bool historyRecording_ = true;
  bool loading_ = false;
};

class TextAreaLayerType final : public ManagedLayerType {
 public:
  TextAreaLayerType(const SecReader* secReader, Camera3DManager* cameras, std::shared_ptr<std::int32_t> messageSpeed,
                    std::shared_ptr<MessageHistoryBuffer> history, std::shared_ptr<VirtualFontNameTable> fontNames)
      : secReader_(secReader),
        cameras_(cameras),
        messageSpeed_(std::move(messageSpeed)),
        history_(std::move(history)),
        fontNames_(std::move(fontNames)) {}
  std::shared_ptr<ManagedLayer> create() override;
  // Null when the block is malformed (see TextAreaLayer::load).
  std::shared_ptr<ManagedLayer> load(vell::io::InputStream& in) override;
  const char* getTypeName() const override { return TextAreaLayer::kTypeName; }

 private:
  const SecReader* secReader_;
  Camera3DManager* cameras_;
  std::shared_ptr<std::int32_t> messageSpeed_;
  std::shared_ptr<MessageHistoryBuffer> history_;
  std::shared_ptr<VirtualFontNameTable> fontNames_;
};

}  // namespace kiv::textarealayer
